// One-shot plain HTTP GET over a TCP socket (no TLS, no redirects), directly or through a plain HTTP proxy, and the
// socket error texts. Synchronous: the calling thread waits for the whole exchange. Any thread may call it; the only
// state it reads is the program's proxy settings (app/program_proxy.h), as a copy. Failures are reported only
// through the bool verdict; nothing throws and nothing is shown.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/proxy_rules.h"

namespace morvel {

// The name lookup and the connect together give up after this long; so does every wait for the next piece of
// the reply.
inline constexpr std::chrono::seconds kHttpConnectTimeout{5};
inline constexpr std::chrono::seconds kHttpReceiveTimeout{5};
// The whole exchange (connect, send, every receive) ends after this long, so a server that trickles bytes
// cannot hold the caller either.
inline constexpr std::chrono::seconds kHttpExchangeLimit{30};
// A reply that grows past this many bytes is cut off there and gives the verdict false.
inline constexpr std::size_t kHttpMaxReplyBytes = std::size_t{16} * 1024 * 1024;

// Sends "GET <path>" to the host of `url` ("http://host[:port]/path", lower-case scheme) and appends the raw
// reply (status line, headers, body, undecoded) to `reply`. Returns true when the reply's first line carries
// "200 OK". Nothing is appended when the request was not sent. A reply cut off by a receive timeout or the
// exchange limit keeps its verdict from the bytes received so far.
// Goes through the proxy that the program's proxy settings give for `url` (platform::ProxyFor): loopback, the
// bypassed hosts and a URL without a proxy go directly.
bool HttpGet(const std::string& url, std::string& reply);
// The same through `proxy`, or directly when it is null. Through a proxy the request names the whole URL
// ("GET http://host:port/path HTTP/1.1", the same Host line), carries the proxy's user name and password as
// "Proxy-Authorization: Basic" when it has them, and the bounds above count from the connect to the proxy; a
// proxy that refuses or cannot be reached fails the call like a server would.
bool HttpGet(const std::string& url, std::string& reply, const platform::ProxyServer* proxy);

// The socket error text for a socket error (errno, or the Winsock error), after mapping it onto the classic socket
// error codes (ECONNREFUSED -> 10061 "connection refused", ...); other values read "Err code: <n>". HttpGet forms no
// text (it reports only its verdict); this is for a caller that wants to say why a socket call failed.
std::string SocketErrorText(int errorNumber);

} // namespace morvel
