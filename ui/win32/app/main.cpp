// The Win32 program's entry point: the application object does the rest.
#include <windows.h>

#include <string>

#include "ui/win32/app/verizur_app.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR commandLine, int /*show*/) {
    morvel::winui::CVERizurApp app(commandLine != nullptr ? std::wstring(commandLine) : std::wstring());
    return app.InitInstance();
}
