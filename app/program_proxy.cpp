// One copy of the settings for the whole process, behind a lock: the report sender's thread reads them.
#include "app/program_proxy.h"

#include <mutex>

namespace morvel {
namespace {

std::mutex gMutex;
platform::ProxySettings gSettings; // guarded by gMutex

} // namespace

void SetProgramProxy(platform::ProxySettings settings) {
    const std::lock_guard lock(gMutex);
    gSettings = std::move(settings);
}

platform::ProxySettings ProgramProxy() {
    const std::lock_guard lock(gMutex);
    return gSettings;
}

} // namespace morvel
