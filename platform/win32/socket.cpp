// Winsock. The library is started once per process, on the first socket call.
#include "platform/socket.h"

#include <winsock2.h>

#include <ws2tcpip.h>

#include <cstdio>
#include <mutex>

namespace morvel::platform {
namespace {

// Puts Winsock calls behind SocketHandle, which AsSocket turns back into the native type.
// OpenStreamSocket, ConnectToHost and LookupIPv4 start the library themselves; the functions that
// take a handle rely on that earlier start. The reason for a failed socket call stays in the
// thread's last Winsock error, so it must be read before another call replaces it. IPv4 addresses
// are passed in network byte order, ports in host byte order.
SOCKET AsSocket(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

bool gSocketLibraryStarted = false;

} // namespace

// Concurrent first callers wait in call_once until the start has ended, so they all read its final
// result. A failed start is not tried again: later calls return the same false.
bool StartSocketLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        gSocketLibraryStarted = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        if (!gSocketLibraryStarted) {
            std::printf("WSAStartup Failed.\n");
        }
    });
    return gSocketLibraryStarted;
}

int LastSocketError() {
    return ::WSAGetLastError();
}

void SetLastSocketError(int error) {
    ::WSASetLastError(error);
}

int SocketTimedOutError() {
    return WSAETIMEDOUT;
}

// WSAEINTR counts here but not in IsConnectInProgress: an interrupted call can be repeated, but it
// does not mean that a connection is under way.
bool IsSocketRetryError(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS || error == WSAEINTR;
}

bool IsSocketInterrupted(int error) {
    return error == WSAEINTR;
}

int ClassicSocketErrorCode(int error) {
    return error;
}

// Only kIPv4Family is translated; another value goes to Winsock as it is, which lets ConnectToHost
// pass the family the lookup returned.
SocketHandle OpenStreamSocket(int family) {
    if (!StartSocketLibrary()) {
        return kInvalidSocket;
    }
    // WSA_FLAG_NO_HANDLE_INHERIT: the engine is started as a child and must not inherit our connections.
    const SOCKET socket = ::WSASocketW(family == kIPv4Family ? AF_INET : family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(socket);
}

void CloseSocket(SocketHandle socket) {
    if (socket != kInvalidSocket) {
        ::closesocket(AsSocket(socket));
    }
}

bool SetSocketNonBlocking(SocketHandle socket, bool on) {
    u_long mode = on ? 1 : 0;
    return ::ioctlsocket(AsSocket(socket), FIONBIO, &mode) == 0;
}

bool SetSocketKeepAlive(SocketHandle socket, bool on) {
    const BOOL value = on ? TRUE : FALSE;
    return ::setsockopt(AsSocket(socket), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&value), // NOLINT
                        sizeof value) == 0;
}

bool SetSocketNoDelay(SocketHandle socket) {
    const BOOL one = TRUE;
    return ::setsockopt(AsSocket(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), // NOLINT
                        sizeof one) == 0;
}

// Winsock takes these limits as a DWORD of milliseconds, so 30 seconds become 30000. Zero means no
// limit.
void SetSocketIoTimeout(SocketHandle socket, int seconds) {
    const DWORD ms = static_cast<DWORD>(seconds) * 1000;
    ::setsockopt(AsSocket(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms); // NOLINT
    ::setsockopt(AsSocket(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms); // NOLINT
}

// On a non-blocking socket the usual result is -1 with an error that IsConnectInProgress accepts.
// The outcome comes later, through WaitSocket and then PendingSocketError.
int ConnectIPv4(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = ::htons(port);
    target.sin_addr.s_addr = address;
    return ::connect(AsSocket(socket), reinterpret_cast<const sockaddr*>(&target), sizeof target); // NOLINT
}

bool IsConnectInProgress(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

// The return value tells whether the query worked, not whether the socket is well: true with error
// 0 means nothing is pending. Reading SO_ERROR also clears it.
bool PendingSocketError(SocketHandle socket, int& error) {
    int pending = 0;
    int length = sizeof pending;
    if (::getsockopt(AsSocket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &length) != 0) {
        return false;
    }
    error = pending;
    return true;
}

// lookupError is written only when the library start or the name lookup fails. If the lookup works
// but no address accepts, the result is kInvalidSocket and lookupError keeps what the caller had
// in it.
SocketHandle ConnectToHost(const std::string& host, int port, int ioTimeoutSeconds, std::string& lookupError) {
    if (!StartSocketLibrary()) {
        lookupError = "WSAStartup Failed.";
        return kInvalidSocket;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result); error != 0) {
        lookupError = "error " + std::to_string(error);
        return kInvalidSocket;
    }
    SocketHandle connected = kInvalidSocket;
    // Addresses are tried in the resolver's order until one connects. With an IPv6 address that
    // refuses and an IPv4 one after it, the first socket is closed and the second returned.
    for (const addrinfo* p = result; p != nullptr; p = p->ai_next) {
        const SocketHandle socket = OpenStreamSocket(p->ai_family);
        if (socket == kInvalidSocket) {
            continue;
        }
        SetSocketIoTimeout(socket, ioTimeoutSeconds);
        if (::connect(AsSocket(socket), p->ai_addr, static_cast<int>(p->ai_addrlen)) == 0) {
            connected = socket;
            break;
        }
        CloseSocket(socket);
    }
    ::freeaddrinfo(result);
    return connected;
}

// The port is free when picked but not reserved, since the socket that held it is closed before
// the return. On failure `port` is unchanged.
bool PickFreeLoopbackPort(std::uint16_t& port) {
    const SocketHandle socket = OpenStreamSocket();
    if (socket == kInvalidSocket) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    // sin_port is still 0, which makes bind choose a free port; getsockname then writes the chosen
    // one into the same structure.
    int length = sizeof address;
    const bool ok =
        ::bind(AsSocket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && // NOLINT
        ::getsockname(AsSocket(socket), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&       // NOLINT
        address.sin_port != 0;
    // Saved before CloseSocket, which can replace the last error, and put back for the caller on
    // failure.
    const int error = ::WSAGetLastError();
    CloseSocket(socket);
    if (!ok) {
        ::WSASetLastError(error);
        return false;
    }
    port = ::ntohs(address.sin_port);
    return true;
}

bool ParseIPv4(const char* text, std::uint32_t& address) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, text, &parsed) != 1) {
        return false;
    }
    address = parsed.s_addr;
    return true;
}

bool LookupIPv4(const std::string& host, std::uint32_t& address) {
    if (!StartSocketLibrary()) {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    // The AF_INET hint makes this cast valid. Only the first address is used, and it is copied out
    // before the list is freed.
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr; // NOLINT
    ::freeaddrinfo(found);
    return true;
}

// Returns 1 when the socket has an event, 0 when the time runs out and -1 on failure. Errors and
// hang-ups count as events even if not asked for, so 1 does not promise data. A negative timeout
// waits without limit.
int WaitSocket(SocketHandle socket, bool readable, bool writable, int timeoutMs) {
    WSAPOLLFD entry{};
    entry.fd = AsSocket(socket);
    if (readable) {
        entry.events |= POLLRDNORM;
    }
    if (writable) {
        entry.events |= POLLWRNORM;
    }
    return ::WSAPoll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs);
}

long SendSocket(SocketHandle socket, const void* data, std::size_t size, bool /*noWait*/) {
    // Winsock raises no signal for a closed peer. It has no per-call non-blocking flag: callers wait for
    // writability first, so a short send does not block.
    return ::send(AsSocket(socket), static_cast<const char*>(data), static_cast<int>(size), 0);
}

// 0 means the peer closed its side in order, -1 an error. Whether the call blocks depends on
// SetSocketNonBlocking alone, as the last argument is ignored.
long ReceiveSocket(SocketHandle socket, void* buffer, std::size_t size, bool /*noWait*/) {
    return ::recv(AsSocket(socket), static_cast<char*>(buffer), static_cast<int>(size), 0);
}

} // namespace morvel::platform
