#include "ui/common/page_policy.h"

#include <cctype>

namespace morvel::ui {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool IsHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' || c == '%';
}

bool ValidPort(std::string_view port) {
    if (port.empty() || port.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (const char c : port) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// host[:port], where host is a name or dotted address or a bracketed IPv6 address.
bool ValidAuthority(std::string_view authority) {
    std::string_view host = authority;
    std::string_view port;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close < 2) {
            return false;
        }
        for (const char c : authority.substr(1, close - 1)) {
            if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '.') {
                return false;
            }
        }
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return false;
            }
            hasPort = true;
            port = rest.substr(1);
        }
        return !hasPort || ValidPort(port);
    }
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        hasPort = true;
    }
    if (host.empty() || host.front() == '.' || host.front() == '-') {
        return false;
    }
    for (const char c : host) {
        if (!IsHostChar(c)) {
            return false;
        }
    }
    return !hasPort || ValidPort(port);
}

} // namespace

std::optional<std::string> NewWindowAddress(std::string_view requested) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string address;
    address.reserve(requested.size());
    for (const char c : requested) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            address += '%';
            address += kHex[byte >> 4];
            address += kHex[byte & 0x0F];
        } else if (byte <= 0x20 || byte == 0x7F || byte == '"') {
            // The desktop puts the address into the browser's command line; nothing in it may end or split that
            // argument.
            return std::nullopt;
        } else {
            address += c;
        }
        if (address.size() > kMaxNewWindowAddress) {
            return std::nullopt;
        }
    }
    std::size_t start = 0;
    if (StartsWithNoCase(address, "http://")) {
        start = 7;
    } else if (StartsWithNoCase(address, "https://")) {
        start = 8;
    } else {
        return std::nullopt;
    }
    const std::size_t end = address.find_first_of("/?#\\", start);
    const std::string_view authority =
        std::string_view(address).substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A backslash right after the host is a separator to some browsers and part of the host to others.
    if (end != std::string::npos && address[end] == '\\') {
        return std::nullopt;
    }
    if (!ValidAuthority(authority)) {
        return std::nullopt;
    }
    return address;
}

} // namespace morvel::ui
