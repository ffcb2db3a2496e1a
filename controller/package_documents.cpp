// Package documents: marker extraction, plan number, bounded readers, name checks and request URLs.
#include "controller/package_documents.h"

#include "crypto/package_signature.h"
#include "platform/files.h"
#include "reporting/gunzip.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <unordered_map>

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
    list.seedSha256 = ExtractQuoted(text, kSha256Marker, cursor);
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

namespace {

constexpr std::size_t kReadPieceSize = 65536;

} // namespace

bool SeedNameSplitter::Feed(std::string_view piece) {
    if (finished_) {
        return false;
    }
    // Drop what has been searched; what the cursor still needs stays.
    buffer_.erase(0, cursor_);
    attrStart_ = attrStart_ > cursor_ ? attrStart_ - cursor_ : 0;
    cursor_ = 0;
    buffer_.append(piece);
    while (Step()) {
    }
    return !finished_;
}

// One search from the cursor: finds a marker and, when its closing quote is here too, takes the value. False
// when the buffer holds nothing more to take or the list has ended.
bool SeedNameSplitter::Step() {
    const std::string_view marker = kNameMarker;
    if (!inValue_) {
        const std::size_t hit = buffer_.find(marker, cursor_);
        if (collecting_) {
            CloseAttributes(hit == std::string::npos ? buffer_.size() : hit);
            if (hit != std::string::npos) {
                collecting_ = false;
                FlushAttributes();
            }
        }
        if (hit == std::string::npos) {
            // A marker may begin in the last few bytes and end in the next piece.
            cursor_ = std::max(cursor_, buffer_.size() - std::min(buffer_.size(), marker.size() - 1));
            return false;
        }
        cursor_ = hit + marker.size();
        inValue_ = true;
        value_.clear();
    }
    const std::size_t valueHere = cursor_;
    const std::size_t quote = buffer_.find('"', cursor_);
    if (quote == std::string::npos) {
        value_.append(buffer_, cursor_);
        cursor_ = buffer_.size();
        if (value_.size() > kMaxSeedNameLength) {
            Refuse(SeedNamesResult::TooLong);
        }
        return false;
    }
    value_.append(buffer_, valueHere, quote - valueHere);
    inValue_ = false;
    if (value_.empty()) {
        finished_ = true;
        return false;
    }
    if (value_.size() > kMaxSeedNameLength) {
        Refuse(SeedNamesResult::TooLong);
        return false;
    }
    if (names_.size() == kMaxSeedNames || value_.size() > kMaxSeedNameBytes - nameBytes_) {
        Refuse(SeedNamesResult::TooMany);
        return false;
    }
    nameBytes_ += value_.size();
    // The next search starts at the value, as with ExtractQuoted: a marker that ends in this value's closing
    // quote counts, so the value's last few bytes are searched again.
    const std::size_t back = std::min(value_.size(), marker.size() - 1);
    if (quote - valueHere >= back) {
        cursor_ = quote - back;
        attrStart_ = quote + 1;
    } else {
        // The value began in an earlier piece: put its tail back in front of the quote.
        buffer_.replace(0, quote, value_, value_.size() - back, back);
        cursor_ = 0;
        attrStart_ = back + 1;
    }
    collecting_ = true;
    attrText_.clear();
    names_.push_back(std::move(value_));
    value_.clear();
    return true;
}

void SeedNameSplitter::CloseAttributes(std::size_t end) {
    // Sizes and digests take about a hundred bytes; what goes beyond says nothing we read.
    constexpr std::size_t kMaxAttributeText = 256;
    if (end > attrStart_ && attrText_.size() < kMaxAttributeText) {
        attrText_.append(buffer_, attrStart_, std::min(end - attrStart_, kMaxAttributeText - attrText_.size()));
    }
    attrStart_ = std::max(attrStart_, end);
}

void SeedNameSplitter::FlushAttributes() {
    SeedFacts facts;
    std::size_t cursor = 0;
    if (const std::optional<std::uint64_t> size = ParseSizeText(ExtractQuoted(attrText_, kSizeMarker, cursor))) {
        facts.size = *size;
        facts.hasSize = true;
    }
    cursor = 0;
    const std::string digest = ExtractQuoted(attrText_, kSha256Marker, cursor);
    facts.hasDigest = IsSha256Hex(digest) && ParseHex(digest, facts.digest.data(), facts.digest.size());
    attrText_.clear();
    if ((facts.hasSize || facts.hasDigest) && !names_.empty()) {
        facts_.resize(names_.size());
        facts_.back() = facts;
    }
}

void SeedNameSplitter::Finish() {
    if (collecting_) {
        CloseAttributes(buffer_.size());
        collecting_ = false;
        FlushAttributes();
    }
    if (!facts_.empty()) {
        facts_.resize(names_.size());
    }
    finished_ = true;
    inValue_ = false;
    value_.clear();
    buffer_.clear();
    cursor_ = 0;
}

void SeedNameSplitter::Refuse(SeedNamesResult result) {
    result_ = result;
    finished_ = true;
    collecting_ = false;
    attrText_.clear();
    std::vector<std::string>().swap(names_);
    std::vector<SeedFacts>().swap(facts_);
    value_.clear();
    buffer_.clear();
    cursor_ = 0;
}

namespace {

SeedNamesResult SplitSeedFile(const std::string& path, SeedNameSplitter& splitter) {
    platform::ReadOnlyFile file(path);
    if (!file.ok()) {
        return SeedNamesResult::Unreadable;
    }
    std::array<char, kReadPieceSize> piece{};
    const GunzipSource source = [&file, &piece]() -> std::string_view {
        const long got = file.Read(piece.data(), piece.size());
        return got > 0 ? std::string_view(piece.data(), static_cast<std::size_t>(got)) : std::string_view();
    };
    // The decoder's verdict does not count: whatever was decoded before a fault is used.
    GunzipPieces(source, [&splitter](std::string_view text) { return splitter.Feed(text); });
    splitter.Finish();
    return splitter.result();
}

} // namespace

std::optional<std::uint64_t> SeedList::SizeOf(std::size_t index) const {
    if (index >= facts.size() || !facts[index].hasSize) {
        return std::nullopt;
    }
    return facts[index].size;
}

std::string SeedList::Sha256Of(std::size_t index) const {
    if (index >= facts.size() || !facts[index].hasDigest) {
        return {};
    }
    return HexText(facts[index].digest.data(), facts[index].digest.size());
}

SeedEntry SeedList::Entry(std::size_t index) const {
    return {names[index], SizeOf(index), Sha256Of(index)};
}

SeedNamesResult ReadSeedEntries(const std::string& path, SeedList& list) {
    SeedNameSplitter splitter;
    const SeedNamesResult result = SplitSeedFile(path, splitter);
    list.names = std::move(splitter.names());
    list.facts = std::move(splitter.facts());
    return result;
}

SeedNamesResult SeedEntriesFromText(std::string_view text, SeedList& list) {
    SeedNameSplitter splitter;
    splitter.Feed(text);
    splitter.Finish();
    list.names = std::move(splitter.names());
    list.facts = std::move(splitter.facts());
    return splitter.result();
}

namespace {

// Length of the UTF-8 sequence starting at `text[at]` when it is well formed and encodes no surrogate and
// nothing above U+10FFFF; 0 otherwise.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;  // no overlong forms
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

bool IsUnreservedOrSlash(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

} // namespace

bool IsUsableFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxSeedNameLength) {
        return false;
    }
    const std::size_t slash = name.rfind('/');
    if (name.size() - (slash == std::string_view::npos ? 0 : slash + 1) > kMaxFileNameBytes) {
        return false;
    }
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = Utf8SequenceLength(name, at);
        if (length == 0) {
            return false;
        }
        const auto lead = static_cast<unsigned char>(name[at]);
        // C0 controls (NUL among them) and DEL; C1 controls are U+0080 to U+009F, encoded C2 80 to C2 9F.
        if (lead < 0x20 || lead == 0x7F || (lead == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0)) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string PercentEncodePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreservedOrSlash(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0F];
        }
    }
    return encoded;
}

std::string PackageFileUrl(const std::string& baseUrl, const std::string& name) {
    return baseUrl + "/" + PercentEncodePath(name);
}

std::optional<std::uint64_t> ParseSizeText(std::string_view text) {
    constexpr std::string_view kLargest = "18446744073709551615";
    if (text.empty() || text.size() > kLargest.size() ||
        text.find_first_not_of("0123456789") != std::string_view::npos ||
        (text.size() == kLargest.size() && text > kLargest)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::uint64_t NeededGigabytes(std::uint64_t totalBytes, std::uint64_t presentBytes) {
    const std::uint64_t remaining = presentBytes > totalBytes ? 0 : totalBytes - presentBytes;
    return remaining / 1073741824ULL + 1;
}

namespace {

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return AsciiLower(c); });
    return lower;
}

bool IsReservedDeviceName(std::string_view component) {
    // Windows reserves these names whatever follows the first dot.
    const std::string stem = AsciiLower(component.substr(0, component.find('.')));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") {
        return true;
    }
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

} // namespace

std::string PackageNameProblem(const std::string& name) {
    if (!IsSafeRelativeName(name)) {
        return "leads outside the download folder";
    }
    if (!IsUsableFileName(name)) {
        return "is no file name (not UTF-8, a control character or too long)";
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part =
            std::string_view(name).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.find(':') != std::string_view::npos) {
            return "holds a colon (an alternate stream on Windows)";
        }
        if (part.back() == '.' || part.back() == ' ') {
            return "ends in a dot or a blank, which Windows drops";
        }
        if (IsReservedDeviceName(part)) {
            return "is a device name on Windows";
        }
        if (slash == std::string::npos) {
            return {};
        }
        start = slash + 1;
    }
}

std::string CollidingNames(const std::vector<std::string>& names) {
    std::unordered_map<std::string, std::size_t> seen;
    seen.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto [at, fresh] = seen.emplace(AsciiLower(platform::LastPathComponent(names[i])), i);
        if (!fresh) {
            return names[at->second] + " and " + names[i];
        }
    }
    return {};
}

} // namespace morvel
