// The log file on POSIX: opened without following links, mode 0600 in 0700 folders.
#include "platform/log_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvel::platform {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

int Fd(LogFileHandle file) {
    return static_cast<int>(file);
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    std::array<char, 16384> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

// Whether the open file `fd` with status `info` may take the log: a plain file of this user with a single name
// (a second name, a hard link, would let the log append to some other file of the user). A wider mode than 0600
// is narrowed first.
bool IsPrivateFile(int fd, const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1 &&
           ((info.st_mode & 07777) == kFileMode || ::fchmod(fd, kFileMode) == 0);
}

} // namespace

std::string DefaultLogFolder() {
    // XDG asks that relative values be ignored.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::string(state) + "/morvel";
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/state/morvel";
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreatePrivateFolders(const std::string& folder) {
    // Top down, so every folder made here is made private; existing ones fail with EEXIST and stay as they are.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), kFolderMode);
    }
    ::mkdir(folder.c_str(), kFolderMode);
    return IsFolder(folder);
}

LogFileHandle OpenPrivateAppendFile(const std::string& path, std::uint64_t& size) {
    // Non-blocking only so that a FIFO planted at the name cannot hang the program; the checks below refuse it.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kFileMode);
    if (fd < 0) {
        return kNoLogFile;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !IsPrivateFile(fd, info)) {
        ::close(fd);
        return kNoLogFile;
    }
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

bool IsStillNamed(LogFileHandle file, const std::string& path, std::uint64_t& size) {
    struct stat named {};
    struct stat opened {};
    if (::lstat(path.c_str(), &named) == 0 && ::fstat(Fd(file), &opened) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev && IsPrivateFile(Fd(file), opened)) {
        size = static_cast<std::uint64_t>(opened.st_size);
        return true;
    }
    return false;
}

std::size_t AppendToLogFile(LogFileHandle file, const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(Fd(file), data + written, size - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    return written;
}

bool TruncateLogFile(LogFileHandle file) {
    return ::ftruncate(Fd(file), 0) == 0;
}

void CloseLogFile(LogFileHandle file) {
    if (file != kNoLogFile) {
        ::close(Fd(file));
    }
}

bool RenameFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace morvel::platform
