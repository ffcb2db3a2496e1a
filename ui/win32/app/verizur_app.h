// CVERizurApp: the Win32 program's application object. It starts the common controls, COM (the folder chooser
// needs it) and GDI+, decides from the command line whether the system started the program at logon
// ("autorun"), keeps a second interactive copy from running (marker "morvel_download"), then runs the skin
// window until the main dialog ends the program. Window thread only; one object, made by wWinMain.
#pragma once

#include <string>

#include "platform/instance.h"
#include "program/program.h"

namespace morvel::winui {

class CVERizurApp {
public:
    // `commandLine`: the part of the command line after the program name.
    explicit CVERizurApp(const std::wstring& commandLine);
    ~CVERizurApp();
    CVERizurApp(const CVERizurApp&) = delete;
    CVERizurApp& operator=(const CVERizurApp&) = delete;

    // The whole start-up and run; returns the process exit code.
    int InitInstance();
    bool Autorun() const { return autorun_; }

    // True only when `commandLine` is exactly "autorun" (case-sensitive, no blanks).
    static bool IsAutorunCommandLine(const std::wstring& commandLine);

private:
    void ExitInstance();

    bool autorun_;
    // The one diagnostic log, the system interface and the controller; it outlives the window.
    Program program_;
    platform::InstanceMarker marker_;
};

} // namespace morvel::winui
