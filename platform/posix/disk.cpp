// POSIX disk queries: statvfs for free space, access(2) for writability.
#include "platform/disk.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace morvel::platform {

bool QueryFreeBytes(const std::string& path, std::uint64_t& bytes) {
    struct statvfs info {};
    if (path.empty() || ::statvfs(path.c_str(), &info) != 0) {
        return false;
    }
    // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
    // 4096 give 4096000 bytes. Both are widened first so the product is computed in 64 bits.
    bytes = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    return true;
}

bool IsReadOnlyFolder(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return true;
    }
    // Creating a file needs write and search permission on the folder, so lacking either counts as
    // read-only.
    return ::access(path.c_str(), W_OK | X_OK) != 0;
}

} // namespace morvel::platform
