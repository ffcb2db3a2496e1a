// The package over TLS: nginx serves a signed package whose list, seed and files have https:// addresses, with a
// server certificate from an authority made for the run. The engine trusts the authorities of the system's
// bundle, so that bundle is replaced, for this test's thread and the programs it starts, by the system's own
// plus the test authority, bind-mounted over the bundle's path in a mount namespace of the thread's own: what a
// user has after adding an authority to the system. Plan, statistics, gift page and reports stay on the
// plain-HTTP mirror. A server whose certificate no trusted authority issued for its address is refused before
// any request reaches it.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/process.h"
#include "support/child_process.h"
#include "support/controller_world.h"

namespace morvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bundle of trusted authorities on Debian, which the engine's TLS library loads by default.
constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";
// The server's own names: the address the program is given, and the host's name.
constexpr const char* kOwnName = "127.0.0.1";
constexpr const char* kOwnAltNames = "IP:127.0.0.1,DNS:localhost";

// Key pairs and certificates of the run, made with openssl in a folder only this user can read. What openssl
// printed (never a key: those go to files) is in the failure.
class Certificates {
public:
    Certificates(fs::path openssl, fs::path folder) : openssl_(std::move(openssl)), folder_(std::move(folder)) {}

    fs::path cert(const std::string& name) const { return folder_ / (name + ".crt"); }
    fs::path key(const std::string& name) const { return folder_ / (name + ".key"); }

    // A self-signed authority.
    ::testing::AssertionResult makeAuthority(const std::string& name) const {
        return run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                    key(name).string(), "-out", cert(name).string(), "-days", "2", "-subj", "/CN=Morvel test " + name,
                    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
    }

    // A server certificate for `commonName` and `altNames`, issued by the authority `issuer`, or signed by its
    // own key when `issuer` is empty.
    ::testing::AssertionResult makeServer(const std::string& name, const std::string& issuer,
                                          const std::string& commonName, const std::string& altNames) const {
        const fs::path request = folder_ / (name + ".csr");
        const fs::path extensions = folder_ / (name + ".ext");
        writeFile(extensions, "subjectAltName=" + altNames +
                                  "\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                  "extendedKeyUsage=serverAuth\n");
        if (auto made = run({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                             key(name).string(), "-out", request.string(), "-subj", "/CN=" + commonName});
            !made) {
            return made;
        }
        std::vector<std::string> sign{"x509",  "-req", "-in",      request.string(),   "-out", cert(name).string(),
                                      "-days", "2",    "-extfile", extensions.string()};
        if (issuer.empty()) {
            sign.insert(sign.end(), {"-signkey", key(name).string()});
        } else {
            sign.insert(sign.end(), {"-CA", cert(issuer).string(), "-CAkey", key(issuer).string(), "-CAcreateserial"});
        }
        return run(sign);
    }

private:
    ::testing::AssertionResult run(std::vector<std::string> args) const {
        const fs::path output = folder_ / "openssl.out";
        std::error_code ec;
        fs::remove(output, ec);
        args.insert(args.begin(), openssl_.string());
        if (RunToEnd(args, output) == 0) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "openssl " << args[1] << " failed: " << readFile(output);
    }

    fs::path openssl_;
    fs::path folder_;
};

// One process, no workers; every path under the prefix, since the built-in ones are system folders.
constexpr const char* kNginxConf = R"(@USER@
daemon off;
master_process off;
pid @PREFIX@/nginx.pid;
error_log @PREFIX@/error.log info;
events { worker_connections 64; }
http {
    default_type application/octet-stream;
    log_format requests '$request_method $uri $status';
    access_log @PREFIX@/access.log requests;
    client_body_temp_path @PREFIX@/body;
    proxy_temp_path @PREFIX@/proxy;
    fastcgi_temp_path @PREFIX@/fastcgi;
    uwsgi_temp_path @PREFIX@/uwsgi;
    scgi_temp_path @PREFIX@/scgi;
    server {
        listen 127.0.0.1:@PORT@ ssl;
        ssl_certificate @CERT@;
        ssl_certificate_key @KEY@;
        root @PUBLISH@;
        location /package/ { alias @PACKAGE@/; }
    }
}
)";

void Substitute(std::string& text, const std::string& marker, const std::string& value) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
        text.replace(at, marker.size(), value);
    }
}

// nginx on 127.0.0.1:port, TLS only, serving `publish` at / and `package` at /package/, every request logged as
// "METHOD URI STATUS". Stopped and reaped by stop() or the destructor.
class TlsServer {
public:
    TlsServer() = default;
    ~TlsServer() { stop(); }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    ::testing::AssertionResult start(const fs::path& nginx, const fs::path& prefix, int port, const fs::path& publish,
                                     const fs::path& package, const fs::path& cert, const fs::path& key) {
        stop();
        prefix_ = prefix;
        std::error_code ec;
        fs::remove_all(prefix_, ec);
        fs::create_directories(prefix_);
        const std::string p = prefix_.string();
        std::string conf = kNginxConf;
        // As root it would hand its folders to "nobody", who may not exist here (a user namespace, say).
        Substitute(conf, "@USER@", ::geteuid() == 0 ? "user root;" : "");
        Substitute(conf, "@PREFIX@", p);
        Substitute(conf, "@PORT@", std::to_string(port));
        Substitute(conf, "@CERT@", cert.string());
        Substitute(conf, "@KEY@", key.string());
        Substitute(conf, "@PUBLISH@", publish.string());
        Substitute(conf, "@PACKAGE@", package.string());
        writeFile(prefix_ / "nginx.conf", conf);
        if (!nginx_.start({nginx.string(), "-p", p, "-c", p + "/nginx.conf", "-e", p + "/error.log"},
                          prefix_ / "nginx.out")) {
            return ::testing::AssertionFailure() << "cannot start " << nginx;
        }
        // The pid file is written once the listening socket is bound.
        const bool up = waitFor(
            [&] { return !nginx_.running() || readFile(prefix_ / "nginx.pid") == std::to_string(nginx_.pid()) + "\n"; },
            30s);
        if (!up || !nginx_.running()) {
            stop();
            return ::testing::AssertionFailure()
                   << "nginx did not come up: " << readFile(prefix_ / "nginx.out") << readFile(prefix_ / "error.log");
        }
        return ::testing::AssertionSuccess();
    }

    void stop() { nginx_.stop(); }

    // The logged requests so far; nginx writes each line as the request ends.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::ifstream in(prefix_ / "access.log");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::string errorLog() const { return prefix_.empty() ? std::string() : readFile(prefix_ / "error.log"); }

private:
    ChildProcess nginx_;
    fs::path prefix_;
};

bool WriteProcFile(const char* path, const std::string& text) {
    std::ofstream out(path);
    return static_cast<bool>(out << text << std::flush);
}

// The system's bundle of trusted authorities, replaced for the calling thread and the programs it starts (the
// engine among them): a mount namespace of that thread's own, in which another bundle is bind-mounted over it.
// The rest of the machine, other tests included, keeps the real one. The destructor puts the thread back.
class ReplacedTrustStore {
public:
    ReplacedTrustStore() = default;
    ~ReplacedTrustStore() {
        if (mounted_) {
            ::umount2(kSystemBundle, MNT_DETACH);
        }
        if (previous_ >= 0) {
            // Refused after a user namespace of ours, or while threads share this one's folders; the bundle is
            // back all the same.
            static_cast<void>(::setns(previous_, CLONE_NEWNS));
            ::close(previous_);
        }
    }
    ReplacedTrustStore(const ReplacedTrustStore&) = delete;
    ReplacedTrustStore& operator=(const ReplacedTrustStore&) = delete;

    ::testing::AssertionResult install(const fs::path& bundle) {
        const int previous = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (::unshare(CLONE_NEWNS) != 0) {
            const int error = errno;
            if (previous >= 0) {
                ::close(previous);
            }
            if (error != EPERM || !enterOwnUserNamespace()) {
                return ::testing::AssertionFailure()
                       << "cannot make a private mount namespace (" << std::strerror(error)
                       << "): the test needs root, or user namespaces while it has one thread";
            }
        } else {
            previous_ = previous;
        }
        // The copied mounts may still be shared with the machine's namespace; a bind mount must not reach it.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return ::testing::AssertionFailure() << "cannot make the mounts private: " << std::strerror(errno);
        }
        if (::mount(bundle.c_str(), kSystemBundle, nullptr, MS_BIND, nullptr) != 0) {
            return ::testing::AssertionFailure()
                   << "cannot bind " << bundle << " over " << kSystemBundle << ": " << std::strerror(errno);
        }
        mounted_ = true;
        return ::testing::AssertionSuccess();
    }

private:
    // Without the privilege, a user namespace of this process gives it, mapping only our own ids.
    static bool enterOwnUserNamespace() {
        const std::string uid = std::to_string(::getuid());
        const std::string gid = std::to_string(::getgid());
        return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteProcFile("/proc/self/setgroups", "deny") &&
               WriteProcFile("/proc/self/gid_map", gid + " " + gid + " 1\n") &&
               WriteProcFile("/proc/self/uid_map", uid + " " + uid + " 1\n");
    }

    int previous_ = -1;
    bool mounted_ = false;
};

class HttpsPackage : public ControllerWorld {
protected:
    void SetUp() override {
        ControllerWorld::SetUp();
        nginx = FindProgram("nginx");
        const fs::path openssl = FindProgram("openssl");
        // scripts/install-deps.sh installs them: a machine without them is set up wrongly, not exempt.
        ASSERT_FALSE(nginx.empty()) << "nginx not found: install the Debian package nginx-light";
        ASSERT_FALSE(openssl.empty()) << "openssl not found: install the Debian package openssl";
        ASSERT_TRUE(fs::is_regular_file(kSystemBundle))
            << kSystemBundle << " missing: install the Debian package ca-certificates";
        tls = sandbox / "work" / "tls";
        fs::create_directories(tls);
        fs::permissions(tls, fs::perms::owner_all);
        certificates = std::make_unique<Certificates>(openssl, tls);
        ASSERT_TRUE(certificates->makeAuthority("trusted"));
        // Every authority the system trusted before, and the one added.
        writeFile(tls / "bundle.crt", readFile(kSystemBundle) + readFile(certificates->cert("trusted")));
        ASSERT_TRUE(trustStore.install(tls / "bundle.crt"));
        port = FreeLoopbackPort();
    }

    void TearDown() override {
        ControllerWorld::TearDown();
        if (HasFailure()) {
            std::cout << "--- nginx error log:\n" << server.errorLog() << "---" << std::endl;
        }
        server.stop();
    }

    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port); }
    fs::path root() const { return sandbox / "mirror"; }

    // The maker's steps: the package generated, signed for the TLS server's address with a key pair made here
    // (its secret half removed once used), the program given the public half and pointed at the TLS server for
    // the package and at the plain mirror for everything else.
    void preparePackage(std::uint64_t size, unsigned files) {
        std::string output;
        ASSERT_TRUE(generatePackage(root(), size, files, {"--subdir", ""}, &output)) << output;
        const fs::path secretKey = tls / "package.key";
        const fs::path publicKey = tls / "package.pub";
        ASSERT_EQ(runMirrorCommand({"keygen", "--secret-key", secretKey.string(), "--public-key", publicKey.string()},
                                   &output),
                  0)
            << output;
        const int signedStatus = runMirrorCommand(
            {"sign", "--root", root().string(), "--key", secretKey.string(), "--base-url", origin() + "/package"},
            &output);
        fs::remove(secretKey);
        ASSERT_EQ(signedStatus, 0) << output;
        ASSERT_TRUE(mirror.start(root())) << mirror.output();
        pointEndpointsAt(mirror.baseUrl());
        setEnv("MORVEL_PACKAGE_LIST_URL", origin() + "/qd_setup.exe.data");
        setEnv("MORVEL_PACKAGE_PUBLIC_KEY", readFile(publicKey).substr(0, 64));
    }

    ::testing::AssertionResult serve(const std::string& certificate) {
        return server.start(nginx, sandbox / "work" / "nginx", port, root() / "publish", root() / "package",
                            certificates->cert(certificate), certificates->key(certificate));
    }

    // Starts and ticks until the program ends or the download is complete.
    void runToTheEnd() {
        initWithDownloadFolder();
        pressStart();
        ASSERT_TRUE(tickUntil(
            [&] { return host->exitCode.has_value() || controller->Mode() == ControllerMode::ReadyToInstall; }, 120s))
            << "line " << host->statusText << "; " << ::testing::PrintToString(host->messageTexts());
    }

    // What the desktop was asked to open (the recording xdg-open), or empty.
    std::string opened() const { return fs::exists(openerLog) ? readFile(openerLog) : std::string(); }

    fs::path nginx;
    fs::path tls;
    std::unique_ptr<Certificates> certificates;
    ReplacedTrustStore trustStore;
    TlsServer server;
    int port = 0;
};

// List, seed and files over TLS from a server whose authority the system trusts: every file arrives byte for
// byte from that server, the list's signature holds, and the installer is handed to the desktop.
TEST_F(HttpsPackage, APackageFromATrustedServerArrivesWholeAndItsInstallerStarts) {
    ASSERT_TRUE(certificates->makeServer("server", "trusted", kOwnName, kOwnAltNames));
    ASSERT_NO_FATAL_FAILURE(preparePackage(3 * kMiB, 3));
    ASSERT_TRUE(serve("server"));
    runToTheEnd();
    ASSERT_EQ(controller->Mode(), ControllerMode::ReadyToInstall) << ::testing::PrintToString(host->messageTexts());
    expectFilesIdentical();
    expectDownloadFolderHoldsOnlyThePackage();
    EXPECT_NE(diagnosticText().find("package list signature verified"), std::string::npos);

    const auto requests = server.requests();
    const auto served = [&](const std::string& path) {
        return std::any_of(requests.begin(), requests.end(), [&](const std::string& line) {
            return line == "GET " + path + " 200" || line == "GET " + path + " 206";
        });
    };
    EXPECT_TRUE(served("/qd_setup.exe.data")) << ::testing::PrintToString(requests);
    EXPECT_TRUE(served("/seed.gz")) << ::testing::PrintToString(requests);
    for (const auto& file : mirror.files()) {
        EXPECT_TRUE(served("/package/" + file.name)) << file.name << ": " << ::testing::PrintToString(requests);
    }

    host->answers = {MessageAnswer::Ok};
    controller->OnStartButton();
    EXPECT_EQ(host->exitCode, 0) << ::testing::PrintToString(host->messageTexts());
    EXPECT_EQ(opened().substr(0, opened().find('\n')), (fs::path(downloads) / "morvel_setup.exe").string());
    expectNoEngineLeft();
}

// The same signed package from a server the system has no reason to trust: the handshake fails, no request is
// made, nothing arrives, the installer is never opened, and the program ends with the download error, the
// engine's reason in the log.
TEST_F(HttpsPackage, AServerTheSystemDoesNotTrustIsRefused) {
    ASSERT_TRUE(certificates->makeAuthority("stranger"));
    struct Case {
        const char* what;
        const char* issuer;
        const char* commonName;
        const char* altNames;
    };
    const Case cases[] = {
        {"issued by an authority the system does not hold", "stranger", kOwnName, kOwnAltNames},
        {"self-signed", "", kOwnName, kOwnAltNames},
        {"issued by the trusted authority for another name", "trusted", "other.invalid", "DNS:other.invalid"},
    };
    ASSERT_NO_FATAL_FAILURE(preparePackage(kMiB, 1));
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "refused" + std::to_string(++index);
        ASSERT_TRUE(certificates->makeServer(name, c.issuer, c.commonName, c.altNames));
        ASSERT_TRUE(serve(name));
        fs::remove_all(downloads);
        fs::create_directories(downloads);
        const std::size_t logStart = diagnosticText().size();
        runToTheEnd();
        EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kFatalEngineText});
        EXPECT_EQ(host->exitCode, 0);
        EXPECT_TRUE(fs::is_empty(downloads)) << "something arrived";
        EXPECT_EQ(server.requests(), std::vector<std::string>{});
        const std::string log = diagnosticText().substr(logStart);
        EXPECT_NE(log.find("engine error on qd_setup.exe.data: errorCode 1"), std::string::npos) << log;
        EXPECT_NE(log.find("SSL/TLS handshake failure"), std::string::npos) << log;
        EXPECT_EQ(log.find("signature verified"), std::string::npos) << log;
        expectNoEngineLeft();
        server.stop();
    }
    EXPECT_EQ(opened(), "");
}

} // namespace
} // namespace morvel::test
