// Fuzzes HttpGet's handling of a reply: a loopback server thread answers each request with the fuzz bytes and
// then ends the connection. Checks that the reply comes back byte for byte and that the verdict is true
// exactly when the reply's first line carries "200 OK".
#include "fuzz/fuzz_check.h"
#include "reporting/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace {

class ReplyServer {
public:
    ReplyServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            morvel::fuzz::Require(false, "loopback server did not start");
        }
        url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/dlplan.txt";
        // Lives as long as the process: libFuzzer ends it with exit.
        std::thread([this] { Serve(); }).detach();
    }

    const std::string& Url() const { return url_; }

    void SetAnswer(std::string answer) {
        std::lock_guard<std::mutex> guard(lock_);
        answer_ = std::move(answer);
    }

private:
    void Serve() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            std::string answer;
            {
                std::lock_guard<std::mutex> guard(lock_);
                answer = answer_;
            }
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && Readable(fd)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    break;
                }
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::size_t sent = 0;
            while (sent < answer.size()) {
                const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(n);
            }
            // The client reads to the end of the connection, then closes its side.
            ::shutdown(fd, SHUT_WR);
            while (Readable(fd)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n == 0 || (n < 0 && errno != EINTR)) {
                    break;
                }
            }
            ::close(fd);
        }
    }

    // libFuzzer's timer signal interrupts waits; only a real timeout or error counts.
    static bool Readable(int fd) {
        pollfd entry{fd, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&entry, 1, 10000);
        } while (ready < 0 && errno == EINTR);
        return ready > 0;
    }

    int listener_ = -1;
    std::string url_;
    std::mutex lock_;
    std::string answer_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ReplyServer* server = new ReplyServer;
    const std::string answer(reinterpret_cast<const char*>(data), size);
    server->SetAnswer(answer);

    std::string reply;
    const bool verdict = morvel::HttpGet(server->Url(), reply);

    const std::string firstLine = answer.substr(0, answer.find('\n'));
    const bool expected = answer.size() <= morvel::kHttpMaxReplyBytes && firstLine.find("200 OK") != std::string::npos;
    morvel::fuzz::Require(verdict == expected, "verdict differs from the first line's \"200 OK\"");
    morvel::fuzz::Require(answer.size() > morvel::kHttpMaxReplyBytes || reply == answer,
                          "reply not kept byte for byte");
    return 0;
}
