#include "ui/common/page_policy.h"

#include <cctype>
#include <cstdint>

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

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Without the X-UA-Compatible line the Windows control would draw a written document in an old mode; the solid
// background is for engines without gradients.
constexpr std::string_view kFallbackHtml = R"(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><meta http-equiv="X-UA-Compatible" content="IE=edge"><style>
html, body { margin: 0; height: 100%; overflow: hidden; }
body { display: flex; flex-direction: column; align-items: center; justify-content: center;
       background-color: #1d2434; background-image: linear-gradient(#1d2434, #121621); color: #a8b0c4;
       font-family: "Noto Sans CJK SC", "Microsoft YaHei", sans-serif; -webkit-user-select: none;
       -ms-user-select: none; cursor: default; }
h1 { margin: 0 0 12px; font-size: 20px; font-weight: bold; color: #ecba5c; }
hr { width: 120px; margin: 0 0 12px; border: 0; border-top: 1px solid rgba(214, 160, 60, 0.55); }
p { margin: 0; font-size: 13px; }
</style></head><body><h1>礼包页面暂时无法显示</h1><hr><p>这不影响下载。</p></body></html>
)";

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

std::optional<std::string> PageHost(std::string_view address) {
    const std::optional<std::string> web = NewWindowAddress(address);
    if (!web) {
        return std::nullopt;
    }
    const std::size_t start = web->find("//") + 2;
    const std::size_t end = web->find_first_of("/?#", start);
    std::string host = web->substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!host.empty() && host.front() == '[') {
        host.erase(host.find(']') + 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
        host.erase(colon);
    }
    for (char& c : host) {
        c = Lower(c);
    }
    return host;
}

bool TopLevelNavigationAllowed(std::string_view address, std::string_view pageAddress) {
    const std::optional<std::string> host = PageHost(address);
    const std::optional<std::string> pageHost = PageHost(pageAddress);
    return host && pageHost && *host == *pageHost;
}

std::string_view PageFallbackHtml() {
    return kFallbackHtml;
}

PageLoadEnd NavigateErrorEnd(std::int32_t status) {
    // E_ABORT and INET_E_TERMINATED_BIND: the load was stopped, by the next navigation or by Stop.
    constexpr auto kAborted = static_cast<std::int32_t>(0x80004004U);
    constexpr auto kTerminatedBind = static_cast<std::int32_t>(0x800C0018U);
    return status == kAborted || status == kTerminatedBind ? PageLoadEnd::Superseded : PageLoadEnd::Failed;
}

void PageFallbackWatch::Navigate() {
    state_ = State::Waiting;
}

bool PageFallbackWatch::LoadEnded(PageLoadEnd end) {
    if (state_ != State::Waiting && state_ != State::Page) {
        // Before the first navigation there is no page to replace; with the fallback on its way or shown, the
        // ends are the fallback's own or late news of the load it replaced.
        return false;
    }
    switch (end) {
    case PageLoadEnd::Finished:
        state_ = State::Page;
        return false;
    case PageLoadEnd::Failed:
        state_ = State::LoadingFallback;
        return true;
    case PageLoadEnd::Superseded:
        return false;
    }
    return false;
}

bool PageFallbackWatch::TimeLimitReached() {
    if (state_ != State::Waiting) {
        return false;
    }
    state_ = State::LoadingFallback;
    return true;
}

void PageFallbackWatch::FallbackLoaded() {
    if (state_ == State::LoadingFallback) {
        state_ = State::Fallback;
    }
}

} // namespace morvel::ui
