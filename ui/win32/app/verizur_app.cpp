#include "ui/win32/app/verizur_app.h"

#include "ui/common/status_trace.h"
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

    // An autorun copy neither looks for the marker nor holds it. A marker that cannot be made is ignored.
    if (!autorun_ && marker_.Acquire(kInstanceMarkerName) == platform::InstanceMarker::Result::HeldElsewhere) {
        TraceStatus("box", "提示|Morvel下载器已经在运行了");
        LogLine(program_.Log(), "program start refused: another copy is running");
        ::MessageBoxW(nullptr, L"Morvel下载器已经在运行了", L"提示", MB_ICONERROR);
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
