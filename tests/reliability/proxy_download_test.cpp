// Downloads through a real proxy. The test's thread, and so every program and thread it starts, moves into a network
// namespace of its own, where the mirror listens on a second address (10.77.0.1: loopback never goes through a
// proxy) and a firewall rule (nftables) refuses every connection to the mirror's port but the proxy's: tinyproxy,
// running as the user nobody and asking for a user name and password made for the run. The engine's download, the
// plan request and the reports then can only arrive through it; with no_proxy naming the mirror, the proxy stopped
// and the rule gone, the same package arrives directly. Needs root (for the namespace and the firewall), like the
// other namespace tests.
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>

#include "app/program_proxy.h"
#include "log/diagnostic_log.h"
#include "platform/process.h"
#include "reporting/http_client.h"
#include "reporting/request_log.h"
#include "support/child_process.h"
#include "support/controller_world.h"

namespace morvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kMirrorAddress = "10.77.0.1";
// The proxy's user (Debian's nobody): the one user the firewall lets through to the mirror.
constexpr const char* kProxyUser = "nobody";
constexpr const char* kProxyGroup = "nogroup";
constexpr int kProxyUid = 65534;
constexpr const char* kFirewallTable = "morvel_proxy_test";

// Runs `argv` to its end; what it printed is in the failure.
::testing::AssertionResult RunToSuccess(const std::vector<std::string>& argv, const fs::path& outputFile) {
    if (RunToEnd(argv, outputFile) == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << argv[0] << " " << (argv.size() > 1 ? argv[1] : "")
                                         << " failed: " << readFile(outputFile);
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return connected;
}

// Moves the calling thread into a fresh network namespace with loopback up and a second address on it; whatever
// the thread starts from then on (programs, threads) is born there. The destructor moves the thread back; what
// was started inside stays inside.
class OwnNetwork {
public:
    OwnNetwork() = default;
    ~OwnNetwork() {
        if (previous_ >= 0) {
            static_cast<void>(::setns(previous_, CLONE_NEWNET));
            ::close(previous_);
        }
    }
    OwnNetwork(const OwnNetwork&) = delete;
    OwnNetwork& operator=(const OwnNetwork&) = delete;

    // False with `skip` set when this process may not make one (not root).
    ::testing::AssertionResult enter(const fs::path& work, bool& skip) {
        skip = false;
        const fs::path ip = FindProgram("ip");
        if (ip.empty()) {
            return ::testing::AssertionFailure() << "ip not found: install the Debian package iproute2";
        }
        previous_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (previous_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
            skip = errno == EPERM;
            return ::testing::AssertionFailure() << "cannot make a network namespace: " << std::strerror(errno);
        }
        if (auto up = RunToSuccess({ip.string(), "link", "set", "lo", "up"}, work / "ip.out"); !up) {
            return up;
        }
        return RunToSuccess({ip.string(), "addr", "add", std::string(kMirrorAddress) + "/32", "dev", "lo"},
                            work / "ip.out");
    }

private:
    int previous_ = -1;
};

// tinyproxy on 127.0.0.1:port as the user nobody, with Basic authentication; every request it takes is in its
// log ("Request (file descriptor N): GET http://... HTTP/1.1").
class Proxy {
public:
    Proxy() = default;
    ~Proxy() { stop(); }
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    ::testing::AssertionResult start(const fs::path& program, const fs::path& folder, int port, const std::string& user,
                                     const std::string& password) {
        folder_ = folder;
        fs::create_directories(folder_);
        writeFile(folder_ / "tinyproxy.conf", std::string("User ") + kProxyUser + "\nGroup " + kProxyGroup + "\nPort " +
                                                  std::to_string(port) +
                                                  "\nListen 127.0.0.1\nTimeout 30\nMaxClients 64\n"
                                                  "LogLevel Connect\nDisableViaHeader Yes\nBasicAuth " +
                                                  user + " " + password + "\n");
        if (!proxy_.start({program.string(), "-d", "-c", (folder_ / "tinyproxy.conf").string()},
                          folder_ / "tinyproxy.log")) {
            return ::testing::AssertionFailure() << "cannot start " << program;
        }
        if (!waitFor([&] { return !proxy_.running() || Accepts(port); }, 30s) || !proxy_.running()) {
            stop();
            return ::testing::AssertionFailure() << "tinyproxy did not come up: " << log();
        }
        return ::testing::AssertionSuccess();
    }

    void stop() { proxy_.stop(); }

    int pid() const { return proxy_.pid(); }
    std::string log() const { return folder_.empty() ? std::string() : readFile(folder_ / "tinyproxy.log"); }

private:
    ChildProcess proxy_;
    fs::path folder_;
};

// Whether this process's user namespace has the user `uid`: a namespace that maps only its creator's user (unshare
// --map-root-user) has no nobody for the proxy to become.
bool HasUser(unsigned long uid) {
    std::istringstream map(readFile("/proc/self/uid_map"));
    for (unsigned long inside = 0, outside = 0, count = 0; map >> inside >> outside >> count;) {
        if (uid >= inside && uid - inside < count) {
            return true;
        }
    }
    return false;
}

// The run's own password for the proxy.
std::string MakePassword() {
    std::random_device random;
    std::ostringstream text;
    text << "pw" << std::hex << random() << random();
    return text.str();
}

class ProxyDownload : public ControllerWorld {
protected:
    void SetUp() override {
        ControllerWorld::SetUp();
        work = sandbox / "work";
        if (!HasUser(kProxyUid)) {
            GTEST_SKIP() << "this user namespace has no user " << kProxyUid << " for the proxy to run as";
        }
        bool skip = false;
        if (auto entered = network.enter(work, skip); !entered) {
            if (skip) {
                GTEST_SKIP() << entered.message() << "; the proxy cases need root";
            }
            FAIL() << entered.message();
        }
        tinyproxy = FindProgram("tinyproxy");
        nft = FindProgram("nft");
        // scripts/install-deps.sh installs them: a machine without them is set up wrongly, not exempt.
        ASSERT_FALSE(tinyproxy.empty()) << "tinyproxy not found: install the Debian package tinyproxy-bin";
        ASSERT_FALSE(nft.empty()) << "nft not found: install the Debian package nftables";
        // Only what a test sets counts, not what the machine running it has.
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "ALL_PROXY", "NO_PROXY"}) {
            env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        }
        proxyPort = FreeLoopbackPort();
        password = MakePassword();
        mirror.setAddress(kMirrorAddress);
        ASSERT_NO_FATAL_FAILURE(startMirror(3 * kMiB, 3));
    }

    void TearDown() override {
        ControllerWorld::TearDown();
        if (HasFailure()) {
            std::cout << "--- tinyproxy log:\n" << proxy.log() << "---" << std::endl;
        }
        proxy.stop();
        // Tests after this one in the process start from no proxy, as a process without a program object does.
        SetProgramProxy({});
    }

    std::string proxyUrl(const std::string& secret) const {
        return "http://morvel:" + secret + "@127.0.0.1:" + std::to_string(proxyPort);
    }

    // Every connection to the mirror's port is refused but the proxy user's.
    ::testing::AssertionResult raiseWall() {
        const fs::path rules = work / "wall.nft";
        writeFile(rules, std::string("table inet ") + kFirewallTable +
                             " {\n    chain out {\n        type filter hook output priority 0; policy accept;\n"
                             "        ip daddr " +
                             kMirrorAddress + " tcp dport " + std::to_string(mirror.port()) +
                             " meta skuid != " + std::to_string(kProxyUid) + " reject with tcp reset\n    }\n}\n");
        return RunToSuccess({nft.string(), "-f", rules.string()}, work / "nft.out");
    }

    void runToTheEnd() {
        initWithDownloadFolder();
        pressStart();
        ASSERT_TRUE(tickUntil(
            [&] { return host->exitCode.has_value() || controller->Mode() == ControllerMode::ReadyToInstall; }, 120s))
            << "line " << host->statusText << "; " << ::testing::PrintToString(host->messageTexts());
        ASSERT_EQ(controller->Mode(), ControllerMode::ReadyToInstall) << ::testing::PrintToString(host->messageTexts());
    }

    // The mirror logged a request for `path` (it logs the plan, the statistics and the progress reports).
    bool mirrorLogged(const std::string& path) const {
        const auto lines = mirror.logLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind("GET " + path, 0) == 0; });
    }

    fs::path work;
    OwnNetwork network;
    fs::path tinyproxy;
    fs::path nft;
    Proxy proxy;
    int proxyPort = 0;
    std::string password;
};

// The mirror cannot be reached but through the proxy, which wants the run's user name and password: the engine's
// files, the plan and the reports all pass through it, the files arrive whole, and the password is nowhere in the
// log or on the engine's command line.
TEST_F(ProxyDownload, EverythingPassesThroughTheProxyAndArrivesWhole) {
    ASSERT_TRUE(proxy.start(tinyproxy, work / "proxy", proxyPort, "morvel", password));
    ASSERT_TRUE(raiseWall());
    std::string reply;
    ASSERT_FALSE(HttpGet(mirror.packageListUrl(), reply, nullptr)) << "the wall lets a direct request through";
    setEnv("http_proxy", proxyUrl(password));

    runToTheEnd();
    expectFilesIdentical();
    expectDownloadFolderHoldsOnlyThePackage();

    // The program's own requests, which only the proxy could have carried to the mirror.
    EXPECT_TRUE(waitFor([&] { return mirrorLogged("/dlplan.txt"); }, 30s))
        << ::testing::PrintToString(mirror.logLines());
    EXPECT_TRUE(waitFor([&] { return mirrorLogged("/dlstat?type=22"); }, 30s))
        << ::testing::PrintToString(mirror.logLines());
    EXPECT_TRUE(waitFor([&] { return mirrorLogged("/download/gift/uploadJindu"); }, 30s))
        << ::testing::PrintToString(mirror.logLines());
    // The engine's, named whole in the proxy's log.
    const std::string proxied = proxy.log();
    for (const std::string& path : {std::string("/qd_setup.exe.data"), std::string("/seed.gz")}) {
        EXPECT_NE(proxied.find("GET " + mirror.baseUrl() + path + " HTTP/1.1"), std::string::npos) << path;
    }
    for (const auto& file : mirror.files()) {
        EXPECT_NE(proxied.find("GET " + mirror.packageBaseUrl() + "/" + file.name + " HTTP/1.1"), std::string::npos)
            << file.name;
    }

    const std::string log = diagnosticText();
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxyPort);
    EXPECT_NE(log.find("proxy: http through " + proxyAddress + " with credentials, https direct"), std::string::npos)
        << log;
    EXPECT_NE(log.find("engine proxy options: --http-proxy=http://" + proxyAddress +
                       " --https-proxy= --all-proxy= --no-proxy=localhost,127.0.0.0/8,::1 (credentials over the "
                       "connection)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("request failed"), std::string::npos) << log;
    EXPECT_EQ(log.find(password), std::string::npos);
    const std::string commandLine =
        readFile(fs::path("/proc") / std::to_string(controller->Engine().EngineProcessId()) / "cmdline");
    EXPECT_NE(commandLine.find("--http-proxy=http://" + proxyAddress), std::string::npos) << commandLine;
    EXPECT_EQ(commandLine.find(password), std::string::npos);
}

// no_proxy names the mirror: with the proxy gone and nothing in the way, the package comes directly.
TEST_F(ProxyDownload, NoProxyNamingTheMirrorGoesDirectlyWithTheProxyStopped) {
    setEnv("http_proxy", proxyUrl(password));
    setEnv("no_proxy", std::string("example.invalid,") + kMirrorAddress);

    runToTheEnd();
    expectFilesIdentical();
    EXPECT_TRUE(waitFor([&] { return mirrorLogged("/dlplan.txt"); }, 30s))
        << ::testing::PrintToString(mirror.logLines());
    const std::string log = diagnosticText();
    EXPECT_NE(log.find("bypass example.invalid (and below), 10.77.0.1/32;"), std::string::npos) << log;
    EXPECT_NE(log.find("--no-proxy=localhost,127.0.0.0/8,::1,example.invalid,.example.invalid,10.77.0.1/32"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("request failed"), std::string::npos) << log;
}

// A proxy that cannot be reached, or that refuses the credentials, fails the request at once with a line that
// names the proxy; loopback never tries it.
TEST_F(ProxyDownload, AnUnreachableOrRefusingProxyIsNamedInTheLogAndLoopbackNeverUsesIt) {
    ASSERT_TRUE(proxy.start(tinyproxy, work / "proxy", proxyPort, "morvel", password));
    const int deadPort = FreeLoopbackPort();
    DiagnosticLog log((work / "requests").string());
    const std::string planUrl = mirror.baseUrl() + "/dlplan.txt";
    const auto lastLine = [&] {
        std::string text = readFile(log.FilePath());
        text.pop_back();
        return text.substr(text.rfind('\n') + 1);
    };

    SetProgramProxy(platform::EnvironmentProxySettings([&](const char* name) -> std::optional<std::string> {
        return std::string(name) == "http_proxy" ? std::optional<std::string>("127.0.0.1:" + std::to_string(deadPort))
                                                 : std::nullopt;
    }));
    std::string reply;
    EXPECT_FALSE(LoggedHttpGet(planUrl, reply, &log, "plan"));
    EXPECT_NE(lastLine().find("request failed: plan, attempt 1 of 1, through proxy 127.0.0.1:" +
                              std::to_string(deadPort) + ": no reply (connection refused)"),
              std::string::npos)
        << lastLine();

    // Loopback goes directly even with a proxy that is not there.
    MirrorProcess local;
    ASSERT_TRUE(generatePackage(work / "local", 1024, 1));
    ASSERT_TRUE(local.start(work / "local")) << local.output();
    reply.clear();
    EXPECT_TRUE(LoggedHttpGet(local.baseUrl() + "/dlplan.txt", reply, &log, "loopback plan")) << reply;

    SetProgramProxy(platform::EnvironmentProxySettings([&](const char* name) -> std::optional<std::string> {
        return std::string(name) == "HTTP_PROXY" ? std::optional<std::string>(proxyUrl(MakePassword())) : std::nullopt;
    }));
    reply.clear();
    EXPECT_FALSE(LoggedHttpGet(planUrl, reply, &log, "plan", 2, 3));
    EXPECT_NE(lastLine().find("request failed: plan, attempt 2 of 3, through proxy 127.0.0.1:" +
                              std::to_string(proxyPort) + ": answered \"HTTP/1.0 40"),
              std::string::npos)
        << lastLine();
    EXPECT_EQ(readFile(log.FilePath()).find(password), std::string::npos);

    // The right credentials get the plan through the same proxy.
    SetProgramProxy(platform::EnvironmentProxySettings([&](const char* name) -> std::optional<std::string> {
        return std::string(name) == "http_proxy" ? std::optional<std::string>(proxyUrl(password)) : std::nullopt;
    }));
    reply.clear();
    EXPECT_TRUE(LoggedHttpGet(planUrl, reply, &log, "plan")) << reply;
    EXPECT_NE(proxy.log().find("GET " + planUrl + " HTTP/1.1"), std::string::npos) << proxy.log();
}

} // namespace
} // namespace morvel::test
