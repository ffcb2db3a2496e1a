// Outside requests on Linux: signals blocked in every thread and taken with sigtimedwait.
#include "tools/headless/control_wait.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>

namespace morvel::headless {
namespace {

// Signals become return values here: PrepareControlRequests fills this set and blocks it once, and
// WaitForControlRequest takes one pending signal from it per call, so one raised between two waits
// is kept for the next.
sigset_t gSignals;

} // namespace

void PrepareControlRequests() {
    sigemptyset(&gSignals);
    sigaddset(&gSignals, SIGINT);
    sigaddset(&gSignals, SIGTERM);
    sigaddset(&gSignals, SIGUSR1);
    sigaddset(&gSignals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &gSignals, nullptr);
}

void RequestTick() {
    // Blocked in every thread, so it waits for the waiter; several before it looks count as one.
    ::kill(::getpid(), SIGUSR2);
}

ControlRequest WaitForControlRequest(std::chrono::steady_clock::time_point wakeAt) {
    int signal = -1;
    if (wakeAt == std::chrono::steady_clock::time_point::max()) {
        signal = sigwaitinfo(&gSignals, nullptr);
    } else {
        const auto left = std::max(wakeAt - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{});
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{
            static_cast<time_t>(seconds.count()),
            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
        signal = sigtimedwait(&gSignals, nullptr, &wait);
    }
    if (signal == SIGUSR1) {
        return ControlRequest::Press;
    }
    if (signal == SIGUSR2) {
        return ControlRequest::Tick;
    }
    if (signal == SIGINT || signal == SIGTERM) {
        return ControlRequest::Close;
    }
    return ControlRequest::None;
}

} // namespace morvel::headless
