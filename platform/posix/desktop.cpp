// Desktop hand-offs on Linux: xdg-open for opening, XDG autostart entries for starting at logon.
#include "platform/desktop.h"

#include "platform/files.h"
#include "platform/paths.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration)

namespace morvel::platform {
namespace {

// xdg-open normally hands over and returns at once; some openers keep running in the foreground. Wait this
// long for its verdict, then take a still-running opener as started and reap it later.
constexpr auto kOpenerVerdictWait = std::chrono::seconds(5);
// A new autostart entry is an ordinary user file, as desktop entries are (0666 less the umask).
constexpr unsigned kAutostartEntryMode = 0666;

std::mutex gPendingMutex;
std::vector<pid_t> gPendingOpeners;

void ReapFinishedOpeners() {
    std::lock_guard lock(gPendingMutex);
    std::erase_if(gPendingOpeners, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

// Quotes one Exec argument per the Desktop Entry rules, then escapes it as a desktop-file string value.
std::string QuoteExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '%') {
            escaped += "%%";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

bool OpenWithDesktop(const std::string& target, const std::string& workingDir) {
    ReapFinishedOpeners();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    }
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull >= 0) {
        posix_spawn_file_actions_adddup2(&actions, devNull, STDIN_FILENO);
    }
    std::string program = "xdg-open";
    std::vector<char*> args{program.data(), const_cast<char*>(target.c_str()), nullptr}; // NOLINT
    pid_t pid = 0;
    const int result = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (devNull >= 0) {
        ::close(devNull);
    }
    if (result != 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kOpenerVerdictWait;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (done < 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(gPendingMutex);
    gPendingOpeners.push_back(pid);
    return true;
}

std::string AutostartEntryPath(const std::string& name) {
    const std::string config = AppDataDirectory();
    if (config.empty()) {
        return {};
    }
    return config + "/autostart/" + name + ".desktop";
}

bool WriteAutostartEntry(const std::string& name, const std::string& program, const std::string& argument) {
    const std::string path = AutostartEntryPath(name);
    // A line break would end the Exec line early and turn the rest of the path into entries of its own.
    if (path.empty() || program.empty() || program.find_first_of("\r\n") != std::string::npos) {
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) {
        return false;
    }
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=" +
                             name + "\nExec=" + QuoteExecArgument(program) + " " + argument +
                             "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return ReplaceFileAtomically(path, text, kAutostartEntryMode) == ReplaceFileResult::Replaced;
}

bool RemoveAutostartEntry(const std::string& name) {
    const std::string path = AutostartEntryPath(name);
    if (path.empty()) {
        return false;
    }
    return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace morvel::platform
