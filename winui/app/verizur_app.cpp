#include "winui/app/verizur_app.h"

#include "platform/win32/text.h"
#include "winui/window/translucent_dlg.h"

#include <windows.h>

#include <commctrl.h>
#include <objidl.h>
#include <ole2.h>

#include <gdiplus.h>

#include <cstdio>
#include <cstdlib>

namespace morvel::winui {

CVERizurApp::CVERizurApp(const std::wstring& commandLine)
    : autorun_(IsAutorunCommandLine(commandLine)), program_(autorun_) {}

CVERizurApp::~CVERizurApp() {
    ExitInstance();
}

bool CVERizurApp::IsAutorunCommandLine(const std::wstring& commandLine) {
    return commandLine == L"autorun";
}

namespace {

// The engine is installed beside the program; the core finds it through MORVEL_ARIA2C (or on the path), so an
// installed copy names it there unless the environment already does.
void UseEngineBesideProgram() {
    const char* configured = std::getenv("MORVEL_ARIA2C");
    if (configured != nullptr && *configured != '\0') {
        return;
    }
    wchar_t module[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    std::wstring engine(module, length);
    engine = engine.substr(0, engine.find_last_of(L'\\') + 1) + L"aria2c.exe";
    // The core reads the C library's narrow environment and takes its text as UTF-8.
    if (::GetFileAttributesW(engine.c_str()) != INVALID_FILE_ATTRIBUTES) {
        ::_putenv_s("MORVEL_ARIA2C", platform::win32::Narrow(engine).c_str());
    }
}

} // namespace

int CVERizurApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = 0xFF;
    ::InitCommonControlsEx(&controls);
    ::OleInitialize(nullptr);
    UseEngineBesideProgram();

    // An autorun copy neither looks for the marker nor holds it. A marker that cannot be made is ignored.
    if (!autorun_ && marker_.Acquire(kInstanceMarkerName) == platform::InstanceMarker::Result::HeldElsewhere) {
        const char* trace = std::getenv("MORVEL_TRACE_STATUS");
        if (trace != nullptr && std::atoi(trace) != 0) {
            std::printf("box: 提示|Morvel下载器已经在运行了\n");
            std::fflush(stdout);
        }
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
