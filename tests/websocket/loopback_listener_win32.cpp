/*
 * Implements the listener on Winsock as a single chain of create, bind, listen and port lookup, in
 * which the first failure closes whatever was opened and yields kInvalidSocket.
 */
#include "websocket/loopback_listener.h"

#include <winsock2.h>

#include <ws2tcpip.h>

namespace morvel::test {

platform::SocketHandle ListenOnLoopback(int& port) {
    if (!platform::StartSocketLibrary()) {
        return platform::kInvalidSocket;
    }
    SOCKET listener = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in address{};
    // sin_port stays 0 from the braces above, so bind picks a free port and getsockname writes it
    // back into `address` for `port`.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    auto* named = reinterpret_cast<sockaddr*>(&address); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    if (listener == INVALID_SOCKET || ::bind(listener, named, sizeof address) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, named, &length) != 0) {
        if (listener != INVALID_SOCKET) {
            ::closesocket(listener);
        }
        return platform::kInvalidSocket;
    }
    // The port is in network byte order. `port` is assigned only here, so a failed call leaves the
    // caller's value alone.
    port = ntohs(address.sin_port);
    return static_cast<platform::SocketHandle>(listener);
}

platform::SocketHandle AcceptConnection(platform::SocketHandle listener) {
    const SOCKET connection = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    return connection == INVALID_SOCKET ? platform::kInvalidSocket : static_cast<platform::SocketHandle>(connection);
}

} // namespace morvel::test
