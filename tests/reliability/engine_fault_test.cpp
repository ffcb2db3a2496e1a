// Faults of the engine: it dies in the middle of a download, or another program holds its port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sstream>
#include <thread>

#include "app/string_table.h"
#include "engine/engine_process.h"
#include "engine/engine_rpc.h"
#include "engine/websocket/easywsclient.h"
#include "platform/process.h"
#include "support/controller_world.h"

namespace morvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using EngineFaults = ControllerWorld;

// The headless program with the real 500 ms tick, its output in a file.
class HeadlessProcess {
public:
    ~HeadlessProcess() {
        if (pid_ > 0 && !exited()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool start(const std::vector<std::string>& args, const fs::path& output) {
        output_ = output;
        std::vector<std::string> argv{(toolsDir() / "headless" / "morvel-headless").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--engine-port", std::to_string(port)});
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int error = 0;
        const bool ok = in >= 0 && out >= 0 && platform::SpawnProcess(argv, in, out, out, pid_, error);
        ::close(in);
        ::close(out);
        return ok;
    }

    bool exited() {
        if (status_ < 0 && pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return status_ >= 0;
    }

    // Ends the program the hard way, as a crash or the task manager would.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        status_ = 128 + SIGKILL;
    }

    int exitStatus() const { return status_; }
    // The port its engine listens on: a free one of its own.
    const int port = FreeLoopbackPort();
    std::string output() const { return readFile(output_); }

private:
    int pid_ = -1;
    int status_ = -1;
    fs::path output_;
};

// The user's view of the acceptance case: the headless program downloads with the real tick, the engine is
// killed, and the program shows "下载时发生错误，请尝试重启下载器，并更换下载目录解决！" and ends, rather than
// showing the last figures forever.
TEST_F(EngineFaults, KilledEngineEndsTheHeadlessProgramWithTheFatalMessage) {
    startMirror(8 * kMiB, 4, {"--rate", "1000000"});
    const Snapshot before = snapshot();
    HeadlessProcess program;
    ASSERT_TRUE(program.start({"--folder", downloads, "--assume-free-gb", "100", "--timeout", "120"},
                              sandbox / "work" / "headless.out"));
    // Well into the package files: a speed line is shown.
    ASSERT_TRUE(
        waitFor([&] { return program.output().find("剩余时间") != std::string::npos || program.exited(); }, 60s))
        << program.output();
    ASSERT_FALSE(program.exited()) << program.output();
    const std::vector<int> engines = ourEngineProcesses();
    ASSERT_EQ(engines.size(), 1U);
    ASSERT_EQ(::kill(engines[0], SIGKILL), 0);

    ASSERT_TRUE(waitFor([&] { return program.exited(); }, 30s)) << program.output();
    const std::string output = program.output();
    EXPECT_EQ(program.exitStatus(), 0) << output;
    const auto fatal = output.find(std::string("box: 提示|") + kFatalEngineText + "\n");
    ASSERT_NE(fatal, std::string::npos) << output;
    EXPECT_NE(output.find("end: 0\n", fatal), std::string::npos) << output;
    EXPECT_EQ(output.find("box: 取消确认|"), std::string::npos) << output;
    expectNoEngineLeft();
    expectOnlyProgramFilesAdded(before);
}

// A listener on the engine's port that records whatever reaches it.
class PortSquatter {
public:
    ~PortSquatter() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    // False when the port cannot be had (another engine holds it right now).
    bool listen(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        thread_ = std::thread([this] { serve(); });
        return true;
    }

    std::size_t bytesReceived() const { return bytes_; }

private:
    void serve() {
        std::vector<int> clients;
        while (!stop_) {
            std::vector<pollfd> fds{{fd_, POLLIN, 0}};
            for (const int client : clients) {
                fds.push_back({client, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0) {
                continue;
            }
            if ((fds[0].revents & POLLIN) != 0) {
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    clients.push_back(client);
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                    char buffer[4096];
                    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                    if (n > 0) {
                        bytes_ += static_cast<std::size_t>(n);
                    }
                }
            }
        }
        for (const int client : clients) {
            ::close(client);
        }
    }

    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> bytes_{0};
};

// Another program holds the engine's port: the start moves the engine to a free port instead of failing, the
// download completes there, nothing (and so no secret) reaches that program, and the window closes normally.
TEST_F(EngineFaults, PortHeldByAnotherProgramMovesTheEngineAndTheDownloadCompletes) {
    startMirror(kMiB, 1);
    const Snapshot before = snapshot();
    // Listening before the controller exists, so its thread is counted in the threads the test began with.
    PortSquatter squatter;
    const int port = FreeLoopbackPort();
    ASSERT_TRUE(squatter.listen(port));
    initWithDownloadFolder();
    controller->Engine().SetAddress(EngineAddress{kEngineRpcHost, port});
    pressStart();
    EXPECT_TRUE(host->messages.empty()) << host->messages[0].text;
    EXPECT_NE(controller->Engine().Address().port, port);
    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall; }, 120s))
        << host->statusText;
    EXPECT_EQ(host->messages.back().text, kCompleteText);
    expectFilesIdentical();

    closeAnsweringYes();
    EXPECT_EQ(host->exitCode, 0);
    EXPECT_EQ(squatter.bytesReceived(), 0U);
    expectNoEngineLeft();
    expectOnlyProgramFilesAdded(before);
}

// --- ownership of the engine ----------------------------------------------------------------------------------

// One JSON-RPC call over a connection of the test's own, sent as a web page in the user's browser would (with a
// foreign Origin). The whole reply, or null when none came.
Json CallEngine(const EngineAddress& address, const std::string& secret, const std::string& method) {
    auto ws = easywsclient::WebSocket::openUrl(EngineRpcUrl(address), "http://attacker.example");
    if (!ws) {
        return {};
    }
    ws->sendText(Json{{"id", "t"}, {"jsonrpc", "2.0"}, {"method", method}, {"params", {"token:" + secret}}}.dump());
    Json reply;
    waitFor(
        [&] {
            ws->poll(10);
            // The engine also sends its notifications to every connection: only the answer counts.
            ws->dispatch([&](const std::string& message) {
                Json parsed = Json::parse(message, nullptr, false);
                if (parsed.is_object() && parsed.value("id", "") == "t") {
                    reply = std::move(parsed);
                }
            });
            return !reply.is_null() || ws->readyState() == easywsclient::WebSocket::Closed;
        },
        10s);
    return reply;
}

// The secret of the configuration our engine runs with: line 41 of it.
std::string ConfiguredSecret(const fs::path& config) {
    std::istringstream lines(readFile(config));
    std::string line;
    for (int i = 0; i < 41 && std::getline(lines, line); ++i) {
    }
    const std::string key = "rpc-secret=";
    return line.starts_with(key) ? line.substr(key.size(), line.find('\r') - key.size()) : std::string();
}

// Another process (or a page in the browser) cannot drive the engine with the secret the program once shipped,
// nor read the configuration; every launch has its own secret; files planted at the names the program once
// used in the shared temporary folder (a FIFO, another user's file) neither block nor feed a start.
TEST_F(EngineFaults, NobodyElseCanDriveTheEngineAndEveryLaunchHasItsOwnSecret) {
    const fs::path tmp = sandbox / "tmp";
    ASSERT_EQ(::mkfifo((tmp / "morvel.conf").c_str(), 0666), 0);
    writeFile(tmp / "kestrune-morvel.exe", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chown((tmp / "kestrune-morvel.exe").c_str(), 65534, 65534), 0);
    setEnv("XDG_RUNTIME_DIR", "");
    startMirror(8 * kMiB, 2, {"--rate", "2000000"});

    std::vector<std::string> secrets;
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch + 1));
        initWithDownloadFolder();
        pressStart();
        ASSERT_TRUE(host->messages.empty()) << host->messages[0].text;
        ASSERT_TRUE(tickUntil([&] { return controller->Status().P2PState == kStageDownloading; }, 60s));
        const fs::path folder = controller->Engine().LaunchFolder();
        ASSERT_EQ(folder.parent_path(), tmp);
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        const fs::path config = folder / LoadResourceString(IDS_ENGINE_CONFIG_NAME);
        EXPECT_EQ(fs::status(config).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        const std::string secret = ConfiguredSecret(config);
        EXPECT_GE(secret.size(), 32U);
        EXPECT_EQ(secret, controller->Engine().Secret());
        secrets.push_back(secret);

        for (const std::string& stranger : {std::string("QMRTZ"), std::string()}) {
            // Refused with an error or not answered at all; never a result.
            const Json refused = CallEngine(controller->Engine().Address(), stranger, "aria2.getGlobalStat");
            EXPECT_FALSE(refused.is_object() && refused.contains("result")) << refused.dump();
        }
        EXPECT_TRUE(CallEngine(controller->Engine().Address(), secret, "aria2.getGlobalStat")
                        .contains("result")); // the probe itself works
        closeAnsweringYes();
        EXPECT_FALSE(fs::exists(folder)); // the configuration with its secret went with the engine
        expectNoEngineLeft();
    }
    EXPECT_NE(secrets[0], secrets[1]);
}

// A copy started beside a running one (the autostart copy and an interactive one): the second finds the port
// taken and runs its engine on a free one to the end of its own download, and the first copy's download goes on to
// its end untouched.
TEST_F(EngineFaults, ASecondCopyTakesAnotherPortAndBothComplete) {
    startMirror(12 * kMiB, 3, {"--rate", "3000000"});
    HeadlessProcess first;
    ASSERT_TRUE(first.start({"--folder", downloads, "--assume-free-gb", "100", "--timeout", "120"},
                            sandbox / "work" / "first.out"));
    ASSERT_TRUE(waitFor([&] { return first.output().find("剩余时间") != std::string::npos || first.exited(); }, 60s))
        << first.output();

    const std::string second = (sandbox / "second").string();
    fs::create_directories(second);
    makeController(false);
    // The copies start from the one engine port.
    controller->Engine().SetAddress(EngineAddress{kEngineRpcHost, first.port});
    controller->OnInitDialog();
    host->SetFolderEditText(second);
    pressStart();
    EXPECT_TRUE(host->messages.empty()) << host->messages[0].text;
    EXPECT_NE(controller->Engine().Address().port, first.port);
    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall; }, 120s))
        << host->statusText;
    EXPECT_EQ(host->messages.back().text, kCompleteText);
    closeAnsweringYes();

    ASSERT_TRUE(waitFor([&] { return first.exited(); }, 120s)) << first.output();
    EXPECT_NE(first.output().find(kCompleteText), std::string::npos) << first.output();
    EXPECT_EQ(first.output().find(kFatalEngineText), std::string::npos) << first.output();
    expectFilesIdentical();
    expectNoEngineLeft();
}

// The program killed in the middle of a download and started again at once: the engine it left is stopped, the
// new start resumes the files on disk and completes.
TEST_F(EngineFaults, StartingAgainRightAfterTheProgramWasKilledResumesAndCompletes) {
    startMirror(12 * kMiB, 3, {"--rate", "3000000"});
    HeadlessProcess killed;
    ASSERT_TRUE(killed.start({"--folder", downloads, "--assume-free-gb", "100", "--timeout", "120"},
                             sandbox / "work" / "killed.out"));
    ASSERT_TRUE(waitFor([&] { return killed.output().find("剩余时间") != std::string::npos || killed.exited(); }, 60s))
        << killed.output();
    ASSERT_FALSE(killed.exited());
    killed.kill();
    ASSERT_EQ(ourEngineProcesses().size(), 1U); // its engine is still running

    initWithDownloadFolder();
    pressStart();
    EXPECT_TRUE(host->messages.empty()) << host->messages[0].text;
    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall; }, 120s))
        << host->statusText;
    EXPECT_EQ(host->messages.back().text, kCompleteText);
    expectFilesIdentical();
    closeAnsweringYes();
    expectNoEngineLeft();
    // The killed copy's launch folder is gone too.
    for (const auto& entry : fs::directory_iterator(sandbox / "runtime")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("morvel-engine-")) << entry.path();
    }
}

} // namespace
} // namespace morvel::test
