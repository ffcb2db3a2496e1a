// CVERizurApp: the program's application object (the Qt entry point). It decides from the command line whether
// the system started the program at logon ("autorun"), keeps a second interactive copy from running (marker
// "morvel_download"), then shows the skin window and runs the event loop until the main dialog ends the
// program. GUI thread only; one object, created by main. It sits on top of the window and the settings, which
// is why it lives here and not beside the Qt-free start-up code of app/.
#pragma once

#include <QApplication>

#include "log/diagnostic_log.h"
#include "platform/instance.h"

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
    // The program's one diagnostic log, in its default folder; it outlives the window.
    DiagnosticLog& Log() { return log_; }

    // True only when the command line after the program name is exactly the one word "autorun" (case-sensitive;
    // extra words or blanks make an interactive start).
    static bool IsAutorunCommandLine(int argc, const char* const* argv);

    // Name of the single-instance marker.
    static constexpr const char* kInstanceMarkerName = "morvel_download";

private:
    // Releases the marker (the design's ExitInstance); safe more than once.
    void ExitInstance();

    bool autorun_;
    DiagnosticLog log_;
    platform::InstanceMarker marker_;
};

} // namespace morvel
