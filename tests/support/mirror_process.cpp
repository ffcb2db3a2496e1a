/*
 * Generates test packages and runs the local mirror program as a child process that serves them. A
 * signed start obtains a key pair, writes the secret half to a short-lived file and goes on to the
 * plain start, which launches the child, learns its ports from a file the child writes and probes
 * it until it answers. The URLs are built from the port found there, so they are meaningful only
 * after a start has succeeded. The request log, the manifest and the child's output are read from
 * disk at each call, under the root given to the latest start.
 */
#include "support/mirror_process.h"

#include "platform/process.h"
#include "support/child_process.h"
#include "support/fixtures.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvel::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kStopTimeout = std::chrono::seconds(10);

// A fresh folder (mode 0700) under the temporary folder, removed with what it holds when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp replaces the six X in place, so the string must be writable and holds the real
        // name afterwards. On failure path_ stays empty, which is what ok() tests.
        std::string pattern = (std::filesystem::temp_directory_path() / "morvel-mirror-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TemporaryFolder() {
        std::error_code ec;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ec);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A key file's text: `digits` lower-case hex digits and a line feed.
bool IsKeyText(const std::string& text, std::size_t digits) {
    // The first character that is not a hex digit must be the final line feed. For 64 digits the
    // size is 65 and that position is 64; an upper-case digit or a second line would be found
    // earlier and fail.
    return text.size() == digits + 1 && text.back() == '\n' && text.find_first_not_of("0123456789abcdef") == digits;
}

// Appending creates the file if needed and keeps what an earlier run wrote there.
void AppendFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::app) << text;
}

} // namespace

std::filesystem::path mirrorProgram() {
    return toolsDir() / "mirror" / "morvel-mirror";
}

bool generatePackage(const std::filesystem::path& root, std::uint64_t size, unsigned files,
                     const std::vector<std::string>& extraArgs, std::string* output) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    const auto outputFile = root / "generate.out";
    // Output left by an earlier generation must not pass for this run's if the program does not
    // start.
    std::filesystem::remove(outputFile, ec);
    std::vector<std::string> argv{
        mirrorProgram().string(), "generate", "--root", root.string(), "--size", std::to_string(size), "--files",
        std::to_string(files)};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    const int status = RunToEnd(argv, outputFile);
    const bool ok = status == 0;
    if (output != nullptr) {
        *output = readFile(outputFile);
        // A negative status with no program on disk would leave little to read, so the path that
        // was tried is added to the text.
        if (status < 0 && !std::filesystem::exists(mirrorProgram())) {
            *output += "cannot start " + mirrorProgram().string();
        }
    }
    return ok;
}

// Returns the command's exit status as RunToEnd gives it, or -1 when no temporary folder could be
// made. The output is copied out before returning because the folder is removed with the local
// object.
int runMirrorCommand(const std::vector<std::string>& args, std::string* output) {
    const TemporaryFolder folder;
    if (!folder.ok()) {
        if (output != nullptr) {
            *output = "cannot make a temporary folder";
        }
        return -1;
    }
    std::vector<std::string> argv{mirrorProgram().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const int status = RunToEnd(argv, folder / "command.out");
    if (output != nullptr) {
        *output = readFile(folder / "command.out");
    }
    return status;
}

MirrorProcess::~MirrorProcess() {
    stop();
}

bool MirrorProcess::start(const std::filesystem::path& root, const std::vector<std::string>& extraArgs) {
    // An earlier child is stopped before root_ and the ports are overwritten, so one object runs
    // at most one mirror.
    stop();
    root_ = root;
    port_ = 0;
    reportPort_ = -1;
    const auto portFile = root_ / "mirror.port";
    std::error_code ec;
    // A port file from an earlier run would be read at once as this run's, and the probe would go
    // to the wrong port.
    std::filesystem::remove(portFile, ec);
    std::vector<std::string> argv{
        mirrorProgram().string(), "serve", "--root",           root_.string(), "--port", "0", "--port-file",
        portFile.string(),        "--log", logPath().string(), "--address",    address_};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    if (!process_.start(argv, root_ / "mirror.out")) {
        return false;
    }
    // The port file appears once every port is bound; the first answered request shows the server loop runs.
    const bool up = waitFor(
        [&] {
            // A child that has ended will never answer, so the wait stops early instead of using
            // the full 30 seconds. That makes `up` true for a dead child too, which is why
            // running() is asked again after the wait.
            if (!running()) {
                return true;
            }
            if (port_ == 0) {
                // The file holds the serving port and perhaps a second one: "8080 9090" sets both,
                // while "8080" alone leaves reportPort_ at -1. As long as no port can be read,
                // port_ stays 0 and the next poll tries again; once it is set, the file is not
                // read any more.
                std::ifstream in(portFile);
                in >> port_;
                if (!in) {
                    port_ = 0;
                } else if (!(in >> reportPort_)) {
                    reportPort_ = -1;
                }
            }
            return port_ > 0 && answers();
        },
        kStartTimeout);
    if (!up || !running()) {
        stop();
        return false;
    }
    return true;
}

bool MirrorProcess::startSigned(const std::filesystem::path& root, const std::vector<std::string>& extraArgs) {
    stop();
    // The key files live until this function returns. By then start() has seen the mirror answer
    // or has given up, so the secret key does not stay on disk while the mirror serves.
    const TemporaryFolder keys;
    const auto secretKey = keys / "secret.key";
    const auto publicKey = keys / "public.key";
    // What goes wrong before the mirror runs is told in its output file, where output() looks.
    const auto outputFile = root / "mirror.out";
    root_ = root;
    if (!keys.ok()) {
        AppendFile(outputFile, "cannot make a temporary folder for the key pair\n");
        return false;
    }
    // The pair is made once per object and kept in memory. A restart signs with the same key, so a
    // public half handed out earlier still fits.
    if (secretKeyText_.empty()) {
        if (RunToEnd({mirrorProgram().string(), "keygen", "--secret-key", secretKey.string(), "--public-key",
                      publicKey.string()},
                     keys / "keygen.out") != 0) {
            AppendFile(outputFile, "morvel-mirror keygen failed: " + readFile(keys / "keygen.out"));
            return false;
        }
        const std::string publicText = readFile(publicKey);
        const std::string secretText = readFile(secretKey);
        // Both texts are checked before either is stored. After a failure secretKeyText_ is still
        // empty, and the next call runs keygen again.
        if (!IsKeyText(publicText, 64) || !IsKeyText(secretText, 128)) {
            AppendFile(outputFile, "morvel-mirror keygen wrote no key pair\n");
            return false;
        }
        // The public half loses its line feed because it is used as a bare value; the secret half
        // keeps it, so the file written on a restart equals the one keygen made.
        publicKeyHex_ = publicText.substr(0, 64);
        secretKeyText_ = secretText;
    } else {
        writeFile(secretKey, secretKeyText_); // private by its folder's mode
    }
    std::vector<std::string> args = extraArgs;
    args.insert(args.end(), {"--key", secretKey.string()});
    return start(root, args);
}

// Also runs before each start, after a failed one and from the destructor, so it is often called
// with no child running.
void MirrorProcess::stop() {
    process_.stop(kStopTimeout);
}

bool MirrorProcess::running() const {
    return process_.running();
}

std::string MirrorProcess::baseUrl() const {
    return "http://" + address_ + ":" + std::to_string(port_);
}

std::string MirrorProcess::packageListUrl() const {
    return baseUrl() + "/qd_setup.exe.data";
}

std::string MirrorProcess::packageBaseUrl() const {
    return baseUrl() + "/package";
}

// Reads the file afresh, so a call made while the mirror runs returns what has reached the file by
// then. A missing log gives an empty list.
std::vector<std::string> MirrorProcess::logLines() const {
    std::vector<std::string> lines;
    std::ifstream in(logPath());
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<MirrorFile> MirrorProcess::files() const {
    std::vector<MirrorFile> list;
    std::ifstream in(root_ / "manifest.txt");
    for (std::string line; std::getline(in, line);) {
        // Only the first space separates, so names may contain spaces: "1048576 part one.bin"
        // gives the size 1048576 and the name "part one.bin". Lines without a space are skipped,
        // and a first word that is not a number makes stoull throw.
        const auto space = line.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        list.push_back({line.substr(space + 1), std::stoull(line.substr(0, space))});
    }
    return list;
}

std::string MirrorProcess::output() const {
    return readFile(root_ / "mirror.out");
}

// One complete probe on its own connection; failures simply give false, and the caller polls
// again.
bool MirrorProcess::answers() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Two seconds for each blocking send or receive, so a server that accepts but stays silent
    // cannot hold up the polling loop.
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, address_.c_str(), &address.sin_addr);
    // The alternative-downloads page is not logged, so probing leaves the request log untouched.
    const std::string request = "GET /download/ HTTP/1.1\r\nHost: " + address_ + "\r\nConnection: close\r\n\r\n";
    std::string reply;
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise SIGPIPE
    // could end the test process.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[256];
        ssize_t n = 0;
        // "HTTP/1.1 200" is 12 characters long and may arrive in pieces, so reading goes on until
        // that many are there. A closed connection, a timeout or an error ends it sooner, and the
        // short reply then fails the prefix test.
        while (reply.size() < 12 && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return reply.rfind("HTTP/1.1 200", 0) == 0;
}

} // namespace morvel::test
