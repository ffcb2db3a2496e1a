// Waiting for the first of three things: a socket becomes ready, another thread wakes the waiter, or a time
// limit passes. The engine connection's loop sleeps here, so an idle or paused program costs no wake-ups.
// Qt-free. On Linux an eventfd and poll(); on Windows WSAPoll with a loopback socket pair as the wake.
#pragma once

#include "platform/socket.h"

#include <memory>

namespace morvel::platform {

// What ended a wait; more than one may be true.
struct WakeReasons {
    bool socketReady = false; // readable, writable (when asked for), closed or failed
    bool woken = false;       // Wake() was called since the last wait
};

// One waiter (the thread that calls Wait) and any number of wakers.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // False when the system could not provide the signal (out of descriptors); Wait then only honours the
    // socket and the time limit.
    bool IsUsable() const;

    // Any thread. A wake that comes before the next Wait is kept, never lost.
    void Wake();

    // The waiter's thread. Blocks until `socket` is readable (or writable too, with `wantWrite`; ignored when
    // it is kInvalidSocket), Wake() was called, or `timeoutMs` passed (negative: no limit). Clears the wake.
    WakeReasons Wait(SocketHandle socket, bool wantWrite, int timeoutMs);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace morvel::platform
