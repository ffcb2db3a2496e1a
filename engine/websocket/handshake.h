// The text side of opening a WebSocket connection: URL parsing and the handshake request lines. Pure
// functions, no sockets; easywsclient.cpp sends what they build.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace easywsclient {

struct WsUrl {
    std::string host;
    int port = 80;
    std::string path; // without its leading "/"
};

// Accepts, first match wins: "ws://host:port/path", "ws://host/path", "ws://host:port", "ws://host". The host
// runs up to the first ":" or "/"; text after the last recognised part is ignored. Nothing on no match.
std::optional<WsUrl> parseUrl(const std::string& url);

// The request lines in sending order, each ending in CR LF; the last one is the empty line.
std::vector<std::string> handshakeLines(const WsUrl& url, const std::string& origin);

// The number of a status line read as "HTTP/1.1 %d" (blanks before the number allowed); nothing when the line
// does not start that way or the number does not fit an int.
std::optional<int> statusCode(const std::string& line);

} // namespace easywsclient
