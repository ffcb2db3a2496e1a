// CVERizurApp: the program's application object (the Qt entry point). It decides from the command line whether
// the system started the program at logon ("autorun"), keeps a second interactive copy from running (marker
// "morvel_download"), builds the program object (log, system interface, controller), then shows the skin window
// around the controller and runs the event loop until the main dialog ends the program. Once the window is gone
// the marker is released and the program object waits for the pending reports. GUI thread only; one object,
// created by main. It sits on top of the window, which is why it lives here and not in the Qt-free program/.
#pragma once

#include <QApplication>

#include "platform/instance.h"
#include "program/program.h"

namespace morvel {

class CVERizurApp : public QApplication {
public:
    // `autorun`: IsAutorunCommandLine of the command line as started, before Qt removed its own options.
    CVERizurApp(int& argc, char** argv, bool autorun);
    ~CVERizurApp() override;

    // The whole start-up and run. Returns the process exit code: the main dialog's, or 0 when a running copy
    // made this one give way.
    int InitInstance();

    bool Autorun() const { return autorun_; }
    // The program object: the one diagnostic log (default folder), the system interface and the controller;
    // it outlives the window.
    Program& GetProgram() { return program_; }

    // True only when the command line after the program name is exactly the one word "autorun" (case-sensitive;
    // extra words or blanks make an interactive start).
    static bool IsAutorunCommandLine(int argc, const char* const* argv);

private:
    // Releases the marker (the design's ExitInstance); safe more than once.
    void ExitInstance();

    bool autorun_;
    Program program_;
    platform::InstanceMarker marker_;
};

} // namespace morvel
