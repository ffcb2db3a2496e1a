// A WebSocket server side for tests that the test drives byte by byte: a listening socket on loopback, one
// accepted connection, raw reads and writes, and helpers to build server frames and read client frames.
#pragma once

#include "engine/websocket/easywsclient.h"
#include "platform/socket.h"

#include <cstdint>
#include <string>

namespace morvel::test {

inline constexpr const char* kSwitchingAnswer = "HTTP/1.1 101 Switching Protocols\r\n"
                                                "Upgrade: websocket\r\n"
                                                "Connection: Upgrade\r\n"
                                                "Sec-WebSocket-Accept: ignored\r\n"
                                                "\r\n";

class TestPeer {
public:
    TestPeer();
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& rest = "/jsonrpc") const;

    bool accept();                // waits a generous while for the client (a previous connection is closed)
    bool readable(int timeoutMs); // whether the client sent something (or closed) within the time
    std::string readRequest();    // up to and including the empty line
    void write(const std::string& bytes);
    bool readExact(std::size_t count, std::string& out); // false on end of stream or timeout
    bool atEndOfStream();                                // true once the client has closed its side
    void closeConnection();

private:
    platform::SocketHandle listener_ = platform::kInvalidSocket;
    platform::SocketHandle connection_ = platform::kInvalidSocket;
    int port_ = 0;
};

struct ClientFrame {
    std::uint8_t first = 0;
    std::size_t headerSize = 0;
    bool masked = false;
    std::string payload; // unmasked
};

// Reads one frame the client sent; false on end of stream or timeout.
bool readClientFrame(TestPeer& peer, ClientFrame& frame);

// One server frame with first byte `first` (FIN, reserved bits, opcode); masked with a fixed key if asked.
std::string serverFrame(std::uint8_t first, const std::string& payload, bool masked = false);

// Opens `url` (default: peer.url()) against `peer`, which accepts, reads the request into `request`, writes
// `answer` and, with `hangUp`, closes the connection.
easywsclient::WebSocket::pointer openAgainst(TestPeer& peer, std::string& request,
                                             const std::string& answer = kSwitchingAnswer, std::string url = "",
                                             bool hangUp = false);

} // namespace morvel::test
