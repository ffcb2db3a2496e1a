// The proxy settings in the engine's option syntax.
#include "engine/engine_proxy.h"

#include <algorithm>

namespace morvel {
namespace {

using platform::BypassRule;

// Never through a proxy, whatever the settings say.
constexpr const char* kLoopbackNoProxy = "localhost,127.0.0.0/8,::1";

std::string ProxyUrl(const std::optional<platform::ProxyServer>& server) {
    return server ? "http://" + server->Address() : std::string();
}

// "10.77.*" as the network "10.77.0.0/16"; empty for any other pattern.
std::string NumericPrefixNetwork(const std::string& pattern) {
    if (!pattern.ends_with(".*")) {
        return {};
    }
    std::vector<std::string> parts;
    std::string part;
    for (const char c : pattern.substr(0, pattern.size() - 2)) {
        if (c == '.') {
            parts.push_back(part);
            part.clear();
        } else if (c >= '0' && c <= '9' && part.size() < 3) {
            part += c;
        } else {
            return {};
        }
    }
    parts.push_back(part);
    if (parts.size() > 3 ||
        std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty() || std::stoi(p) > 255; })) {
        return {};
    }
    std::string network;
    for (std::size_t i = 0; i < 4; ++i) {
        network += (i > 0 ? "." : "") + (i < parts.size() ? std::to_string(std::stoi(parts[i])) : std::string("0"));
    }
    return network + "/" + std::to_string(8 * parts.size());
}

// The engine's entries for one rule; empty with `note` set when it has none.
std::vector<std::string> NoProxyEntries(const BypassRule& rule, std::string& note) {
    if (rule.port != 0) {
        note = "the engine bypasses no proxy by port, so it uses the proxy for a host the rules bypass on port " +
               std::to_string(rule.port) + " only";
        return {};
    }
    switch (rule.kind) {
    case BypassRule::Kind::Everything:
        return {};
    case BypassRule::Kind::Domain:
        return {rule.text, "." + rule.text};
    case BypassRule::Kind::Network:
        return {platform::NetworkText(rule)};
    case BypassRule::Kind::LocalNames:
        note = "the engine cannot bypass names without a dot (<local>)";
        return {};
    case BypassRule::Kind::Pattern:
        break;
    }
    const std::string& pattern = rule.text;
    if (pattern.find('*') == std::string::npos) {
        return {pattern};
    }
    if (pattern.starts_with("*.") && pattern.find('*', 1) == std::string::npos) {
        return {pattern.substr(1)};
    }
    if (std::string network = NumericPrefixNetwork(pattern); !network.empty()) {
        return {network};
    }
    note = "the engine cannot bypass the pattern " + pattern;
    return {};
}

} // namespace

EngineProxyOptions MakeEngineProxyOptions(const platform::ProxySettings& settings) {
    EngineProxyOptions options;
    if (settings.source.empty()) {
        return options;
    }
    const bool everything = std::any_of(settings.bypass.begin(), settings.bypass.end(), [](const BypassRule& rule) {
        return rule.kind == BypassRule::Kind::Everything && rule.port == 0;
    });
    // Always said, even empty: the engine would otherwise still follow the proxy variables it inherited, or take an
    // all-proxy for a scheme left empty here.
    const std::optional<platform::ProxyServer> none;
    const auto& http = everything ? none : settings.http;
    const auto& https = everything ? none : settings.https;
    options.arguments = {"--http-proxy=" + ProxyUrl(http), "--https-proxy=" + ProxyUrl(https), "--all-proxy="};
    if (!http && !https) {
        return options;
    }
    std::string noProxy = kLoopbackNoProxy;
    for (const BypassRule& rule : settings.bypass) {
        std::string note;
        for (const std::string& entry : NoProxyEntries(rule, note)) {
            noProxy += "," + entry;
        }
        if (!note.empty()) {
            options.notes.push_back(note);
        }
    }
    options.arguments.push_back("--no-proxy=" + noProxy);
    for (const auto& [scheme, server] : {std::pair{"http", &http}, std::pair{"https", &https}}) {
        if (*server && !(*server)->user.empty()) {
            options.credentials.emplace_back(std::string(scheme) + "-proxy-user", (*server)->user);
            options.credentials.emplace_back(std::string(scheme) + "-proxy-passwd", (*server)->password);
        }
    }
    return options;
}

} // namespace morvel
