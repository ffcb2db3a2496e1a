// POSIX folders: XDG base directories and /proc/self/exe.
#include "platform/paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include <array>

namespace morvel::platform {
namespace {

// Works out the user's folders from environment variables, with the password database as fallback
// for the home folder and /tmp for temporary files, and reads the program's own path from /proc.
// Nothing is cached, so each call sees the current environment. An unset variable and an empty one
// are treated alike, and a path that cannot be found is returned as an empty string.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Adds a slash only where none ends the path: "/tmp" becomes "/tmp/", and "/tmp/" stays.
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

std::string HomeDirectory() {
    std::string home = Env("HOME");
    if (!home.empty()) {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

} // namespace

std::string AppDataDirectory() {
    // XDG asks that relative values be ignored.
    if (std::string config = Env("XDG_CONFIG_HOME"); !config.empty() && config.front() == '/') {
        return config;
    }
    std::string home = HomeDirectory();
    return home.empty() ? std::string() : home + "/.config";
}

std::string TempDirectory() {
    std::string tmp = Env("TMPDIR");
    return WithSlash(tmp.empty() ? std::string("/tmp") : tmp);
}

std::string RuntimeDirectory() {
    if (std::string runtime = Env("XDG_RUNTIME_DIR"); !runtime.empty() && runtime.front() == '/') {
        return WithSlash(runtime);
    }
    return TempDirectory();
}

std::string ExecutablePath() {
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return {};
    }
    // readlink writes no terminating zero, so the returned length sets the end.
    return {buffer.data(), static_cast<std::size_t>(length)};
}

} // namespace morvel::platform
