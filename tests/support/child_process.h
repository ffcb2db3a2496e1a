// Helper programs the tests start (the mirror, nginx, tinyproxy, openssl): found on PATH or in the system folders,
// started with standard input from /dev/null and both outputs appended to a file, and stopped without ever
// signalling an id that has been reaped (it may already be another process's). Linux only.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace morvel::test {

// `name` in PATH or in the system folders a user's PATH may lack; empty when there is none.
std::filesystem::path FindProgram(const std::string& name);

// Starts `argv` with standard input from /dev/null and both outputs appended to `outputFile`; its id, or -1.
int SpawnLogged(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);

// Runs `argv` to its end (as SpawnLogged); its exit status, or -1 when it did not start or did not exit by itself.
int RunToEnd(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);

// One started helper program, stopped with the object.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `argv` (as SpawnLogged), stopping the one before; false when it could not be started.
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);
    // True while the child has not ended; reaps it once it has.
    bool running() const;
    // SIGTERM, then SIGKILL after `grace`; waits for the end. Harmless when nothing runs.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    mutable bool reaped_ = true;
};

} // namespace morvel::test
