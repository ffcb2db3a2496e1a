// How morvel-headless sleeps between ticks and learns of outside requests: on Linux SIGINT/SIGTERM (close) and
// SIGUSR1 (press the start button), taken with sigtimedwait; on Windows the console's Ctrl+C and Ctrl+Break
// (close) on an event, and no press request, as Windows has no signal a test could send for it.
#pragma once

#include <chrono>

namespace morvel::headless {

enum class ControlRequest {
    None,  // the time came, or an unrelated interruption
    Close, // interrupt or terminate
    Press, // press the start button
    Tick,  // a status tick now (RequestTick)
};

// Sets up the requests; called before any thread starts, so that every thread leaves them to the waiter.
void PrepareControlRequests();

// Asks the waiter for a status tick now; any thread.
void RequestTick();

// Sleeps until a request comes or `wakeAt` passes (time_point::max(): no limit).
ControlRequest WaitForControlRequest(std::chrono::steady_clock::time_point wakeAt);

} // namespace morvel::headless
