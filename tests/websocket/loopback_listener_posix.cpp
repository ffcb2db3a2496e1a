#include "websocket/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvel::test {

platform::SocketHandle ListenOnLoopback(int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing leaves sin_port at 0, so bind picks a free port; getsockname then overwrites the
    // struct with the real one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0) {
            ::close(listener);
        }
        return platform::kInvalidSocket;
    }
    // Reached only on success, so a failure leaves the caller's `port` unchanged.
    port = ntohs(address.sin_port);
    return listener;
}

platform::SocketHandle AcceptConnection(platform::SocketHandle listener) {
    // Close-on-exec isn't inherited from the listener, so it is requested again here.
    const int connection = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return connection < 0 ? platform::kInvalidSocket : connection;
}

} // namespace morvel::test
