// BSD sockets.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvel::platform {
namespace {

// Wraps BSD sockets behind plain functions for opening, connecting, waiting and transferring.
// System calls leave their failure reason in errno, which LastSocketError reads, so it must be
// fetched before another call overwrites it. IPv4 addresses travel between these functions in
// network byte order, ports in host order. For a non-blocking connect, ConnectIPv4 starts it,
// WaitSocket waits until the socket is writable, and PendingSocketError then gives the outcome.
int Fd(SocketHandle socket) {
    return static_cast<int>(socket);
}

} // namespace

bool StartSocketLibrary() {
    return true;
}

int LastSocketError() {
    return errno;
}

void SetLastSocketError(int error) {
    errno = error;
}

int SocketTimedOutError() {
    return ETIMEDOUT;
}

// Covers a non-blocking call that found nothing to do yet, a connect still under way and a call
// cut short by a signal.
bool IsSocketRetryError(int error) {
    return error == EWOULDBLOCK || error == EAGAIN || error == EINPROGRESS || error == EINTR;
}

bool IsSocketInterrupted(int error) {
    return error == EINTR;
}

// Several errno values can share one number, so the mapping cannot be reversed: ENOBUFS and ENOMEM
// both give 10055. A value without a case is returned unchanged.
int ClassicSocketErrorCode(int error) {
    switch (error) {
    case EINTR:
        return 10004;
    case EINVAL:
        return 10022;
    case EMFILE:
    case ENFILE:
        return 10024;
    // EAGAIN has the same value as EWOULDBLOCK on Linux, so it lands here too; a second label for
    // it would not compile.
    case EWOULDBLOCK:
        return 10035;
    case EALREADY:
    case EINPROGRESS:
        return 10036;
    case ENOTSOCK:
    case EBADF:
        return 10038;
    case EPROTOTYPE:
        return 10041;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
        return 10054;
    case ENOBUFS:
    case ENOMEM:
        return 10055;
    case ENOTCONN:
        return 10057;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
    case ENETUNREACH:
        return 10065;
    default:
        return error;
    }
}

// Only kIPv4Family is translated; another family value goes to the system as it is.
SocketHandle OpenStreamSocket(int family) {
    // Close-on-exec: the engine is started as a child and must not inherit our connections.
    return ::socket(family == kIPv4Family ? AF_INET : family, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// Negative handles are ignored, so the result of a failed open may be passed. The caller's copy
// keeps its old number and must not be used again, since the system may give that number to a new
// descriptor.
void CloseSocket(SocketHandle socket) {
    if (socket >= 0) {
        ::close(Fd(socket));
    }
}

bool SetSocketNonBlocking(SocketHandle socket, bool on) {
    const int flags = ::fcntl(Fd(socket), F_GETFL);
    if (flags < 0) {
        return false;
    }
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
    // O_NONBLOCK changes.
    return ::fcntl(Fd(socket), F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

bool SetSocketKeepAlive(SocketHandle socket, bool on) {
    const int value = on ? 1 : 0;
    return ::setsockopt(Fd(socket), SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value) == 0;
}

bool SetSocketNoDelay(SocketHandle socket) {
    const int one = 1;
    return ::setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

// Applies to receiving and sending separately; zero seconds means no limit. A blocking receive
// that runs out of time fails with EAGAIN, which IsSocketRetryError also accepts.
void SetSocketIoTimeout(SocketHandle socket, int seconds) {
    timeval tv{};
    tv.tv_sec = seconds;
    ::setsockopt(Fd(socket), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(Fd(socket), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int ConnectIPv4(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    return ::connect(Fd(socket), reinterpret_cast<const sockaddr*>(&target), sizeof target); // NOLINT
}

bool IsConnectInProgress(int error) {
    return error == EINPROGRESS;
}

// The return value says only whether the query worked; the connect succeeded if error is then 0.
// Reading SO_ERROR also clears it, so the caller must keep the value.
bool PendingSocketError(SocketHandle socket, int& error) {
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
        return false;
    }
    error = pending;
    return true;
}

// Tries the looked-up addresses in order and returns the first socket that connects, still
// blocking and with the timeout set. The limit holds per address: three silent addresses at 10
// seconds can take 30, besides the lookup. lookupError is written only when the lookup itself
// fails.
SocketHandle ConnectToHost(const std::string& host, int port, int ioTimeoutSeconds, std::string& lookupError) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result); error != 0) {
        lookupError = ::gai_strerror(error);
        return kInvalidSocket;
    }
    int fd = -1;
    for (const addrinfo* p = result; p != nullptr; p = p->ai_next) {
        fd = ::socket(p->ai_family, p->ai_socktype | SOCK_CLOEXEC, p->ai_protocol);
        if (fd < 0) {
            continue;
        }
        SetSocketIoTimeout(fd, ioTimeoutSeconds); // on Linux the send timeout also bounds connect
        if (::connect(fd, p->ai_addr, p->ai_addrlen) == 0) {
            break;
        }
        ::close(fd);
        // Without this reset, a failure on the last address would return the number of a closed
        // descriptor.
        fd = -1;
    }
    ::freeaddrinfo(result);
    return fd;
}

// Binding to port 0, left so by the zeroed structure, makes the kernel choose a port, which
// getsockname then reads back. The socket is closed before returning, so the number is not
// reserved for the caller.
bool PickFreeLoopbackPort(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && // NOLINT
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&       // NOLINT
                    address.sin_port != 0;
    // close may change errno, so the reason is saved before it and restored for LastSocketError.
    const int error = errno;
    ::close(fd);
    if (!ok) {
        errno = error;
        return false;
    }
    port = ntohs(address.sin_port);
    return true;
}

bool ParseIPv4(const char* text, std::uint32_t& address) {
    // inet_addr's "no address" value would only lead to a connect that cannot succeed.
    address = ::inet_addr(text);
    return address != INADDR_NONE;
}

// Takes the first IPv4 result only, already in the byte order ConnectIPv4 expects. On failure
// address is left untouched.
bool LookupIPv4(const std::string& host, std::uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr; // NOLINT
    ::freeaddrinfo(found);
    return true;
}

// Returns a positive number when something happened, 0 on timeout and -1 on error, including a
// signal. poll reports errors and hang-ups unasked, so a positive result does not prove the socket
// is readable or writable.
int WaitSocket(SocketHandle socket, bool readable, bool writable, int timeoutMs) {
    pollfd entry{Fd(socket), 0, 0};
    if (readable) {
        entry.events |= POLLIN;
    }
    if (writable) {
        entry.events |= POLLOUT;
    }
    return ::poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
}

long SendSocket(SocketHandle socket, const void* data, std::size_t size, bool noWait) {
    // MSG_NOSIGNAL: a closed peer must not raise SIGPIPE in the caller's process.
    return ::send(Fd(socket), data, size, MSG_NOSIGNAL | (noWait ? MSG_DONTWAIT : 0));
}

// Returns 0 when the peer has closed its sending side, and may return fewer bytes than asked for.
long ReceiveSocket(SocketHandle socket, void* buffer, std::size_t size, bool noWait) {
    return ::recv(Fd(socket), buffer, size, noWait ? MSG_DONTWAIT : 0);
}

} // namespace morvel::platform
