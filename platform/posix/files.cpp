// POSIX file helpers: read(2)/write(2) loops, and replacement by a synced sibling file and rename(2).
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvel::platform {
namespace {

constexpr std::size_t kReadPiece = 16 * 1024;
// Name clashes with leftovers of a process that had the same id are skipped; this many are more than enough.
constexpr int kTemporaryNameAttempts = 100;

std::atomic<unsigned> gTemporaryCounter{0};

// Creates a new file beside `path` with `mode` (less the umask). O_EXCL: an existing name, a planted link
// included, is never opened. Returns the descriptor, or -1 with errno set.
int CreateSiblingTemporary(const std::string& path, unsigned mode, std::string& temporary) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temporary = path + "." + std::to_string(::getpid()) + "-" + std::to_string(gTemporaryCounter++) + ".tmp";
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode & 07777));
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Makes a rename in the folder of `path` durable; best effort, the file itself is already complete.
void SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// O_NONBLOCK only so that opening a FIFO cannot hang; it is refused like any other non-regular file, and reads
// of a regular file ignore the flag.
ReadOnlyFile::ReadOnlyFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    struct stat info {};
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
}

ReadOnlyFile::~ReadOnlyFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

long ReadOnlyFile::Read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd_, data, size);
        if (got >= 0 || errno != EINTR) {
            return static_cast<long>(got);
        }
    }
}

bool ReadOnlyFile::Size(std::uint64_t& size) const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool RegularFileSize(const std::string& path, std::uint64_t& size) {
    const ReadOnlyFile file(path);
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

bool WriteAll(int fd, const void* data, std::size_t size, std::size_t* written) {
    const auto* next = static_cast<const char*>(data);
    std::size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = ::write(fd, next + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written != nullptr) {
        *written = done;
    }
    return ok;
}

ReplaceFileResult ReplaceFileAtomically(const std::string& path, std::string_view bytes, unsigned newFileMode) {
    std::string temporary;
    const int fd = CreateSiblingTemporary(path, newFileMode, temporary);
    if (fd < 0) {
        return ReplaceFileResult::CannotCreate;
    }
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) {
        // Best effort: a file we cannot give the old bits keeps the caller's mode.
        ::fchmod(fd, old.st_mode & 07777);
    }
    const bool complete = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!complete || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return ReplaceFileResult::CannotWrite;
    }
    SyncFolderOf(path);
    return ReplaceFileResult::Replaced;
}

std::string LastPathComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace morvel::platform
