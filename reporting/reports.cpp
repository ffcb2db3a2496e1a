// Report URLs are plain concatenations without escaping, in the servers' fixed order.
#include "reporting/reports.h"

#include "platform/clock.h"

#include "app/endpoints.h"
#include "reporting/http_client.h"
#include "reporting/machine_identity.h"
#include "reporting/request_log.h"

namespace morvel {
namespace {

constexpr int kStatisticsAttempts = 3;
constexpr const char* kStartStatisticsType = "22";
constexpr const char* kCompletionStatisticsType = "23";
constexpr const char* kReportPort = ":5000";

} // namespace

std::string TimeText(const std::tm& local) {
    // tm_year counts from 1900 and tm_mon from 0, so tm_year 124, tm_mon 0, day 5 at 09:03:07
    // gives "2024-1-5-9-3-7".
    return std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
           std::to_string(local.tm_mday) + "-" + std::to_string(local.tm_hour) + "-" + std::to_string(local.tm_min) +
           "-" + std::to_string(local.tm_sec);
}

std::string CurrentTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    platform::LocalTime(now, local);
    return TimeText(local);
}

// An empty machineId, which GetMachineId returns when no adapter qualifies, leaves "&computer="
// without a value; the request still goes out.
std::string StatisticsUrl(bool completed, const std::string& timeText, const std::string& machineId) {
    return "http://" + StatisticsHost() + "/dlstat?" +
           "type=" + (completed ? kCompletionStatisticsType : kStartStatisticsType) + "&v=3.0.0&time=" + timeText +
           "&computer=" + machineId;
}

std::string BuildStatisticsUrl(bool completed) {
    return StatisticsUrl(completed, CurrentTimeText(), GetMachineId());
}

void SendStatistics(bool completed, bool pauseDownLoad, DiagnosticLog* log) {
    for (int attempt = 0; attempt < kStatisticsAttempts; ++attempt) {
        // A start after a download closed unfinished was already counted once.
        if (pauseDownLoad && !completed) {
            // Neither flag changes inside the loop, so this skips every pass and the function
            // returns without a request or a log line.
            continue;
        }
        std::string reply;
        // The URL is rebuilt on each pass, so a retry carries its own time. Retries follow at
        // once, without a delay; with 30 seconds allowed per exchange, three failures can block
        // for about 90 seconds.
        if (LoggedHttpGet(BuildStatisticsUrl(completed), reply, log,
                          completed ? "completion statistics" : "start statistics", attempt + 1, kStatisticsAttempts)) {
            return;
        }
    }
}

std::string ProgressUrl(const std::string& uuid, int percent) {
    return "http://" + StatisticsHost() + "/download/gift/uploadJindu?uuId=" + uuid +
           "&jindu=" + std::to_string(percent);
}

// One attempt only: the verdict is dropped, so a lost percentage is not sent again from here. The
// log label names the percentage but not the UUID.
void SendProgress(int percent, const std::string& uuid, DiagnosticLog* log) {
    std::string reply;
    LoggedHttpGet(ProgressUrl(uuid, percent), reply, log, "progress report " + std::to_string(percent) + "%");
}

// Scheme and port are added here, so ReportAddress() has to supply the bare host.
std::string PlanFailureReportUrl(const std::string& machineId) {
    return "http://" + ReportAddress() + kReportPort + "/report?Mac=" + machineId + "&PreError=dlPlaneError";
}

void SendPlanFailureReport(const std::string& machineId, DiagnosticLog* log) {
    std::string reply;
    LoggedHttpGet(PlanFailureReportUrl(machineId), reply, log, "plan failure report");
}

std::string GiftPageUrl(const std::string& uuid) {
    return GiftPageBase() + "/download/gift/?uuId=" + uuid;
}

} // namespace morvel
