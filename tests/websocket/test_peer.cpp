/*
 * Drives the server end of a WebSocket connection with blocking calls, each receive bounded by a
 * wait. A peer owns its listener for its whole life and at most one accepted connection, which
 * accept() replaces. The frame helpers build on that: readClientFrame pulls a frame through
 * readExact in header, key, payload order, while serverFrame only assembles bytes for write().
 * openAgainst ties both ends together by running the client on another thread while the peer
 * answers on the calling one.
 */
#include "websocket/test_peer.h"

#include "websocket/loopback_listener.h"

#include <future>
#include <stdexcept>

namespace morvel::test {

namespace {

constexpr int kWaitMs = 20000;

// A closed connection also counts as readable, so callers must still check what the receive
// returns.
bool waitReadable(platform::SocketHandle socket) {
    return platform::WaitSocket(socket, true, false, kWaitMs) > 0;
}

} // namespace

TestPeer::TestPeer() {
    listener_ = ListenOnLoopback(port_);
    if (listener_ == platform::kInvalidSocket) {
        throw std::runtime_error("cannot listen on loopback");
    }
}

TestPeer::~TestPeer() {
    closeConnection();
    platform::CloseSocket(listener_);
}

std::string TestPeer::url(const std::string& rest) const {
    return "ws://127.0.0.1:" + std::to_string(port_) + rest;
}

bool TestPeer::accept() {
    // The old handle is dropped before the wait, so after a timeout connection_ is kInvalidSocket
    // rather than a stale connection.
    closeConnection();
    if (!waitReadable(listener_)) {
        return false;
    }
    connection_ = AcceptConnection(listener_);
    return connection_ != platform::kInvalidSocket;
}

bool TestPeer::readable(int timeoutMs) {
    return connection_ != platform::kInvalidSocket && platform::WaitSocket(connection_, true, false, timeoutMs) > 0;
}

std::string TestPeer::readRequest() {
    std::string request;
    char c = 0;
    // Reading one byte at a time stops exactly behind the empty line, leaving any frame bytes that
    // follow in the socket for readExact. On timeout or disconnect the partial request is
    // returned.
    while (request.size() < 4 || request.compare(request.size() - 4, 4, "\r\n\r\n") != 0) {
        if (!waitReadable(connection_) || platform::ReceiveSocket(connection_, &c, 1) != 1) {
            break;
        }
        request += c;
    }
    return request;
}

void TestPeer::write(const std::string& bytes) {
    std::size_t sent = 0;
    // A send may take only part of the bytes, so the loop continues from `sent`. An error ends it
    // silently, which lets tests write to a client that has already closed.
    while (sent < bytes.size()) {
        const long n = platform::SendSocket(connection_, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

bool TestPeer::readExact(std::size_t count, std::string& out) {
    out.assign(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        if (!waitReadable(connection_)) {
            return false;
        }
        const long n = platform::ReceiveSocket(connection_, out.data() + got, count - got);
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// An unread byte makes this false and is consumed, so read everything expected first.
bool TestPeer::atEndOfStream() {
    char c = 0;
    return waitReadable(connection_) && platform::ReceiveSocket(connection_, &c, 1) == 0;
}

void TestPeer::closeConnection() {
    if (connection_ != platform::kInvalidSocket) {
        platform::CloseSocket(connection_);
        connection_ = platform::kInvalidSocket;
    }
}

bool readClientFrame(TestPeer& peer, ClientFrame& frame) {
    std::string bytes;
    if (!peer.readExact(2, bytes)) {
        return false;
    }
    frame.first = static_cast<std::uint8_t>(bytes[0]);
    frame.masked = (static_cast<std::uint8_t>(bytes[1]) & 0x80) != 0;
    std::uint64_t length = static_cast<std::uint8_t>(bytes[1]) & 0x7F;
    frame.headerSize = 2;
    // Lengths up to 125 sit in the second byte itself; 126 announces two more length bytes and 127
    // eight. They arrive high byte first: 0x01 0x00 gives 256.
    const std::size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (extra > 0) {
        if (!peer.readExact(extra, bytes)) {
            return false;
        }
        length = 0;
        for (char c : bytes) {
            length = (length << 8) | static_cast<std::uint8_t>(c);
        }
        frame.headerSize += extra;
    }
    std::string key(4, '\0');
    if (frame.masked) {
        if (!peer.readExact(4, key)) {
            return false;
        }
        frame.headerSize += 4;
    }
    if (!peer.readExact(static_cast<std::size_t>(length), frame.payload)) {
        return false;
    }
    for (std::size_t i = 0; i < frame.payload.size(); ++i) {
        frame.payload[i] = static_cast<char>(frame.payload[i] ^ key[i % 4]);
    }
    return true;
}

std::string serverFrame(std::uint8_t first, const std::string& payload, bool masked) {
    std::string frame(1, static_cast<char>(first));
    const char maskBit = masked ? '\x80' : '\0';
    const std::uint64_t size = payload.size();
    // The shortest length form is chosen: 125 fits the second byte, 126 becomes 126, 0x00, 0x7E,
    // and 65536 needs 127 plus eight bytes.
    if (size < 126) {
        frame += static_cast<char>(maskBit | static_cast<char>(size));
    } else if (size <= 0xFFFF) {
        frame += static_cast<char>(maskBit | 126);
        frame += static_cast<char>(size >> 8);
        frame += static_cast<char>(size & 0xFF);
    } else {
        frame += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += static_cast<char>((size >> shift) & 0xFF);
        }
    }
    const std::string key = "\x12\x34\x56\x78";
    std::string body = payload;
    if (masked) {
        frame += key;
        for (std::size_t i = 0; i < body.size(); ++i) {
            body[i] = static_cast<char>(body[i] ^ key[i % 4]);
        }
    }
    return frame + body;
}

easywsclient::WebSocket::pointer openAgainst(TestPeer& peer, std::string& request, const std::string& answer,
                                             std::string url, bool hangUp) {
    if (url.empty()) {
        url = peer.url();
    }
    // The client needs its own thread because opening waits for the answer that this thread has
    // yet to write. `url` is captured by copy.
    auto opening = std::async(std::launch::async, [url] { return easywsclient::openUrl(url); });
    if (peer.accept()) {
        request = peer.readRequest();
        peer.write(answer);
        if (hangUp) {
            peer.closeConnection();
        }
    }
    // get() waits for the client to finish, and rethrows anything it threw.
    return opening.get();
}

} // namespace morvel::test
