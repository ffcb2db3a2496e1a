// The engine's work as diagnostic log lines, from the controller's status record.
#include "controller/status_log.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "reporting/diagnostic_log.h"

namespace morvel {
namespace {

using Json = nlohmann::json;

// A member that is missing or of another type reads as null.
const Json& Member(const Json& value, const char* key) {
    static const Json kNull;
    if (!value.is_object()) {
        return kNull;
    }
    const auto it = value.find(key);
    return it == value.end() ? kNull : *it;
}

const Json& First(const Json& value) {
    static const Json kNull;
    return value.is_array() && !value.empty() ? value.front() : kNull;
}

std::string Text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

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

std::string SizeText(std::uint64_t bytes) {
    return bytes == 0 ? std::string("size not yet known") : std::to_string(bytes) + " bytes";
}

} // namespace

EngineFileReport ReadEngineFileReport(const std::string& statusReply) {
    EngineFileReport report;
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

void StatusLog::Reset() {
    stage_ = 0;
    file_.clear();
    fileDone_ = false;
    failed_ = false;
    handedAt_ = std::chrono::steady_clock::now();
}

void StatusLog::Observe(const EngineStatus& status, const std::string& statusReply, EngineLoss loss) {
    if (log_ == nullptr) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (status.P2PState != stage_) {
        stage_ = status.P2PState;
        log_->Write("stage " + StageName(stage_));
    }

    const EngineFileReport report = ReadEngineFileReport(statusReply);
    // The reply speaks of the record's file only when the names agree; otherwise its figures are another file's.
    const bool reportIsCurrent = !status.FileName.empty() && report.file == status.FileName;
    if (!status.FileName.empty() && status.FileName != file_) {
        if (!fileDone_ && !file_.empty()) {
            // The record moved on without showing the previous file complete: time the new one from here.
            handedAt_ = now;
        }
        file_ = status.FileName;
        fileDone_ = false;
        log_->Write("file handed to the engine: " + file_ + ", " + SizeText(reportIsCurrent ? report.length : 0));
    }
    if (status.Status == kEngineStatusComplete && status.FileName == file_ && !file_.empty() && !fileDone_) {
        fileDone_ = true;
        const double seconds = std::chrono::duration<double>(now - handedAt_).count();
        const std::uint64_t bytes = reportIsCurrent ? report.length : 0;
        char timing[96];
        if (bytes != 0 && seconds > 0.0) {
            std::snprintf(timing, sizeof timing, "in %.1f s, mean %.1f kB/s", seconds,
                          static_cast<double>(bytes) / seconds / 1000.0);
        } else {
            std::snprintf(timing, sizeof timing, "in %.1f s", seconds);
        }
        log_->Write("file complete: " + file_ + ", " + SizeText(bytes) + " " + timing);
        // The engine is given the next file on the tick that finds this one complete.
        handedAt_ = now;
    }

    if (status.Status != kEngineStatusError) {
        failed_ = false;
        return;
    }
    if (failed_) {
        return;
    }
    failed_ = true;
    if (loss == EngineLoss::ProcessEnded) {
        log_->Write("engine lost: its process ended");
    } else if (loss == EngineLoss::ConnectionClosed) {
        log_->Write("engine lost: its connection closed");
    } else if (report.errorCode.empty() || report.errorCode == "0") {
        log_->Write("engine error without an error code, file " + (report.file.empty() ? "unknown" : report.file));
    } else {
        log_->Write("engine error on " + (report.file.empty() ? std::string("an unknown file") : report.file) +
                    ": errorCode " + report.errorCode + ", errorMessage \"" + report.errorMessage + "\"");
    }
}

} // namespace morvel
