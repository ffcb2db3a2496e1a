// The proxy settings (app/program_proxy.h) as the engine's global options, which every download follows: what
// StartEngine puts on the command line and what it sends over the connection once it is open.
//
// The engine's no-proxy list knows exact names, ".domain" for the names under a domain, addresses and networks
// (matched only against addresses written as numbers); what a bypass rule says beyond that (names without a dot,
// other wildcards, a port) cannot be passed on and is noted instead. Loopback is always on the list.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/proxy_rules.h"

namespace morvel {

struct EngineProxyOptions {
    // For the command line, never with a credential: "--http-proxy=http://host:port", "--https-proxy=",
    // "--all-proxy=", "--no-proxy=...". Empty when the settings come from nowhere: the engine then starts exactly
    // as it always did.
    std::vector<std::string> arguments;
    // The credentials as option names and values ("http-proxy-user", "http-proxy-passwd", ...), for
    // aria2.changeGlobalOption before the first download: a command line is readable by every user of the machine.
    std::vector<std::pair<std::string, std::string>> credentials;
    // Bypass rules the engine cannot follow, for the log.
    std::vector<std::string> notes;
};

EngineProxyOptions MakeEngineProxyOptions(const platform::ProxySettings& settings);

} // namespace morvel
