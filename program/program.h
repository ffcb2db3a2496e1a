// The program object: what both entry points (the window program and the headless runner) build first. It owns
// the diagnostic log (shared with every report job that writes to it), the operating-system interface and the
// download controller; the window, or the headless runner's console, is handed the controller and attaches
// itself as its host. At its start it reads this machine's proxy settings (platform/proxy.h), writes them to the
// log ("proxy: ...") and makes them the program's (app/program_proxy.h), for the engine and every request.
//
// The end of a run: once the host has ended (window gone, event loop left), Finish waits for the reports still
// pending, each within its own attempts and bounds, up to kReportExitLimit in all, and logs those it gives up.
// Qt-free; one thread (the window thread).
#pragma once

#include <chrono>
#include <memory>

#include "controller/download_controller.h"
#include "log/diagnostic_log.h"
#include "platform/system.h"
#include "reporting/http_client.h"

namespace morvel {

// The longest the process stays after its window has gone: the longest one report can take, the statistics'
// three attempts of at most kHttpExchangeLimit each.
inline constexpr std::chrono::milliseconds kReportExitLimit = 3 * kHttpExchangeLimit;

class Program {
public:
    // `system` null: this machine's own services. `log` null: a log in DiagnosticLog::DefaultFolder().
    explicit Program(bool autostart, std::shared_ptr<platform::System> system = nullptr,
                     std::shared_ptr<DiagnosticLog> log = nullptr);
    // Finish(kReportShutdownGrace) unless Finish ran.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    DownloadController& Controller() { return *controller_; }
    const std::shared_ptr<DiagnosticLog>& Log() const { return log_; }
    platform::System& System() { return *system_; }

    // Waits for the pending reports up to `limit` (see above) and detaches the host. True when every report
    // went out. Call once the host has ended; later calls return true at once.
    bool Finish(std::chrono::milliseconds limit = kReportExitLimit);

private:
    std::shared_ptr<DiagnosticLog> log_;
    std::shared_ptr<platform::System> system_;
    std::unique_ptr<DownloadController> controller_;
    bool finished_ = false;
};

} // namespace morvel
