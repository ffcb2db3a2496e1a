/*
 * Plays the server side of one scripted TCP conversation on the loopback address. The constructor
 * already listens, so a client can connect before Serve starts the worker thread. The worker
 * accepts one connection, collects the request head in request_, runs the steps in order and
 * closes. request_ has no lock; Request joins the worker before reading it. Serve needs a worker_
 * that is not joinable, because assigning over a running std::thread ends the program.
 */
#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace morvel::test {
namespace {

// Upper bound for a peer that never connects or never closes, so a broken client cannot hang the test run.
constexpr int kHoldLimitMs = 120000;

} // namespace

ScriptedServer::ScriptedServer(std::uint16_t port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The destructor does not run for a constructor that throws, so the listener is closed here by
    // hand.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || // NOLINT
        ::listen(listener_, 8) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot listen on port " + std::to_string(port));
    }
    // With port 0 the system picks the port at bind, and only getsockname tells which one.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length); // NOLINT
    port_ = ntohs(address.sin_port);
}

ScriptedServer::~ScriptedServer() {
    if (worker_.joinable()) {
        worker_.join();
    }
    ::close(listener_);
}

void ScriptedServer::Serve(std::vector<ScriptStep> steps) {
    worker_ = std::thread([this, steps = std::move(steps)] {
        pollfd waiting{listener_, POLLIN, 0};
        // accept4 alone could block forever, and the destructor's join with it.
        if (::poll(&waiting, 1, kHoldLimitMs) <= 0) {
            return;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char buffer[4096];
        // The head may arrive in several pieces, so the blank line is searched for in everything
        // read so far. If the peer closes early, the steps still run.
        while (request_.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            request_.append(buffer, static_cast<std::size_t>(got));
        }
        for (const auto& step : steps) {
            switch (step.kind) {
            // MSG_NOSIGNAL turns a send to a closed connection into an error; a SIGPIPE would end
            // the test process.
            case ScriptStep::Send:
                ::send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
                break;
            case ScriptStep::Pause:
                std::this_thread::sleep_for(step.pause);
                break;
            case ScriptStep::HoldUntilPeerCloses: {
                pollfd entry{fd, POLLIN, 0};
                // Incoming bytes are thrown away until the peer closes, an error occurs or the
                // limit passes without data. The limit starts anew after each read.
                while (::poll(&entry, 1, kHoldLimitMs) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
                }
                break;
            }
            }
        }
        ::close(fd);
    });
}

std::string ScriptedServer::Request() {
    if (worker_.joinable()) {
        worker_.join();
    }
    return request_;
}

bool ScriptedServer::HasPendingConnection() const {
    // A listening socket polls as readable once a connection is queued, and the zero timeout makes
    // this return at once.
    pollfd entry{listener_, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

} // namespace morvel::test
