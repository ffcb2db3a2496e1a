// The proxy setting on Linux: the environment, else the GNOME desktop's through gsettings.
#include "platform/proxy.h"

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace morvel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The whole listing is a few hundred bytes; anything far longer is not gsettings speaking.
constexpr std::size_t kListingLimit = std::size_t{64} * 1024;
constexpr int kReapWaitMs = 1000;

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// gsettings without a session bus reads nothing of the user's desktop.
bool HasSessionBus() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat status {};
    return runtime != nullptr && *runtime == '/' && ::stat((std::string(runtime) + "/bus").c_str(), &status) == 0 &&
           S_ISSOCK(status.st_mode);
}

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Runs `argv` (found on PATH) with its output on a pipe and its input and errors on /dev/null, and collects what
// it prints until it closes its output or kDesktopProxyReadLimit has passed; a program still running then is
// ended, with `late` set. False when it could not be started or was late.
bool RunForOutput(const std::vector<std::string>& argv, std::string& output, bool& late) {
    late = false;
    PipeHandle readEnd = kInvalidPipe;
    PipeHandle writeEnd = kInvalidPipe;
    int error = 0;
    if (!CreatePipe(readEnd, writeEnd, error)) {
        return false;
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ProcessId pid = 0;
    const bool spawned = null >= 0 && SpawnProcess(argv, null, writeEnd, null, pid, error);
    // Only the child's copy may keep the pipe open, so that its end is the end of the output.
    ClosePipe(writeEnd);
    if (null >= 0) {
        ::close(null);
    }
    if (!spawned) {
        ClosePipe(readEnd);
        return false;
    }
    const auto deadline = Clock::now() + kDesktopProxyReadLimit;
    char buffer[4096];
    while (output.size() <= kListingLimit) {
        pollfd entry{readEnd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(got));
    }
    ClosePipe(readEnd);
    if (!WaitForProcessEnd(pid, RemainingMs(deadline))) {
        KillProcess(pid);
        WaitForProcessEnd(pid, kReapWaitMs);
        output.clear();
        late = true;
        return false;
    }
    return true;
}

} // namespace

ProxySettings ReadSystemProxySettings() {
    if (EnvironmentNamesProxy(Variable)) {
        return EnvironmentProxySettings(Variable);
    }
    if (!HasSessionBus()) {
        return {};
    }
    std::string listing;
    bool late = false;
    if (!RunForOutput({"gsettings", "list-recursively", "org.gnome.system.proxy"}, listing, late)) {
        ProxySettings none;
        if (late) {
            none.notes.emplace_back("the desktop's proxy setting could not be read in time");
        }
        return none;
    }
    return GnomeProxySettings(listing);
}

} // namespace morvel::platform
