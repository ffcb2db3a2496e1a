// Shared test helpers: a private sandbox folder, waiting for a condition, scoped environment variables and
// small file helpers. Add helpers for other shared resources as their own files beside this one.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace morvel::test {

// A fresh folder under the temporary folder, removed with everything in it when the object goes away.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Polls `predicate` every few milliseconds until it holds or `timeout` passes; returns its last value.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

// Sets (or, with nullopt, unsets) an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Sets the process umask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// One gzip stream (RFC 1952) of `text`, as a package's seed is served.
std::string Gzip(const std::string& text);

// A loopback TCP port nobody listens on right now (the system's pick), for an engine or a scripted peer.
int FreeLoopbackPort();

// Directory of the built helper programs (the local mirror and friends).
std::filesystem::path toolsDir();

} // namespace morvel::test
