// Fuzzes the WebSocket client's reading of a peer: a loopback peer accepts the client's connection and sends
// the fuzz bytes. The first input byte chooses the mode:
//   bit 0 clear: the peer answers the handshake properly and the rest of the input is frames;
//   bit 0 set:   the rest of the input is everything the peer sends, handshake answer included;
//   bit 1 set:   the peer ends the connection after its bytes; otherwise the client closes it.
// The client is driven with poll and dispatch on this thread (the blocking open runs on a helper thread).
// Messages are checked against the size bound; a message starting with "E", "D", "C" or "P" makes the callback
// queue an echo, dispatch again, close or poll, as a real callback may.
#include "engine/websocket/easywsclient.h"
#include "fuzz/fuzz_check.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace {

using easywsclient::WebSocket;

constexpr const char* kGoodAnswer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
// Far beyond what a loopback exchange of one input needs; reaching it means the client hangs.
constexpr auto kExchangeLimit = std::chrono::seconds(20);

using morvel::fuzz::Require;

struct Listener {
    int fd = -1;
    std::string url;

    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        Require(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 8) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                "loopback listener did not start");
        url = "ws://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/jsonrpc";
    }
};

// The peer's end of one connection, non-blocking.
class Peer {
public:
    explicit Peer(int fd) : fd_(fd) {}
    ~Peer() {
        // Reset rather than linger: thousands of runs must not fill the port space with closed connections.
        const linger reset{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool ReadRequest() {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd entry{fd_, POLLIN, 0};
            const int ready = ::poll(&entry, 1, 10000);
            if (ready < 0 && errno == EINTR) {
                continue; // libFuzzer's timer signal
            }
            if (ready <= 0) {
                return false;
            }
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Sends what fits without waiting; true once everything was sent or the client is gone.
    bool Push(std::string_view bytes, std::size_t& sent) {
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                return false;
            }
            if (n <= 0) {
                sent = bytes.size();
                return true;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads and drops what the client sent (pongs, echoes, its close frame); true once the client closed.
    bool Drain() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                continue;
            }
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
    }

    // True once every byte sent was taken in by the client's socket.
    bool Delivered() const {
        int queued = 0;
        return ::ioctl(fd_, SIOCOUTQ, &queued) != 0 || queued == 0;
    }

    void EndWriting() { ::shutdown(fd_, SHUT_WR); }
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Held by reference in the callbacks: dispatch takes its callable by value.
struct Received {
    WebSocket* socket = nullptr;
    std::size_t inputSize = 0;
    std::size_t bytes = 0;

    void Take(const std::string& message) {
        Require(message.size() <= easywsclient::kMaxMessageSize, "message beyond the size bound");
        bytes += message.size();
        Require(bytes <= inputSize, "more message bytes than the peer sent");
        if (message.empty()) {
            return;
        }
        switch (message.front()) {
        case 'E':
            socket->sendText(message);
            break;
        case 'D':
            socket->dispatch([this](const std::string& inner) { Take(inner); });
            break;
        case 'C':
            socket->close();
            break;
        case 'P':
            socket->poll(0);
            break;
        default:
            break;
        }
    }
};

void Step(WebSocket& socket, Received& received, int waitMs) {
    socket.poll(waitMs);
    socket.dispatch([&received](const std::string& message) { received.Take(message); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Listener* listener = new Listener;
    if (size == 0) {
        return 0;
    }
    const bool raw = (data[0] & 1) != 0;
    const bool peerEnds = (data[0] & 2) != 0;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string bytes = raw ? body : kGoodAnswer + body;
    const std::size_t answerSize = raw ? 0 : std::char_traits<char>::length(kGoodAnswer);
    const auto deadline = std::chrono::steady_clock::now() + kExchangeLimit;

    std::atomic<bool> opened{false};
    WebSocket::pointer socket;
    std::thread opener([&] {
        socket = easywsclient::openUrl(listener->url);
        opened = true;
    });
    int fd = -1;
    do {
        fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    Require(fd >= 0, "accept failed");
    Peer peer(fd);
    Require(peer.ReadRequest(), "no handshake request");

    // Until the open returns only the handshake reader takes bytes in. In raw mode the peer may never send a
    // complete answer, so it ends its side once everything is out.
    std::size_t sent = 0;
    bool ended = false;
    const auto push = [&](std::size_t limit) {
        const bool done = peer.Push(std::string_view(bytes).substr(0, limit), sent);
        if (done && sent == bytes.size() && (raw || peerEnds) && !ended) {
            peer.EndWriting();
            ended = true;
        }
        return done;
    };
    // Loopback buffers take a whole input at once; the wait is for the exceptional client that stops reading.
    while (!push(raw ? bytes.size() : answerSize) && !opened) {
        pollfd writable{peer.Fd(), POLLOUT, 0};
        ::poll(&writable, 1, 10);
    }
    opener.join();
    if (!raw) {
        Require(socket != nullptr, "a proper handshake answer did not open the connection");
    }
    if (!socket) {
        return 0;
    }

    Received received;
    received.socket = socket.get();
    received.inputSize = size;
    while (socket->readyState() != WebSocket::Closed) {
        Require(std::chrono::steady_clock::now() < deadline, "client did not reach Closed");
        const bool allSent = push(bytes.size());
        peer.Drain();
        Step(*socket, received, 1);
        if (allSent && peer.Delivered()) {
            break;
        }
    }
    // Everything is in the client's socket now: one more round takes it all in.
    Step(*socket, received, 0);
    Step(*socket, received, 0);

    if (!ended) {
        socket->close();
    }
    while (socket->readyState() != WebSocket::Closed) {
        Require(std::chrono::steady_clock::now() < deadline, "client did not reach Closed");
        peer.Drain();
        Step(*socket, received, 1);
    }
    return 0;
}
