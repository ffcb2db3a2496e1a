/*
 * Turns a time into local calendar fields through localtime_s, false on failure.
 */
#include "platform/clock.h"

namespace morvel::platform {

bool LocalTime(std::time_t seconds, std::tm& local) {
    return ::localtime_s(&local, &seconds) == 0;
}

} // namespace morvel::platform
