// POSIX processes: posix_spawn with explicit descriptors, /proc for listing, SIGKILL for termination.
#include "platform/process.h"

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace morvel::platform {

void IgnoreBrokenPipeSignal() {
    std::signal(SIGPIPE, SIG_IGN);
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
    const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(statPath.c_str(), "re");
    if (file == nullptr) {
        return false;
    }
    char state = 0;
    int ignoredPid = 0;
    const int fields = std::fscanf(file, "%d %*s %c", &ignoredPid, &state);
    std::fclose(file);
    return fields == 2 && state != 'Z' && state != 'X';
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
