// POSIX file helpers: read(2)/write(2) loops, and replacement by a synced sibling file and rename(2).
#include "platform/files.h"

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

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    // O_NONBLOCK only so that opening a FIFO cannot hang; it is refused below like any other non-regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::string content;
    if (ok) {
        content.reserve(static_cast<std::size_t>(info.st_size));
    }
    char piece[kReadPiece];
    while (ok) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        content.append(piece, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (ok) {
        bytes = std::move(content);
    }
    return ok;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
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

ReadFileHandle OpenRegularFile(const std::string& path, std::uint64_t& size) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; reads of a regular file ignore the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return kNoReadFile;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return kNoReadFile;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

long ReadFromFile(ReadFileHandle file, char* data, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(file), data, size);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

void CloseReadFile(ReadFileHandle file) {
    if (file != kNoReadFile) {
        ::close(static_cast<int>(file));
    }
}

void RemoveIfPlainFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        ::unlink(path.c_str());
    }
}

std::string LastPathComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace morvel::platform
