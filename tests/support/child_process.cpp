#include "support/child_process.h"

#include "platform/process.h"
#include "support/fixtures.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace morvel::test {

std::filesystem::path FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(std::string(path != nullptr ? path : "") + ":/usr/sbin:/usr/bin:/sbin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

int SpawnLogged(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int pid = -1;
    int errorCode = 0;
    if (in < 0 || out < 0 || !platform::SpawnProcess(argv, in, out, out, pid, errorCode)) {
        pid = -1;
    }
    for (const int fd : {in, out}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return pid;
}

int RunToEnd(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
    const int pid = SpawnLogged(argv, outputFile);
    int status = -1;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
    stop();
    pid_ = SpawnLogged(argv, outputFile);
    reaped_ = pid_ <= 0;
    return pid_ > 0;
}

bool ChildProcess::running() const {
    if (pid_ <= 0 || reaped_) {
        return false;
    }
    const int r = ::waitpid(pid_, nullptr, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        reaped_ = true;
    }
    return !reaped_;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (running()) {
        ::kill(pid_, SIGTERM);
        if (!waitFor([&] { return !running(); }, grace)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_ = -1;
    reaped_ = true;
}

} // namespace morvel::test
