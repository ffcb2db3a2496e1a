// The publisher check where the system has none: the package's digest of the installer is the whole check.
#include "platform/trust.h"

namespace morvel::platform {

bool CheckInstallerPublisher(const std::string& /*path*/, const std::string& /*publisher*/, std::string& why) {
    why.clear();
    return true;
}

} // namespace morvel::platform
