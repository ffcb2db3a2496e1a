// The local package mirror (tools/mirror, program morvel-mirror) as a child process of a test.
//
// generatePackage() writes a deterministic package into a folder; MirrorProcess::start() serves that folder on a
// free loopback port and returns once the mirror answers HTTP. The destructor stops the mirror (SIGTERM, then
// SIGKILL if it lingers) and reaps it, so no mirror outlives its test. Use from the test's thread only.
// Failures are returned as false; output() then holds what the mirror printed.
//
// Files the mirror keeps under its root folder: manifest.txt (the package in download order, installer last),
// package/<name> (the files), requests.log (the logged requests), mirror.port and mirror.out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace morvel::test {

// The built mirror program (under toolsDir()).
std::filesystem::path mirrorProgram();

// Runs "morvel-mirror generate --root root --size size --files files" plus `extraArgs` (for example
// {"--subdir", ""}). Returns false on failure, with the program's output in `output` when given.
bool generatePackage(const std::filesystem::path& root, std::uint64_t size, unsigned files,
                     const std::vector<std::string>& extraArgs = {}, std::string* output = nullptr);

struct MirrorFile {
    std::string name; // relative to the package base URL and to the download folder
    std::uint64_t size = 0;
};

class MirrorProcess {
public:
    MirrorProcess() = default;
    ~MirrorProcess();
    MirrorProcess(const MirrorProcess&) = delete;
    MirrorProcess& operator=(const MirrorProcess&) = delete;

    // Serves `root` (generated beforehand) with the given extra options ("--rate", "1M", "--missing", ...).
    bool start(const std::filesystem::path& root, const std::vector<std::string>& extraArgs = {});
    // Stops and reaps the mirror; safe to call more than once.
    void stop();
    bool running() const;

    int port() const { return port_; }
    // The second port asked for with "--report-port", or -1.
    int reportPort() const { return reportPort_; }
    std::string baseUrl() const;        // "http://127.0.0.1:PORT"
    std::string packageListUrl() const; // baseUrl() + "/qd_setup.exe.data"
    std::string packageBaseUrl() const; // the base URL the package list announces: baseUrl() + "/package"
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path packageDir() const { return root_ / "package"; }
    std::filesystem::path logPath() const { return root_ / "requests.log"; }
    // The logged request lines so far, each "GET /path?query".
    std::vector<std::string> logLines() const;
    // The manifest: every package file in download order.
    std::vector<MirrorFile> files() const;
    // What the mirror printed on its standard output and error.
    std::string output() const;

private:
    bool answers() const;

    std::filesystem::path root_;
    int pid_ = -1;
    mutable bool reaped_ = true;
    int port_ = 0;
    int reportPort_ = -1;
};

} // namespace morvel::test
