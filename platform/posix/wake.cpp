// The wake signal on Linux: an eventfd polled beside the socket.
#include "platform/wake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace morvel::platform {

struct WakeSignal::Impl {
    int eventFd = -1;
};

WakeSignal::WakeSignal() : impl_(std::make_unique<Impl>()) {
    // Non-blocking, so neither the write in Wake nor the read in Wait can hang. If creation fails
    // the descriptor is -1, and Wait then watches the socket alone.
    impl_->eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

WakeSignal::~WakeSignal() {
    if (impl_->eventFd >= 0) {
        ::close(impl_->eventFd);
    }
}

bool WakeSignal::IsUsable() const {
    return impl_->eventFd >= 0;
}

void WakeSignal::Wake() {
    if (impl_->eventFd < 0) {
        return;
    }
    const std::uint64_t one = 1;
    // A full counter (never in practice) already wakes the waiter.
    [[maybe_unused]] const ssize_t written = ::write(impl_->eventFd, &one, sizeof one);
}

WakeReasons WakeSignal::Wait(SocketHandle socket, bool wantWrite, int timeoutMs) {
    pollfd fds[2] = {};
    nfds_t count = 0;
    // The slots shift with what is present: without an eventfd the socket takes slot 0, so each
    // index is remembered, and -1 means not polled.
    int eventIndex = -1;
    int socketIndex = -1;
    if (impl_->eventFd >= 0) {
        eventIndex = static_cast<int>(count);
        fds[count++] = pollfd{impl_->eventFd, POLLIN, 0};
    }
    if (socket != kInvalidSocket) {
        socketIndex = static_cast<int>(count);
        fds[count++] = pollfd{static_cast<int>(socket), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
    }
    WakeReasons reasons;
    int ready = 0;
    do {
        ready = ::poll(fds, count, timeoutMs < 0 ? -1 : timeoutMs);
    } while (ready < 0 && errno == EINTR && timeoutMs < 0);
    if (ready <= 0) {
        return reasons;
    }
    if (eventIndex >= 0 && fds[eventIndex].revents != 0) {
        // One read returns the counter and resets it to 0, so three Wake calls before this point
        // count as one wake-up. Without it the next poll would return at once.
        std::uint64_t value = 0;
        [[maybe_unused]] const ssize_t got = ::read(impl_->eventFd, &value, sizeof value);
        reasons.woken = true;
    }
    // Errors and hang-ups count as ready too, so the caller meets them in its next socket call.
    if (socketIndex >= 0 && fds[socketIndex].revents != 0) {
        reasons.socketReady = true;
    }
    return reasons;
}

} // namespace morvel::platform
