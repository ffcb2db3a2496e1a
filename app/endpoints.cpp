// Build-time endpoints, each overridable by the environment variable of its name.
#include "app/endpoints.h"

#include <cstdlib>

namespace morvel {
namespace {

std::string FromEnvironment(const char* name, const std::string& builtIn) {
    if (!RuntimeOverridesAllowed()) {
        return builtIn;
    }
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? std::string(value) : builtIn;
}

} // namespace

bool RuntimeOverridesAllowed() {
    return MORVEL_RUNTIME_OVERRIDES != 0;
}

std::string PackagePublicKeyText() {
    return FromEnvironment("MORVEL_PACKAGE_PUBLIC_KEY", MORVEL_DEFAULT_PACKAGE_PUBLIC_KEY);
}

std::string InstallerPublisher() {
    return MORVEL_DEFAULT_INSTALLER_PUBLISHER;
}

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

std::string GiftPageBase() {
    return FromEnvironment("MORVEL_GIFT_PAGE_BASE", "https://" + StatisticsHost());
}

} // namespace morvel
