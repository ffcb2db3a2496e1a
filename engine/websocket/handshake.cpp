/*
 * Turns a URL into its connection parts, builds the request text from them and reads the number
 * out of a status line. Parsing and status reading share one cursor class whose steps each consume
 * a piece of the text or report failure, so a pattern is a chain of steps joined by &&. A failed
 * chain may leave its cursor part-way, which is why each URL pattern starts with a new one. The
 * results are plain values, and no state is kept between calls.
 */
#include "engine/websocket/handshake.h"

#include <climits>
#include <cstring>

namespace easywsclient {

namespace {

// Fixed key: the engine does not check it, and the accept answer is not verified either.
constexpr const char* kHandshakeKey = "bW9ydmVsLXdzLW5vbmNlIQ==";

bool isSpace(char c) {
    // strchr also matches the terminating NUL of its search string, so without the first test a
    // NUL character would count as a space.
    return c != '\0' && std::strchr(" \t\n\v\f\r", c) != nullptr;
}

// A tiny cursor that mirrors the scanf conversions the URL patterns use, without scanf's undefined
// behaviour on out-of-range numbers.
class Scanner {
public:
    explicit Scanner(const std::string& text) : text_(text) {}

    bool literal(const char* expected) {
        const std::size_t length = std::strlen(expected);
        // compare clamps to the text that is left, so a remainder shorter than the literal is
        // simply unequal; the cursor moves only on a match.
        if (text_.compare(pos_, length, expected) != 0) {
            return false;
        }
        pos_ += length;
        return true;
    }

    // %[^:/]
    bool host(std::string& out) {
        const std::size_t end = text_.find_first_of(":/", pos_);
        const std::size_t stop = end == std::string::npos ? text_.size() : end;
        if (stop == pos_) {
            return false;
        }
        out = text_.substr(pos_, stop - pos_);
        pos_ = stop;
        return true;
    }

    // %d, refusing values outside int
    bool number(int& out) {
        skipSpace();
        bool negative = false;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
            negative = text_[pos_] == '-';
            ++pos_;
        }
        long long value = 0;
        std::size_t digits = 0;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            value = value * 10 + (text_[pos_] - '0');
            // Checking after every digit keeps value within INT_MAX before the next
            // multiplication, so the long long cannot overflow however many digits follow:
            // 2147483648 is refused at its tenth digit.
            if (value > INT_MAX) {
                return false;
            }
            ++pos_;
            ++digits;
        }
        if (digits == 0) {
            return false;
        }
        out = static_cast<int>(negative ? -value : value);
        return true;
    }

    // %s
    bool word(std::string& out) {
        skipSpace();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !isSpace(text_[pos_])) {
            ++pos_;
        }
        if (pos_ == start) {
            return false;
        }
        out = text_.substr(start, pos_ - start);
        return true;
    }

private:
    void skipSpace() {
        while (pos_ < text_.size() && isSpace(text_[pos_])) {
            ++pos_;
        }
    }

    // Held by reference, so the scanned string must outlive the scanner.
    const std::string& text_;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<WsUrl> parseUrl(const std::string& url) {
    WsUrl parsed;
    {
        Scanner s(url);
        if (s.literal("ws://") && s.host(parsed.host) && s.literal(":") && s.number(parsed.port) && s.literal("/") &&
            s.word(parsed.path)) {
            return parsed;
        }
    }
    parsed = WsUrl{};
    {
        Scanner s(url);
        if (s.literal("ws://") && s.host(parsed.host) && s.literal("/") && s.word(parsed.path)) {
            return parsed;
        }
    }
    parsed = WsUrl{};
    {
        Scanner s(url);
        if (s.literal("ws://") && s.host(parsed.host) && s.literal(":") && s.number(parsed.port)) {
            return parsed;
        }
    }
    parsed = WsUrl{};
    {
        Scanner s(url);
        if (s.literal("ws://") && s.host(parsed.host)) {
            return parsed;
        }
    }
    return std::nullopt;
}

std::optional<int> statusCode(const std::string& line) {
    Scanner s(line);
    int status = 0;
    if (s.literal("HTTP/1.1") && s.number(status)) {
        return status;
    }
    return std::nullopt;
}

std::vector<std::string> handshakeLines(const WsUrl& url, const std::string& origin) {
    std::vector<std::string> lines;
    // The slash is added back here, so an empty path still yields the valid target "/".
    lines.push_back("GET /" + url.path + " HTTP/1.1\r\n");
    if (url.port == 80) {
        lines.push_back("Host: " + url.host + "\r\n");
    } else {
        lines.push_back("Host: " + url.host + ":" + std::to_string(url.port) + "\r\n");
    }
    lines.emplace_back("Upgrade: websocket\r\n");
    lines.emplace_back("Connection: Upgrade\r\n");
    if (!origin.empty()) {
        lines.push_back("Origin: " + origin + "\r\n");
    }
    lines.push_back(std::string("Sec-WebSocket-Key: ") + kHandshakeKey + "\r\n");
    lines.emplace_back("Sec-WebSocket-Version: 13\r\n");
    // The empty line ends the request header, so any new header line must be added before it.
    lines.emplace_back("\r\n");
    return lines;
}

} // namespace easywsclient
