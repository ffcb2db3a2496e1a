// PinnedFile on POSIX: an O_NOFOLLOW descriptor and a device and inode check of the path.
#include "platform/pinned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace morvel::platform {

PinnedFile::PinnedFile(const std::string& path) {
    // O_NONBLOCK: a FIFO planted under the name must not hang the window.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat info {};
    if (fd < 0) {
        return;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    handle_ = fd;
}

PinnedFile::~PinnedFile() {
    if (handle_ != kNone) {
        ::close(static_cast<int>(handle_));
    }
}

// NOLINTNEXTLINE(readability-make-member-function-const): reading moves the file position
long PinnedFile::Read(char* data, std::size_t size) {
    if (handle_ == kNone) {
        return -1;
    }
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), data, size);
        if (got >= 0 || errno != EINTR) {
            return static_cast<long>(got);
        }
    }
}

bool PinnedFile::StillNamedBy(const std::string& path) const {
    struct stat held {};
    struct stat named {};
    if (handle_ == kNone || ::fstat(static_cast<int>(handle_), &held) != 0 || ::lstat(path.c_str(), &named) != 0) {
        return false;
    }
    return S_ISREG(named.st_mode) && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

} // namespace morvel::platform
