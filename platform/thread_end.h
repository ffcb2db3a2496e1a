// Ending a worker thread that may be stuck in a call with its own bounds (a socket read, an HTTP exchange, a
// pipe read): wait a while for it to finish, then join it, or leave it behind to end on its own.
#pragma once

#include <chrono>
#include <thread>

namespace morvel::platform {

// How often JoinOrLeaveBehind looks at `finished`.
inline constexpr std::chrono::milliseconds kThreadEndPoll{10};

// Waits until `finished()` holds or `deadline` has passed, looking every kThreadEndPoll; then joins `thread` when
// it finished, else detaches it. Returns true when the thread was joined (also when it was not joinable). A thread
// that may be left behind must own everything it touches (shared ownership), since its owner goes on without it.
// `finished` must be safe to call while the thread runs (an atomic, or a flag read under the thread's lock).
template <typename Finished>
bool JoinOrLeaveBehind(std::thread& thread, Finished&& finished, std::chrono::steady_clock::time_point deadline) {
    if (!thread.joinable()) {
        return true;
    }
    while (!finished() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kThreadEndPoll);
    }
    if (finished()) {
        thread.join();
        return true;
    }
    thread.detach();
    return false;
}

} // namespace morvel::platform
