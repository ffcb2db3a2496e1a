// Outside requests on Windows: the console control handler (its own thread) sets an event the waiter sleeps on.
#include "tools/headless/control_wait.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace morvel::headless {
namespace {

HANDLE gCloseEvent = nullptr;
std::atomic<bool> gCloseAsked{false};
std::atomic<bool> gTickAsked{false};

// Windows runs this on a thread of its own, hence the atomic flags; TRUE marks the event as
// handled, FALSE passes other kinds on to the next handler.
BOOL WINAPI OnConsoleControl(DWORD kind) {
    if (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT || kind == CTRL_CLOSE_EVENT) {
        // Set before the event, so that the woken waiter finds the reason for its wake-up.
        gCloseAsked = true;
        ::SetEvent(gCloseEvent);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void PrepareControlRequests() {
    gCloseEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void RequestTick() {
    gTickAsked = true;
    if (gCloseEvent != nullptr) {
        ::SetEvent(gCloseEvent);
    }
}

ControlRequest WaitForControlRequest(std::chrono::steady_clock::time_point wakeAt) {
    DWORD waitMs = INFINITE;
    if (wakeAt != std::chrono::steady_clock::time_point::max()) {
        // Rounded up so the wait does not end before wakeAt: 0.4 ms left becomes 1 ms, not 0. A
        // moment already past clamps to 0, and the upper bound keeps a long finite wait from
        // turning into INFINITE.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - std::chrono::steady_clock::now());
        waitMs = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, INFINITE - 1));
    }
    if (gCloseEvent == nullptr) {
        ::Sleep(waitMs);
    } else {
        ::WaitForSingleObject(gCloseEvent, waitMs);
    }
    if (gCloseAsked.exchange(false)) {
        return ControlRequest::Close;
    }
    return gTickAsked.exchange(false) ? ControlRequest::Tick : ControlRequest::None;
}

} // namespace morvel::headless
