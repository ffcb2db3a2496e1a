// The local calendar time, thread-safe on every system.
#pragma once

#include <ctime>

namespace morvel::platform {

// Breaks `seconds` down into local time. Returns false when the system cannot.
bool LocalTime(std::time_t seconds, std::tm& local);

} // namespace morvel::platform
