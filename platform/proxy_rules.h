// Proxy settings as the program follows them, and the rules that pick a proxy for one address: the readers of the
// proxy addresses and bypass lists that the environment, the GNOME desktop and the Windows Internet settings hold,
// and the matcher. Pure text work with no system call, the same on every platform, no shared state: any thread.
// Where the settings come from is platform/proxy.h.
//
// Loopback (127.0.0.0/8, ::1, "localhost" and the names under it) is never reached through a proxy, whatever a
// list says: a proxy elsewhere would reach its own machine instead.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvel::platform {

// One proxy server, spoken to in plain HTTP.
struct ProxyServer {
    std::string host; // a name, an IPv4 address, or an IPv6 address without brackets; lower case
    std::uint16_t port = 0;
    std::string user;     // empty: no credentials (percent escapes decoded)
    std::string password; // never written to a log or a message
    // "host:port" ("[v6]:port"), without credentials: what a log line may name.
    std::string Address() const;
    friend bool operator==(const ProxyServer&, const ProxyServer&) = default;
};

// One entry of a bypass list: the addresses matching it are reached directly.
struct BypassRule {
    enum class Kind {
        Everything, // "*"
        Domain,     // the name and every name under it
        Pattern,    // a name in which '*' stands for any run of characters; without one, that name alone
        Network,    // an address with a prefix length (a lone address: all of its bits)
        LocalNames, // "<local>": names without a dot
    };
    Kind kind = Kind::Pattern;
    std::string text; // Domain and Pattern, lower case
    std::array<std::uint8_t, 16> address{};
    bool ipv6 = false; // Network: IPv4 uses the first four bytes
    int prefix = 0;
    std::uint16_t port = 0; // 0: any port
    friend bool operator==(const BypassRule&, const BypassRule&) = default;
};

struct ProxySettings {
    std::optional<ProxyServer> http;  // for http:// addresses
    std::optional<ProxyServer> https; // for https:// addresses (the engine's; this program's client sends none)
    std::vector<BypassRule> bypass;
    // Where they were found, for the log ("the environment (http_proxy, no_proxy)"); empty: no setting anywhere.
    std::string source;
    // What was found but is not followed, and why; never a credential.
    std::vector<std::string> notes;
};

// "http://[user[:password]@]host[:port][/]" or the same without "http://". The port defaults to 80; IPv6 hosts go
// in brackets. Nothing (and `why`, when given, says why) for another scheme (a proxy spoken to over TLS, SOCKS), no
// host, a bad port or a path.
std::optional<ProxyServer> ParseProxyServer(std::string_view text, std::string* why = nullptr);

// A no_proxy list: entries separated by commas or blanks. "*" matches everything; a name matches itself and every
// name under it (a leading "." or "*." changes nothing); an IP address or network ("10.0.0.0/8", "fe80::/10")
// matches addresses written as numbers. Each may end in ":port" ("[v6]:port") to match that port alone.
std::vector<BypassRule> ParseNoProxyList(std::string_view text);

// A desktop bypass list (the Windows Internet settings' list, one GNOME ignore-hosts entry): entries separated by
// ';', ',' or blanks. "<local>" matches names without a dot; a name matches only itself unless it holds '*'
// ("*.example.com", "192.168.*"; a leading "." stands for "*."); addresses, networks and ":port" as above.
std::vector<BypassRule> ParseBypassList(std::string_view text);

// True for the loopback host names and addresses above, in any spelling an address parser takes ("127.1",
// "[::1]", "LOCALHOST.").
bool IsLoopbackHost(std::string_view host);
// A Network rule's "address/bits" ("10.0.0.0/8", IPv6 as eight groups: "fe80:0:0:0:0:0:0:0/10").
std::string NetworkText(const BypassRule& rule);
// True when `host` (a URL's host, brackets allowed) on `port` matches one of `rules`.
bool IsBypassed(const std::vector<BypassRule>& rules, std::string_view host, std::uint16_t port);

// The scheme (lower case), host and port (the scheme's default when the URL names none) of an absolute URL.
struct UrlTarget {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
};
bool ParseUrlTarget(std::string_view url, UrlTarget& target);

// The proxy for `url`, or null for a direct connection: loopback and bypassed hosts, a scheme without a proxy and
// an unreadable URL go directly. The result points into `settings`.
const ProxyServer* ProxyFor(const ProxySettings& settings, std::string_view url);

// A variable's value, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
// Whether the environment names any proxy at all (http_proxy, https_proxy or all_proxy, in either case, not
// empty), readable or not: then it alone is followed.
bool EnvironmentNamesProxy(const EnvironmentLookup& lookup);
// The environment's settings: http_proxy for http, https_proxy for https, all_proxy for a scheme without its own,
// no_proxy for the bypass list. Each is read in lower case first and in upper case when that is unset or empty
// (as curl reads them).
ProxySettings EnvironmentProxySettings(const EnvironmentLookup& lookup);

// The GNOME desktop's settings from what "gsettings list-recursively org.gnome.system.proxy" printed: followed in
// mode 'manual' (the http and https hosts and ports, the http credentials when use-authentication is on, the
// ignore-hosts list); mode 'auto' and a SOCKS host are noted as not followed.
ProxySettings GnomeProxySettings(std::string_view listing);

// The Windows Internet settings: the fixed proxy ("host:port" for every scheme, or "http=host:port;https=host:port"
// with any other schemes ignored), its bypass list, and whether an automatic configuration (detection or a script
// address) was asked for, which is noted as not followed.
ProxySettings InternetProxySettings(std::string_view proxy, std::string_view bypass, bool autoDetect,
                                    std::string_view autoConfigUrl);

// One line for the diagnostic log: what goes where, the bypass list, the source and the notes; never a password.
std::string DescribeProxySettings(const ProxySettings& settings);

} // namespace morvel::platform
