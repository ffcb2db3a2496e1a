// The Win32 program's entry point: the application object does the rest.
#include <windows.h>

#include <string>

#include "platform/process.h"
#include "ui/win32/app/verizur_app.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR commandLine, int /*show*/) {
    // Before GDI+, the browser control and COM load anything by name.
    morvel::platform::LoadLibrariesFromSystemFolderOnly();
    morvel::winui::CVERizurApp app(commandLine != nullptr ? std::wstring(commandLine) : std::wstring());
    return app.InitInstance();
}
