// The network endpoints the program talks to and the key its packages are signed with, all read here and nowhere
// else. Each is fixed when the program is built (CMake cache variables of the same names; the gift page follows
// the statistics host). Test and demo builds (MORVEL_RUNTIME_OVERRIDES) also take the environment variable of the
// same name instead, so they can point at a local mirror signed with a key made for the run; a packaged build
// never does. Read at every call; safe from any thread as long as nobody changes the environment meanwhile.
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
// MORVEL_PACKAGE_PUBLIC_KEY: the public half of the package signing key, 64 hex digits; empty in a development
// build without one, which then takes unsigned packages.
std::string PackagePublicKeyText();
// MORVEL_INSTALLER_PUBLISHER: the publisher the installer's code signature must name (Windows); empty for none.
// Build-time only.
std::string InstallerPublisher();
// True when this build takes the MORVEL_* environment variables (test and demo builds).
bool RuntimeOverridesAllowed();

} // namespace morvel
