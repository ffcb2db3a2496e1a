// Plain HTTP GET over the platform's TCP sockets. Every call owns its socket and buffers; waits are bounded (see the
// header).
#include "reporting/http_client.h"

#include "app/program_proxy.h"
#include "platform/socket.h"
#include "reporting/name_lookup.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;

// No request we make is longer; a longer one is refused rather than sent.
constexpr std::size_t kRequestLimit = 4096;
constexpr std::size_t kReceiveBufferSize = 4096;
constexpr const char* kRequestTail = "Accept-Encoding: gzip\r\nConnection: Close\r\n\r\n";
constexpr const char* kOkStatus = "200 OK";

// Closes the socket on every way out.
class Socket {
public:
    Socket() : fd_(platform::OpenStreamSocket()) {}
    ~Socket() { platform::CloseSocket(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    [[nodiscard]] platform::SocketHandle fd() const { return fd_; }

private:
    platform::SocketHandle fd_;
};

int RemainingMs(Clock::time_point deadline, std::chrono::milliseconds cap) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return 0;
    }
    return static_cast<int>(std::min(left, cap).count());
}

enum class Direction { In, Out };

// Waits until `fd` can be read or written; false on timeout or error.
bool WaitFor(platform::SocketHandle fd, Direction direction, Clock::time_point deadline,
             std::chrono::milliseconds cap) {
    for (;;) {
        const int ready = platform::WaitSocket(fd, direction == Direction::In, direction == Direction::Out,
                                               RemainingMs(deadline, cap));
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            platform::SetLastSocketError(platform::SocketTimedOutError());
            return false;
        }
        if (!platform::IsSocketInterrupted(platform::LastSocketError())) {
            return false;
        }
    }
}

// A name lookup counts inside the connect bound: it waits no longer than `deadline`.
bool ResolveHost(const char* host, std::uint32_t& address, Clock::time_point deadline) {
    if (std::isalpha(static_cast<unsigned char>(host[0])) != 0) {
        return LookupIPv4Before(host, deadline, address);
    }
    return platform::ParseIPv4(host, address);
}

// Connects by `deadline` (what is left of the connect bound after the lookup), then leaves the socket in
// blocking mode.
bool Connect(platform::SocketHandle fd, std::uint32_t address, std::uint16_t port, Clock::time_point deadline) {
    if (!platform::SetSocketNonBlocking(fd, true) || !platform::SetSocketKeepAlive(fd, false)) {
        return false;
    }
    if (platform::ConnectIPv4(fd, address, port) != 0) {
        if (!platform::IsConnectInProgress(platform::LastSocketError())) {
            return false;
        }
        if (!WaitFor(fd, Direction::Out, deadline, kHttpConnectTimeout)) {
            return false;
        }
    }
    int pending = 0;
    if (!platform::PendingSocketError(fd, pending)) {
        return false;
    }
    if (pending != 0) {
        // Left as the last socket error for a caller that logs why the request failed.
        platform::SetLastSocketError(pending);
        return false;
    }
    return platform::SetSocketNonBlocking(fd, false);
}

bool HasOkStatus(const std::string& reply) {
    const std::size_t ok = reply.find(kOkStatus);
    if (ok == std::string::npos) {
        return false;
    }
    const std::size_t lineFeed = reply.find('\n');
    return lineFeed == std::string::npos || ok <= lineFeed;
}

std::string Base64(std::string_view bytes) {
    static constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            group = group << 8 | (j < left ? static_cast<unsigned char>(bytes[i + j]) : 0U);
        }
        for (std::size_t j = 0; j < 4; ++j) {
            out += j <= left ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
        }
    }
    return out;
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

} // namespace

std::string SocketErrorText(int errorNumber) {
    const int code = platform::ClassicSocketErrorCode(errorNumber);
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
    const platform::ProxySettings settings = ProgramProxy();
    return HttpGet(url, reply, platform::ProxyFor(settings, url));
}

bool HttpGet(const std::string& url, std::string& reply, const platform::ProxyServer* proxy) {
    std::array<char, 1024> host{};
    std::array<char, 2048> path{};
    if (std::sscanf(url.c_str(), "http://%1023[^/]%2047s", host.data(), path.data()) != 2) {
        return false;
    }
    // The URL's own host and port: a proxy is asked for them by name.
    const std::string authority = host.data();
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
    std::uint32_t address = 0;
    if (!ResolveHost(proxy != nullptr ? proxy->host.c_str() : host.data(), address, connectDeadline)) {
        return false;
    }

    Socket socket;
    if (socket.fd() == platform::kInvalidSocket ||
        !Connect(socket.fd(), address, proxy != nullptr ? proxy->port : port, connectDeadline)) {
        return false;
    }

    std::string request = "GET " + (proxy != nullptr ? "http://" + authority : std::string()) + path.data() +
                          " HTTP/1.1\r\nHost: " + host.data() + "\r\n";
    if (proxy != nullptr && !proxy->user.empty()) {
        request += "Proxy-Authorization: Basic " + Base64(proxy->user + ":" + proxy->password) + "\r\n";
    }
    request += kRequestTail;
    if (request.size() >= kRequestLimit) {
        return false;
    }
    // One send of the whole request; a short send fails the call. A closed peer raises no signal.
    if (!WaitFor(socket.fd(), Direction::Out, deadline, kHttpReceiveTimeout) ||
        platform::SendSocket(socket.fd(), request.data(), request.size(), true) != static_cast<long>(request.size())) {
        return false;
    }

    std::array<char, kReceiveBufferSize> buffer{};
    std::size_t receivedTotal = 0;
    for (;;) {
        // A silent server ends the exchange like a read error: the verdict comes from what has arrived.
        if (!WaitFor(socket.fd(), Direction::In, deadline, kHttpReceiveTimeout)) {
            break;
        }
        const long received = platform::ReceiveSocket(socket.fd(), buffer.data(), buffer.size(), true);
        if (received < 0 && platform::IsSocketRetryError(platform::LastSocketError())) {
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
