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
ReadOnlyFile::ReadOnlyFile(const std::string& path) : file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    struct stat info {};
    if (file_ >= 0 && (::fstat(static_cast<int>(file_), &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(static_cast<int>(file_));
        file_ = kNoReadFile;
    }
}

ReadOnlyFile::~ReadOnlyFile() {
    if (file_ != kNoReadFile) {
        ::close(static_cast<int>(file_));
    }
}

// NOLINTNEXTLINE(readability-make-member-function-const): reading moves the file position
long ReadOnlyFile::Read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(file_), data, size);
        if (got >= 0 || errno != EINTR) {
            return static_cast<long>(got);
        }
    }
}

bool ReadOnlyFile::Size(std::uint64_t& size) const {
    struct stat info {};
    if (file_ == kNoReadFile || ::fstat(static_cast<int>(file_), &info) != 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(info.st_size);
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

void RemoveIfPlainFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        ::unlink(path.c_str());
    }
}

} // namespace morvel::platform
