#include "app/endpoints.h"

#include <cstdlib>

namespace morvel {
namespace {

std::string FromEnvironment(const char* name, const char* builtIn) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? std::string(value) : std::string(builtIn);
}

} // namespace

std::string PackageListUrl() {
    return FromEnvironment("MORVEL_PACKAGE_LIST_URL", MORVEL_DEFAULT_PACKAGE_LIST_URL);
}

std::string PlanServer() {
    return FromEnvironment("MORVEL_PLAN_SERVER", MORVEL_DEFAULT_PLAN_SERVER);
}

std::string StatisticsHost() {
    return FromEnvironment("MORVEL_STATISTICS_HOST", MORVEL_DEFAULT_STATISTICS_HOST);
}

std::string ReportAddress() {
    return FromEnvironment("MORVEL_REPORT_ADDRESS", MORVEL_DEFAULT_REPORT_ADDRESS);
}

std::string AlternativeDownloadsUrl() {
    return FromEnvironment("MORVEL_ALT_DOWNLOADS_URL", MORVEL_DEFAULT_ALT_DOWNLOADS_URL);
}

} // namespace morvel
