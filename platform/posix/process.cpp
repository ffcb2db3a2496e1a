// POSIX processes: posix_spawn with explicit descriptors, /proc for listing, SIGKILL for termination.
#include "platform/process.h"

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <thread>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace morvel::platform {

void IgnoreBrokenPipeSignal() {
    std::signal(SIGPIPE, SIG_IGN);
}

bool LoadLibrariesFromSystemFolderOnly() {
    return true;
}

bool CreatePipe(PipeHandle& readEnd, PipeHandle& writeEnd, int& errorCode) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        errorCode = errno;
        return false;
    }
    readEnd = fds[0];
    writeEnd = fds[1];
    return true;
}

long ReadPipe(PipeHandle handle, void* buffer, unsigned long size) {
    for (;;) {
        const ssize_t n = ::read(handle, buffer, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return static_cast<long>(n);
    }
}

bool WritePipe(PipeHandle handle, const void* buffer, unsigned long size) {
    return WriteAll(handle, buffer, size);
}

void ClosePipe(PipeHandle& handle) {
    if (handle != kInvalidPipe) {
        ::close(handle);
        handle = kInvalidPipe;
    }
}

bool SpawnProcess(const std::vector<std::string>& argv, PipeHandle stdinHandle, PipeHandle stdoutHandle,
                  PipeHandle stderrHandle, ProcessId& pid, int& errorCode) {
    if (argv.empty()) {
        errorCode = EINVAL;
        return false;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str())); // NOLINT: posix_spawn does not modify them
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so only these three reach the child.
    const std::array<std::pair<PipeHandle, int>, 3> streams{
        {{stdinHandle, STDIN_FILENO}, {stdoutHandle, STDOUT_FILENO}, {stderrHandle, STDERR_FILENO}}};
    for (const auto& [from, to] : streams) {
        if (from != kInvalidPipe) {
            posix_spawn_file_actions_adddup2(&actions, from, to);
        }
    }
    // Descriptors opened without close-on-exec (by libraries, say) must not leak into the child, where they
    // would keep our sockets and pipes open.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t child = 0;
    const int result = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        errorCode = result;
        return false;
    }
    pid = child;
    return true;
}

bool IsProcessRunning(ProcessId pid) {
    if (pid <= 0) {
        return false;
    }
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) {
        return false;
    }
    if (reaped == 0) {
        return true; // our child, still running
    }
    // Not our child: look at /proc, where a zombie of someone else's still counts as ended.
    std::string stat;
    if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) {
        return false;
    }
    // "pid (name) state ...": the name may hold blanks and parentheses, so the state follows the last ")".
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= stat.size()) {
        return false;
    }
    const char state = stat[nameEnd + 2];
    return state != 'Z' && state != 'X';
}

bool WaitForProcessEnd(ProcessId pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto left = [&deadline] {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(ms.count(), 0));
    };
    if (!IsProcessRunning(pid)) {
        return true;
    }
    // A pidfd becomes readable when the process ends (Linux 5.3 and later).
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        for (;;) {
            pollfd entry{fd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, left());
            if (ready >= 0 || errno != EINTR) {
                break;
            }
        }
        ::close(fd);
        return !IsProcessRunning(pid);
    }
    // Older systems: look again now and then until the time is up.
    while (IsProcessRunning(pid)) {
        if (left() == 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, left())));
    }
    return true;
}

bool KillProcess(ProcessId pid) {
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

std::vector<ProcessId> ListSignallableProcesses() {
    std::vector<ProcessId> ids;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) {
        return ids;
    }
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || value <= 0 || value > INT_MAX) {
            continue;
        }
        const auto pid = static_cast<ProcessId>(value);
        // Signal 0 checks the permission without sending anything.
        if (::kill(pid, 0) == 0) {
            ids.push_back(pid);
        }
    }
    ::closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::string ProcessExecutablePath(ProcessId pid) {
    std::array<char, PATH_MAX> buffer{};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    // A replaced executable reads as "<path> (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    return path;
}

std::string ProcessExecutableName(ProcessId pid) {
    return LastPathComponent(ProcessExecutablePath(pid));
}

} // namespace morvel::platform
