// The program object: log, system interface and controller, and the wait for the reports at the end.
#include "program/program.h"

#include "app/program_proxy.h"
#include "platform/proxy.h"

#include <utility>

namespace morvel {

Program::Program(bool autostart, std::shared_ptr<platform::System> system, std::shared_ptr<DiagnosticLog> log)
    : log_(log ? std::move(log) : std::make_shared<DiagnosticLog>(DiagnosticLog::DefaultFolder())),
      system_(system ? std::move(system) : std::make_shared<platform::System>()),
      controller_(std::make_unique<DownloadController>(*system_, autostart, log_)) {
    // Before any connection: the engine and every request follow these from now on.
    platform::ProxySettings proxy = platform::ReadSystemProxySettings();
    for (const auto* server : {&proxy.http, &proxy.https}) {
        if (*server && !(*server)->password.empty()) {
            log_->AddSecret((*server)->password);
        }
    }
    log_->Write("proxy: " + platform::DescribeProxySettings(proxy));
    SetProgramProxy(std::move(proxy));
}

Program::~Program() {
    Finish(kReportShutdownGrace);
}

bool Program::Finish(std::chrono::milliseconds limit) {
    if (finished_) {
        return true;
    }
    finished_ = true;
    controller_->DetachHost();
    return controller_->FinishReports(limit);
}

} // namespace morvel
