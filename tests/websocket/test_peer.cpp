#include "websocket/test_peer.h"

#include <future>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvel::test {

namespace {

constexpr int kWaitMs = 20000;

bool waitReadable(int fd) {
    pollfd pfd{fd, POLLIN, 0};
    return ::poll(&pfd, 1, kWaitMs) == 1;
}

} // namespace

TestPeer::TestPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
}

TestPeer::~TestPeer() {
    closeConnection();
    ::close(listener_);
}

std::string TestPeer::url(const std::string& rest) const {
    return "ws://127.0.0.1:" + std::to_string(port_) + rest;
}

bool TestPeer::accept() {
    closeConnection();
    if (!waitReadable(listener_)) {
        return false;
    }
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
}

bool TestPeer::readable(int timeoutMs) {
    pollfd pfd{connection_, POLLIN, 0};
    return connection_ >= 0 && ::poll(&pfd, 1, timeoutMs) == 1;
}

std::string TestPeer::readRequest() {
    std::string request;
    char c = 0;
    while (request.size() < 4 || request.compare(request.size() - 4, 4, "\r\n\r\n") != 0) {
        if (!waitReadable(connection_) || ::recv(connection_, &c, 1, 0) != 1) {
            break;
        }
        request += c;
    }
    return request;
}

void TestPeer::write(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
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
        const ssize_t n = ::recv(connection_, out.data() + got, count - got, 0);
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool TestPeer::atEndOfStream() {
    char c = 0;
    return waitReadable(connection_) && ::recv(connection_, &c, 1, 0) == 0;
}

void TestPeer::closeConnection() {
    if (connection_ >= 0) {
        ::close(connection_);
        connection_ = -1;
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
    auto opening = std::async(std::launch::async, [url] { return easywsclient::openUrl(url); });
    if (peer.accept()) {
        request = peer.readRequest();
        peer.write(answer);
        if (hangUp) {
            peer.closeConnection();
        }
    }
    return opening.get();
}

} // namespace morvel::test
