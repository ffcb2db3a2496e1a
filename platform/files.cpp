// File helpers that need nothing of the system beyond ReadOnlyFile: bounded and whole reads, path names.
#include "platform/files.h"

#include <algorithm>

namespace morvel::platform {
namespace {

// Both readers here pull a file through a stack buffer of this size into a local string and move
// that into the caller's `bytes` only at end of file, so a failure midway leaves the caller's text
// as it was.
constexpr std::size_t kReadPiece = std::size_t{16} * 1024;

} // namespace

bool RegularFileSize(const std::string& path, std::uint64_t& size) {
    const ReadOnlyFile file(path);
    // The size is a snapshot: the file is closed again on return and may change afterwards.
    return file.ok() && file.Size(size);
}

FileReadResult ReadBoundedFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
    ReadOnlyFile file(path);
    if (!file.ok()) {
        return FileReadResult::Unreadable;
    }
    std::string text;
    char piece[kReadPiece];
    for (;;) {
        // One byte past the bound is enough to know the file is too long.
        const std::size_t wanted = std::min(sizeof piece, maxBytes + 1 - text.size());
        const long got = file.Read(piece, wanted);
        if (got < 0) {
            return FileReadResult::Unreadable;
        }
        if (got == 0) {
            break;
        }
        text.append(piece, static_cast<std::size_t>(got));
        // With a bound of 10, a 10-byte file passes here and the next read, asking for 1 byte,
        // gets 0; an 11-byte file stops here.
        if (text.size() > maxBytes) {
            return FileReadResult::TooLong;
        }
    }
    bytes = std::move(text);
    return FileReadResult::Ok;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    ReadOnlyFile file(path);
    if (!file.ok()) {
        return false;
    }
    std::string content;
    // Only a hint to save reallocations; the loop reads until 0, so a file that grows or shrinks
    // meanwhile still works.
    if (std::uint64_t size = 0; file.Size(size)) {
        content.reserve(static_cast<std::size_t>(size));
    }
    char piece[kReadPiece];
    for (;;) {
        const long got = file.Read(piece, sizeof piece);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        content.append(piece, static_cast<std::size_t>(got));
    }
    bytes = std::move(content);
    return true;
}

std::string LastPathComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // For a trailing slash, slash + 1 equals the length, which substr accepts.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace morvel::platform
