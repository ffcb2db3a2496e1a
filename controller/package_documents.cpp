// Package documents: marker extraction, plan number, bounded readers, name checks.
#include "controller/package_documents.h"

#include "reporting/gunzip.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// Closes the descriptor on every way out.
class ReadOnlyFile {
public:
    // O_NONBLOCK: opening a FIFO must not wait for a writer; reads of a regular file ignore the flag.
    explicit ReadOnlyFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        struct stat info {};
        if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ReadOnlyFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // True when the path named a regular file that could be opened.
    [[nodiscard]] bool ok() const { return fd_ >= 0; }
    // Reads up to `size` bytes; 0 at the end, -1 on error.
    ssize_t Read(char* data, std::size_t size) {
        for (;;) {
            const ssize_t got = ::read(fd_, data, size);
            if (got >= 0 || errno != EINTR) {
                return got;
            }
        }
    }

private:
    int fd_;
};

constexpr std::size_t kReadPieceSize = 65536;

} // namespace

FileReadResult ReadBoundedFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    ReadOnlyFile file(path);
    if (!file.ok()) {
        return FileReadResult::Unreadable;
    }
    std::string text;
    std::array<char, kReadPieceSize> piece{};
    for (;;) {
        // One byte past the bound is enough to know the file is too long.
        const std::size_t wanted = std::min(piece.size(), maxBytes + 1 - text.size());
        const ssize_t got = file.Read(piece.data(), wanted);
        if (got < 0) {
            return FileReadResult::Unreadable;
        }
        if (got == 0) {
            break;
        }
        text.append(piece.data(), static_cast<std::size_t>(got));
        if (text.size() > maxBytes) {
            return FileReadResult::TooLong;
        }
    }
    bytes = std::move(text);
    return FileReadResult::Ok;
}

bool SeedNameSplitter::Feed(std::string_view piece) {
    if (finished_) {
        return false;
    }
    // Drop what has been searched; what the cursor still needs stays.
    buffer_.erase(0, cursor_);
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
    } else {
        // The value began in an earlier piece: put its tail back in front of the quote.
        buffer_.replace(0, quote, value_, value_.size() - back, back);
        cursor_ = 0;
    }
    names_.push_back(std::move(value_));
    value_.clear();
    return true;
}

void SeedNameSplitter::Finish() {
    finished_ = true;
    inValue_ = false;
    value_.clear();
    buffer_.clear();
    cursor_ = 0;
}

void SeedNameSplitter::Refuse(SeedNamesResult result) {
    result_ = result;
    finished_ = true;
    std::vector<std::string>().swap(names_);
    value_.clear();
    buffer_.clear();
    cursor_ = 0;
}

SeedNamesResult ReadSeedNames(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    ReadOnlyFile file(path);
    if (!file.ok()) {
        return SeedNamesResult::Unreadable;
    }
    std::array<char, kReadPieceSize> piece{};
    const GunzipSource source = [&file, &piece]() -> std::string_view {
        const ssize_t got = file.Read(piece.data(), piece.size());
        return got > 0 ? std::string_view(piece.data(), static_cast<std::size_t>(got)) : std::string_view();
    };
    SeedNameSplitter splitter;
    // The decoder's verdict does not count: whatever was decoded before a fault is used.
    GunzipPieces(source, [&splitter](std::string_view text) { return splitter.Feed(text); });
    splitter.Finish();
    names = std::move(splitter.names());
    return splitter.result();
}

std::uint64_t NeededGigabytes(std::uint64_t totalBytes, std::uint64_t presentBytes) {
    const std::uint64_t remaining = presentBytes > totalBytes ? 0 : totalBytes - presentBytes;
    return remaining / 1073741824ULL + 1;
}

} // namespace morvel
