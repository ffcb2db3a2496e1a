// The single-instance marker: a lock file held with flock for the life of the process. The kernel drops the
// lock when the process ends, however it ends, so a crashed copy never blocks the next start.
#include "platform/instance.h"

#include "platform/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace morvel::platform {

InstanceMarker::~InstanceMarker() {
    Release();
}

InstanceMarker::Result InstanceMarker::Acquire(const std::string& name) {
    Release();
    const std::string path = RuntimeDirectory() + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
    }
    handle_ = fd;
    return Result::Acquired;
}

void InstanceMarker::Release() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

} // namespace morvel::platform
