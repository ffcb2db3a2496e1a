// POSIX folders and own files. O_NOFOLLOW and the owner check keep a shared temporary folder from redirecting or
// hijacking what we write.
#include "platform/folders.h"

#include "platform/files.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace morvel::platform {

PathKind KindOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return PathKind::Missing;
    }
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Other;
}

bool MakeFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::create_directory(path, error) || std::filesystem::is_directory(path, error);
}

void RemoveFolderTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

std::vector<std::string> FolderNames(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

std::string MakeNewPrivateFolder(const std::string& base, const std::string& prefix, int& errorCode) {
    std::string pattern = base + prefix + "XXXXXX";
    // mkdtemp makes a new folder of mode 0700 under a name nobody had: nothing planted can be taken over.
    if (::mkdtemp(pattern.data()) == nullptr) {
        errorCode = errno;
        return {};
    }
    return pattern;
}

bool IsOwnFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool WriteOwnFile(const std::string& path, const std::string& bytes, unsigned mode) {
    // Non-blocking only so that a FIFO in the way fails at once instead of waiting for a reader.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, static_cast<mode_t>(mode));
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
              ::ftruncate(fd, 0) == 0 && ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    ok = ok && WriteAll(fd, bytes.data(), bytes.size());
    if (::close(fd) != 0) {
        ok = false;
    }
    return ok;
}

bool IsExecutableFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::string ExecutableFileName(const std::string& stem) {
    return stem;
}

std::string BundledProgramPath(const std::string& /*stem*/) {
    return {};
}

bool RunsEngineInPlace() {
    return false;
}

char SearchPathSeparator() {
    return ':';
}

char FolderSeparator() {
    return '/';
}

int CurrentProcessId() {
    return ::getpid();
}

bool HasProcessEnded(int pid) {
    // kill(pid, 0) also tells a live process of another user (EPERM) from a gone one (ESRCH).
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace morvel::platform
