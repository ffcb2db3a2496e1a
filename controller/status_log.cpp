// The engine's work as diagnostic log lines, from the controller's status record.
#include "controller/status_log.h"

#include "engine/json_read.h"

#include "controller/download_stages.h"
#include "engine/engine_link.h"
#include "engine/status_record.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "log/diagnostic_log.h"
#include "platform/files.h"

namespace morvel {
namespace {

using json_read::First;
using json_read::Member;
using json_read::Text;

using Json = nlohmann::json;

// A stage without a label here is logged as its bare number, so a stage added elsewhere still
// shows up in the log.
std::string StageName(int stage) {
    switch (stage) {
    case 0:
        return "0 (starting)";
    case kStagePackageList:
        return std::to_string(stage) + " (package list)";
    case kStageSeedFile:
        return std::to_string(stage) + " (seed file)";
    case kStageDownloading:
        return std::to_string(stage) + " (package files)";
    case kStageComplete:
        return std::to_string(stage) + " (complete)";
    default:
        return std::to_string(stage);
    }
}

// Zero stands for an unknown length, which is also how QueueEvent::bytes starts out.
std::string SizeText(std::uint64_t bytes) {
    return bytes == 0 ? std::string("size not yet known") : std::to_string(bytes) + " bytes";
}

} // namespace

EngineFileReport ReadEngineFileReport(const std::string& statusReply) {
    EngineFileReport report;
    // The last argument turns exceptions off, so empty or broken text gives a discarded value
    // instead of throwing out of a tick.
    const Json reply = Json::parse(statusReply, nullptr, false);
    const Json& result = Member(reply, "result");
    const Json& file = First(Member(result, "files"));
    std::string location = Text(Member(file, "path"));
    if (location.empty()) {
        location = Text(Member(First(Member(file, "uris")), "uri"));
    }
    report.file = platform::LastPathComponent(location);
    report.length = ParseDecimalU64(Text(Member(result, "totalLength")));
    report.status = Text(Member(result, "status"));
    report.errorCode = Text(Member(result, "errorCode"));
    report.errorMessage = Text(Member(result, "errorMessage"));
    return report;
}

// Stage 0 is the baseline: a new launch whose first record still shows 0 writes no stage line,
// only the first move away from it does. Clearing failed_ lets the new engine report its own first
// error.
void StatusLog::Reset() {
    stage_ = 0;
    failed_ = false;
}

void StatusLog::Observe(const EngineStatus& status, const std::string& statusReply, EngineLoss loss,
                        const std::vector<QueueEvent>& events) {
    if (log_ == nullptr) {
        return;
    }
    // One line per change, not per tick. If the stage moved twice between two ticks, only the
    // later value is seen and logged.
    if (status.P2PState != stage_) {
        stage_ = status.P2PState;
        log_->Write("stage " + StageName(stage_));
    }

    // Runs before the error check below, so files handed over or finished in the tick that also
    // shows an error are still logged, and ahead of the error line.
    for (const QueueEvent& event : events) {
        if (event.kind == QueueEvent::Kind::Handed) {
            log_->Write("file handed to the engine: " + event.fileName);
            continue;
        }
        char timing[96];
        // A mean needs both figures; zero seconds would divide by zero. For example, 5000000 bytes
        // in 2.0 s give "in 2.0 s, mean 2500.0 kB/s".
        if (event.bytes != 0 && event.seconds > 0.0) {
            std::snprintf(timing, sizeof timing, "in %.1f s, mean %.1f kB/s", event.seconds,
                          static_cast<double>(event.bytes) / event.seconds / 1000.0);
        } else {
            std::snprintf(timing, sizeof timing, "in %.1f s", event.seconds);
        }
        log_->Write("file complete: " + event.fileName + ", " + SizeText(event.bytes) + " " + timing);
    }

    // failed_ works as a latch: the first record with an error writes one line, the following
    // error ticks write none, and a record without an error arms it again.
    if (status.Status != kEngineStatusError) {
        failed_ = false;
        return;
    }
    if (failed_) {
        return;
    }
    failed_ = true;
    const EngineFileReport report = ReadEngineFileReport(statusReply);
    // The loss is tested before the reply's code, because the newest reply may date from before
    // the engine was lost and its code would then name the wrong cause.
    if (loss == EngineLoss::ProcessEnded) {
        log_->Write("engine lost: its process ended");
    } else if (loss == EngineLoss::ConnectionClosed) {
        log_->Write("engine lost: its connection closed");
    } else if (loss == EngineLoss::Silent) {
        log_->Write("engine frozen: no status reply for " + std::to_string(kSilentEngineLimit.count()) + " s");
    } else if (report.errorCode.empty() || report.errorCode == "0") {
        log_->Write("engine error without an error code, file " + (report.file.empty() ? "unknown" : report.file));
    } else {
        log_->Write("engine error on " + (report.file.empty() ? std::string("an unknown file") : report.file) +
                    ": errorCode " + report.errorCode + ", errorMessage \"" + report.errorMessage + "\"");
    }
}

} // namespace morvel
