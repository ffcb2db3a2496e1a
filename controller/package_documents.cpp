// Package documents: marker extraction, plan number, name checks.
#include "controller/package_documents.h"

#include <cerrno>
#include <cstdlib>

namespace morvel {

std::string ExtractQuoted(const std::string& text, const std::string& marker, std::size_t& cursor) {
    if (cursor == kNoPosition || cursor > text.size()) {
        cursor = kNoPosition;
        return {};
    }
    const std::size_t hit = text.find(marker, cursor);
    if (hit == std::string::npos) {
        cursor = kNoPosition;
        return {};
    }
    cursor = hit + marker.size();
    const std::size_t end = text.find('"', cursor);
    if (end == std::string::npos) {
        return {};
    }
    return text.substr(cursor, end - cursor);
}

long PlanNumber(const std::string& reply) {
    const std::size_t lf = reply.rfind('\n');
    const std::string last = lf == std::string::npos ? reply : reply.substr(lf + 1);
    if (last.empty() || last.find('\0') != std::string::npos) {
        return 0;
    }
    const char* begin = last.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 0);
    if (end == begin || *end != '\0') {
        return 0;
    }
    return value;
}

PackageList ParsePackageList(const std::string& text) {
    PackageList list;
    std::size_t cursor = 0;
    list.baseUrl = ExtractQuoted(text, kBaseUrlMarker, cursor);
    list.totalSizeText = ExtractQuoted(text, kTotalSizeMarker, cursor);
    list.seedName = ExtractQuoted(text, kNameMarker, cursor);
    list.seedSizeText = ExtractQuoted(text, kSizeMarker, cursor);
    return list;
}

std::vector<std::string> SeedFileNames(const std::string& text) {
    std::vector<std::string> names;
    std::size_t cursor = 0;
    for (;;) {
        std::string name = ExtractQuoted(text, kNameMarker, cursor);
        if (name.empty()) {
            return names;
        }
        names.push_back(std::move(name));
    }
}

bool IsSafeRelativeName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

bool IsSafeSeedLocation(const std::string& location) {
    return location.size() > 1 && location.front() == '/' && IsSafeRelativeName(location.substr(1));
}

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

bool IsHttpUrl(const std::string& url) {
    std::size_t hostStart = 0;
    if (StartsWithNoCase(url, "http://")) {
        hostStart = 7;
    } else if (StartsWithNoCase(url, "https://")) {
        hostStart = 8;
    } else {
        return false;
    }
    if (url.find_first_of(std::string("\r\n \0", 4)) != std::string::npos) {
        return false;
    }
    return hostStart < url.size() && url[hostStart] != '/';
}

std::string UrlOrigin(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos || scheme + 3 >= url.size()) {
        return {};
    }
    const std::size_t pathStart = url.find('/', scheme + 3);
    if (pathStart == scheme + 3) {
        return {};
    }
    return url.substr(0, pathStart);
}

std::uint64_t NeededGigabytes(std::uint64_t totalBytes, std::uint64_t presentBytes) {
    const std::uint64_t remaining = presentBytes > totalBytes ? 0 : totalBytes - presentBytes;
    return remaining / 1073741824ULL + 1;
}

} // namespace morvel
