// Plain HTTP GET on BSD sockets. Every call owns its socket and buffers; waits are bounded (see the header).
#include "reporting/http_client.h"

#include "reporting/name_lookup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRequestBufferSize = 4096;
constexpr std::size_t kReceiveBufferSize = 4096;
constexpr const char* kRequestTemplate =
    "GET %s HTTP/1.1\r\nHost: %s\r\nAccept-Encoding: gzip\r\nConnection: Close\r\n\r\n";
constexpr const char* kOkStatus = "200 OK";

// Closes the socket on every way out.
class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

int RemainingMs(Clock::time_point deadline, std::chrono::milliseconds cap) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return 0;
    }
    return static_cast<int>(std::min(left, cap).count());
}

// Waits for `events` on `fd`; false on timeout or error.
bool WaitFor(int fd, short events, Clock::time_point deadline, std::chrono::milliseconds cap) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, RemainingMs(deadline, cap));
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

bool SetNonBlocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        return false;
    }
    return ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

// A name lookup counts inside the connect bound: it waits no longer than `deadline`.
bool ResolveHost(const char* host, in_addr& address, Clock::time_point deadline) {
    if (std::isalpha(static_cast<unsigned char>(host[0])) != 0) {
        std::uint32_t found = 0;
        if (!LookupIPv4Before(host, deadline, found)) {
            return false;
        }
        address.s_addr = found;
        return true;
    }
    // inet_addr's "no address" value would only lead to a connect that cannot succeed.
    address.s_addr = ::inet_addr(host);
    return address.s_addr != INADDR_NONE;
}

// Connects by `deadline` (what is left of the connect bound after the lookup), then leaves the socket in
// blocking mode.
bool Connect(int fd, const sockaddr_in& target, Clock::time_point deadline) {
    if (!SetNonBlocking(fd, true)) {
        return false;
    }
    const int keepAlive = 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, sizeof keepAlive) != 0) {
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) { // NOLINT
        if (errno != EINPROGRESS) {
            return false;
        }
        if (!WaitFor(fd, POLLOUT, deadline, kHttpConnectTimeout)) {
            return false;
        }
    }
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
        return false;
    }
    if (pending != 0) {
        // Left in errno for a caller that logs why the request failed.
        errno = pending;
        return false;
    }
    return SetNonBlocking(fd, false);
}

bool HasOkStatus(const std::string& reply) {
    const std::size_t ok = reply.find(kOkStatus);
    if (ok == std::string::npos) {
        return false;
    }
    const std::size_t lineFeed = reply.find('\n');
    return lineFeed == std::string::npos || ok <= lineFeed;
}

struct SocketError {
    int code;
    const char* text;
};

constexpr std::array<SocketError, 28> kSocketErrors{{
    {10004, "Blocking call cancelled"},
    {10022, "app version not supported by DLL"},
    {10024, "no file descriptors available"},
    {10035, "socket marked as non-blocking and SO_LINGER set not 0"},
    {10036, "Blocking operation in progress"},
    {10038, "descriptor is not a socket"},
    {10041, "protocol wrong type for this socket"},
    {10043, "specified protocol not supported"},
    {10044, "socket type not supported for address family"},
    {10047, "address family not supported"},
    {10048, "address already in use"},
    {10049, "address not available"},
    {10050, "Network subsystem failed"},
    {10053, "connection aborted"},
    {10054, "connection reset"},
    {10055, "no buffer space available"},
    {10057, "not connected"},
    {10060, "connection timed out"},
    {10061, "connection refused"},
    {10064, "host down"},
    {10065, "host unreachable"},
    {10091, "WinSock not present or not responding"},
    {10092, "version of WinSock not supported"},
    {10093, "WSA Startup not initialized"},
    {11001, "Authoritive: Host not found"},
    {11002, "Non-authoritive: host not found or server failure"},
    {11003, "Non-recoverable: refused or not implemented"},
    {11004, "Valid name, no data record for type"},
}};

// errno values onto the classic socket error codes; others keep their own number.
int SocketErrorCode(int errorNumber) {
    switch (errorNumber) {
    case EINTR:
        return 10004;
    case EINVAL:
        return 10022;
    case EMFILE:
    case ENFILE:
        return 10024;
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
        return errorNumber;
    }
}

} // namespace

std::string SocketErrorText(int errorNumber) {
    const int code = SocketErrorCode(errorNumber);
    for (const auto& entry : kSocketErrors) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "Err code: %d", code);
    return text.data();
}

bool HttpGet(const std::string& url, std::string& reply) {
    std::array<char, 1024> host{};
    std::array<char, 2048> path{};
    if (std::sscanf(url.c_str(), "http://%1023[^/]%2047s", host.data(), path.data()) != 2) {
        return false;
    }
    std::uint16_t port = 80;
    if (std::string_view(host.data()).find(':') != std::string_view::npos) {
        std::array<char, 1024> name{};
        int number = 0;
        if (std::sscanf(host.data(), "%1023[^:]:%d", name.data(), &number) != 2) {
            return false;
        }
        host = name;
        port = static_cast<std::uint16_t>(number);
    }

    const auto started = Clock::now();
    const auto deadline = started + kHttpExchangeLimit;
    const auto connectDeadline = started + kHttpConnectTimeout;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (!ResolveHost(host.data(), target.sin_addr, connectDeadline)) {
        return false;
    }

    Socket socket;
    if (socket.fd() < 0 || !Connect(socket.fd(), target, connectDeadline)) {
        return false;
    }

    std::array<char, kRequestBufferSize> request{};
    const int length = std::snprintf(request.data(), request.size(), kRequestTemplate, path.data(), host.data());
    if (length <= 0 || static_cast<std::size_t>(length) >= request.size()) {
        return false;
    }
    // One send of the whole request; a short send fails the call. MSG_NOSIGNAL: a closed peer must not raise
    // SIGPIPE in the caller's process.
    if (!WaitFor(socket.fd(), POLLOUT, deadline, kHttpReceiveTimeout) ||
        ::send(socket.fd(), request.data(), static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT) !=
            static_cast<ssize_t>(length)) {
        return false;
    }

    std::array<char, kReceiveBufferSize> buffer{};
    std::size_t receivedTotal = 0;
    for (;;) {
        // A silent server ends the exchange like a read error: the verdict comes from what has arrived.
        if (!WaitFor(socket.fd(), POLLIN, deadline, kHttpReceiveTimeout)) {
            break;
        }
        const ssize_t received = ::recv(socket.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (received <= 0) {
            break;
        }
        receivedTotal += static_cast<std::size_t>(received);
        if (receivedTotal > kHttpMaxReplyBytes) {
            // No answer we ask for is this large; refuse it rather than let the reply grow without bound.
            return false;
        }
        reply.append(buffer.data(), static_cast<std::size_t>(received));
    }
    return HasOkStatus(reply);
}

} // namespace morvel
