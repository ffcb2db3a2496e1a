// The network endpoints the program talks to, all read here and nowhere else. Each is fixed when the program
// is built (CMake cache variables of the same names; the gift page follows the statistics host) and can be
// overridden at run time by the environment variable of the same name, for staging, tests and the demo. Read
// at every call; safe from any thread as long as nobody changes the environment meanwhile.
#pragma once

#include <string>

namespace morvel {

// MORVEL_PACKAGE_LIST_URL: the package list on the package mirror, "http://host[:port]/qd_setup.exe.data".
std::string PackageListUrl();
// MORVEL_PLAN_SERVER: scheme and host (and port) of the plan server, no trailing slash.
std::string PlanServer();
// MORVEL_STATISTICS_HOST: host name (optionally ":port") of the statistics server.
std::string StatisticsHost();
// MORVEL_REPORT_ADDRESS: IPv4 address of the report endpoint; the port 5000 is fixed.
std::string ReportAddress();
// MORVEL_ALT_DOWNLOADS_URL: the alternative-downloads page offered when a download is slow.
std::string AlternativeDownloadsUrl();
// MORVEL_GIFT_PAGE_BASE: scheme and host (and port) of the gift page shown in the window, no trailing slash.
// It has no build-time value of its own: unset, it is "https://" + StatisticsHost() (the local demo and the
// tests set it, because their statistics server speaks plain http).
std::string GiftPageBase();

} // namespace morvel
