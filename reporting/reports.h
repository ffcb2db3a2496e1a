// Statistics, progress and plan-failure reports to the maker's servers, and the gift page address. The hosts
// come from app/endpoints.h; this file adds the paths and queries.
// Called on the window thread; each send blocks for the duration of its HTTP GET (bounded, see http_client.h).
// Replies are ignored beyond the "200 OK" verdict; no failure is reported to the caller, only written to the
// diagnostic log when one is given (null: none).
#pragma once

#include <ctime>
#include <string>

namespace morvel {

class DiagnosticLog;

// Local date and time as "%d-%d-%d-%d-%d-%d" (year, month, day, hour, minute, second; no leading zeros).
std::string TimeText(const std::tm& local);
std::string CurrentTimeText();

// The statistics URL from its parts: type 23 when `completed`, else 22.
std::string StatisticsUrl(bool completed, const std::string& timeText, const std::string& machineId);
// The same with the current local time and a freshly obtained machine id.
std::string BuildStatisticsUrl(bool completed);

// Up to three attempts, each with a fresh URL, until one gets "200 OK". A start report (`completed` false) is
// not sent at all while `pauseDownLoad` is set; the completion report always is.
void SendStatistics(bool completed, bool pauseDownLoad, DiagnosticLog* log = nullptr);

// One progress request with the whole percentage and the settings' UUID.
std::string ProgressUrl(const std::string& uuid, int percent);
void SendProgress(int percent, const std::string& uuid, DiagnosticLog* log = nullptr);

// One plan-failure request to the report endpoint (port 5000) with the machine id the plan step obtained.
std::string PlanFailureReportUrl(const std::string& machineId);
void SendPlanFailureReport(const std::string& machineId, DiagnosticLog* log = nullptr);

// The gift page for `uuid` on the gift page base of the endpoints, for the embedded browser.
std::string GiftPageUrl(const std::string& uuid);

} // namespace morvel
