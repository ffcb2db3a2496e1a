// The wake signal on Windows: Winsock can wait only on sockets, so a wake is one byte sent over a loopback
// socket pair, and WSAPoll watches its reading end beside the caller's socket.
#include "platform/wake.h"

#include <winsock2.h>

#include <ws2tcpip.h>

namespace morvel::platform {
namespace {

constexpr std::size_t kDrainPiece = 64;

void Close(SOCKET& socket) {
    if (socket != INVALID_SOCKET) {
        ::closesocket(socket);
        socket = INVALID_SOCKET;
    }
}

// A connected pair of TCP sockets on 127.0.0.1, both non-blocking. False (and nothing left open) on failure.
bool MakeLoopbackPair(SOCKET& reader, SOCKET& writer) {
    reader = INVALID_SOCKET;
    writer = INVALID_SOCKET;
    if (!StartSocketLibrary()) {
        return false;
    }
    SOCKET listener = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (listener == INVALID_SOCKET) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    const auto* any =
        reinterpret_cast<const sockaddr*>(&address);     // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    auto* named = reinterpret_cast<sockaddr*>(&address); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    bool ok = ::bind(listener, any, sizeof address) == 0 && ::getsockname(listener, named, &length) == 0 &&
              ::listen(listener, 1) == 0;
    if (ok) {
        writer = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
        ok = writer != INVALID_SOCKET && ::connect(writer, any, sizeof address) == 0;
    }
    if (ok) {
        reader = ::accept(listener, nullptr, nullptr);
        ok = reader != INVALID_SOCKET;
    }
    Close(listener);
    u_long on = 1;
    ok = ok && ::ioctlsocket(reader, FIONBIO, &on) == 0 && ::ioctlsocket(writer, FIONBIO, &on) == 0;
    if (ok) {
        // A wake is one byte; sending it at once keeps a wake from waiting on an acknowledgement.
        const BOOL noDelay = TRUE;
        ::setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), // NOLINT
                     sizeof noDelay);
    } else {
        Close(reader);
        Close(writer);
    }
    return ok;
}

} // namespace

struct WakeSignal::Impl {
    SOCKET reader = INVALID_SOCKET;
    SOCKET writer = INVALID_SOCKET;
};

WakeSignal::WakeSignal() : impl_(std::make_unique<Impl>()) {
    MakeLoopbackPair(impl_->reader, impl_->writer);
}

WakeSignal::~WakeSignal() {
    Close(impl_->reader);
    Close(impl_->writer);
}

bool WakeSignal::IsUsable() const {
    return impl_->reader != INVALID_SOCKET;
}

void WakeSignal::Wake() {
    if (impl_->writer == INVALID_SOCKET) {
        return;
    }
    const char one = 1;
    // A full send buffer (never in practice) means unread bytes already wake the waiter.
    ::send(impl_->writer, &one, 1, 0);
}

WakeReasons WakeSignal::Wait(SocketHandle socket, bool wantWrite, int timeoutMs) {
    WSAPOLLFD fds[2] = {};
    ULONG count = 0;
    int wakeIndex = -1;
    int socketIndex = -1;
    if (impl_->reader != INVALID_SOCKET) {
        wakeIndex = static_cast<int>(count);
        fds[count].fd = impl_->reader;
        fds[count++].events = POLLRDNORM;
    }
    if (socket != kInvalidSocket) {
        socketIndex = static_cast<int>(count);
        fds[count].fd = static_cast<SOCKET>(socket);
        fds[count++].events = static_cast<SHORT>(POLLRDNORM | (wantWrite ? POLLWRNORM : 0));
    }
    WakeReasons reasons;
    if (count == 0) {
        // Nothing to watch: only the time limit is left.
        ::Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        return reasons;
    }
    const int ready = ::WSAPoll(fds, count, timeoutMs < 0 ? -1 : timeoutMs);
    if (ready <= 0) {
        return reasons;
    }
    if (wakeIndex >= 0 && fds[wakeIndex].revents != 0) {
        char drained[kDrainPiece];
        while (::recv(impl_->reader, drained, sizeof drained, 0) > 0) {
        }
        reasons.woken = true;
    }
    if (socketIndex >= 0 && fds[socketIndex].revents != 0) {
        reasons.socketReady = true;
    }
    return reasons;
}

} // namespace morvel::platform
