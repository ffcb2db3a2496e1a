#include "ui/win32/app/verizur_app.h"

#include "platform/win32/text.h"
#include "ui/common/single_instance.h"
#include "ui/win32/window/translucent_dlg.h"

#include <windows.h>

#include <commctrl.h>
#include <objidl.h>
#include <ole2.h>

#include <gdiplus.h>

namespace morvel::winui {

CVERizurApp::CVERizurApp(const std::wstring& commandLine)
    : autorun_(IsAutorunCommandLine(commandLine)), program_(autorun_) {}

CVERizurApp::~CVERizurApp() {
    ExitInstance();
}

bool CVERizurApp::IsAutorunCommandLine(const std::wstring& commandLine) {
    return commandLine == L"autorun";
}

int CVERizurApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = 0xFF;
    ::InitCommonControlsEx(&controls);
    ::OleInitialize(nullptr);

    if (!ui::ClaimSingleInstance(marker_, ui::kInstanceMarkerName, autorun_, program_.Log().get())) {
        ::MessageBoxW(nullptr, platform::win32::Widen(ui::kAlreadyRunningText).c_str(),
                      platform::win32::Widen(ui::kAlreadyRunningTitle).c_str(), MB_ICONERROR);
        ::OleUninitialize();
        return 0;
    }

    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    int exitCode = 0;
    {
        CVERizurTranslucentDlg window(autorun_, &program_.Controller());
        exitCode = window.DoModal();
    }
    Gdiplus::GdiplusShutdown(token);
    ::OleUninitialize();
    // The window is gone and a new copy may start; the reports still pending get their own bounds.
    ExitInstance();
    program_.Finish();
    return exitCode;
}

void CVERizurApp::ExitInstance() {
    marker_.Release();
}

} // namespace morvel::winui
