/*
 * Breaks a time into local calendar fields through the reentrant localtime_r.
 */
#include "platform/clock.h"

namespace morvel::platform {

bool LocalTime(std::time_t seconds, std::tm& local) {
    return ::localtime_r(&seconds, &local) != nullptr;
}

} // namespace morvel::platform
