// The local package mirror (tools/mirror, program morvel-mirror) as a child process of a test.
//
// generatePackage() writes a deterministic package into a folder; MirrorProcess::start() serves that folder on a
// free loopback port and returns once the mirror answers HTTP, with an unsigned package list; startSigned() does the
// same with the list signed by the object's own key pair (publicKeyHex()). The destructor stops the mirror (SIGTERM,
// then SIGKILL if it lingers) and reaps it, so no mirror outlives its test. Use from the test's thread only. Failures
// are returned as false; output() then holds what the mirror printed.
//
// Files the mirror keeps under its root folder: manifest.txt (the package in download order, installer last),
// package/<name> (the files), requests.log (the logged requests), mirror.port and mirror.out. The key pair is made
// with "morvel-mirror keygen" in a private temporary folder that exists only while startSigned() runs (the mirror
// reads the secret key before it answers), so nothing of it is left in the root or the temporary folder.
#pragma once

#include "support/child_process.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace morvel::test {

// The built mirror program (under toolsDir()).
std::filesystem::path mirrorProgram();

// Runs "morvel-mirror generate --root root --size size --files files" plus `extraArgs` (for example
// {"--subdir", ""}). Returns false on failure, with the program's output in `output` when given.
bool generatePackage(const std::filesystem::path& root, std::uint64_t size, unsigned files,
                     const std::vector<std::string>& extraArgs = {}, std::string* output = nullptr);

// Runs "morvel-mirror" with `args` ({"verify", "--root", ...}) to its end and returns its exit status (-1 when it
// did not start or was killed), with what it printed in `output` when given.
int runMirrorCommand(const std::vector<std::string>& args, std::string* output = nullptr);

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
    // The same, with the package list signed ("--key"). The key pair is made at the object's first signed start
    // and kept for its later ones, so a restarted mirror still matches the public key a program was given.
    bool startSigned(const std::filesystem::path& root, const std::vector<std::string>& extraArgs = {});
    // The IPv4 address the next starts listen on and the package list names (default 127.0.0.1).
    void setAddress(std::string address) { address_ = std::move(address); }
    // Stops and reaps the mirror; safe to call more than once.
    void stop();
    bool running() const;

    int port() const { return port_; }
    // The second port asked for with "--report-port", or -1.
    int reportPort() const { return reportPort_; }
    std::string baseUrl() const;        // "http://127.0.0.1:PORT" (or the address set)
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
    // The public key of the signed starts as 64 hex digits (for MORVEL_PACKAGE_PUBLIC_KEY); empty before the
    // first startSigned().
    const std::string& publicKeyHex() const { return publicKeyHex_; }

private:
    bool answers() const;

    std::filesystem::path root_;
    std::string address_ = "127.0.0.1";
    ChildProcess process_;
    int port_ = 0;
    int reportPort_ = -1;
    std::string publicKeyHex_;
    std::string secretKeyText_; // the secret key file's text, kept only in memory between signed starts
};

} // namespace morvel::test
