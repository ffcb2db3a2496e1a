// The Linux sleep inhibitor against real message buses: private dbus-daemon instances with configurations of the
// test's own, stand-ins for the login manager and the desktop's power management served on them (sd-bus, each on
// a thread of its own), and the inhibitor pointed at them through DBUS_SYSTEM_BUS_ADDRESS and
// DBUS_SESSION_BUS_ADDRESS.
#include "platform/sleep_inhibitor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/fixtures.h"

namespace morvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::SleepInhibitor;
using test::waitFor;

constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

// A private message bus: a dbus-daemon on a socket in `folder` that lets everyone own and call anything.
class PrivateBus {
public:
    PrivateBus(const fs::path& folder, const std::string& name) {
        const fs::path config = folder / (name + ".conf");
        test::writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig>\n"
                                "  <listen>unix:path=" +
                                    (folder / (name + ".socket")).string() +
                                    "</listen>\n"
                                    "  <auth>EXTERNAL</auth>\n"
                                    "  <policy context=\"default\">\n"
                                    "    <allow user=\"*\"/>\n"
                                    "    <allow own=\"*\"/>\n"
                                    "    <allow send_destination=\"*\"/>\n"
                                    "    <allow receive_sender=\"*\"/>\n"
                                    "  </policy>\n"
                                    "</busconfig>\n");
        platform::PipeHandle readEnd = platform::kInvalidPipe;
        platform::PipeHandle writeEnd = platform::kInvalidPipe;
        int error = 0;
        if (!platform::CreatePipe(readEnd, writeEnd, error)) {
            return;
        }
        const bool spawned = platform::SpawnProcess(
            {kDaemon, "--config-file=" + config.string(), "--nofork", "--nopidfile", "--nosyslog", "--print-address=1"},
            platform::kInvalidPipe, writeEnd, platform::kInvalidPipe, pid_, error);
        platform::ClosePipe(writeEnd);
        // The daemon prints its address once it listens.
        char c = 0;
        while (spawned && platform::ReadPipe(readEnd, &c, 1) == 1 && c != '\n') {
            address_ += c;
        }
        platform::ClosePipe(readEnd);
    }

    ~PrivateBus() {
        if (pid_ > 0) {
            platform::KillProcess(pid_);
            platform::WaitForProcessEnd(pid_, 10000);
        }
    }

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    const std::string& address() const { return address_; }

private:
    platform::ProcessId pid_ = 0;
    std::string address_;
};

// A service on a bus: takes `name` and serves `vtable` at `path`, on a thread of its own until destroyed.
class FakeService {
public:
    FakeService(const std::string& address, const char* name, const char* path, const char* interface,
                const sd_bus_vtable* vtable, void* userdata) {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) {
            return;
        }
        bus_ = bus;
        if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
            sd_bus_negotiate_fds(bus_, 1) < 0 || sd_bus_start(bus_) < 0 ||
            sd_bus_add_object_vtable(bus_, nullptr, path, interface, vtable, userdata) < 0 ||
            sd_bus_request_name(bus_, name, 0) < 0) {
            return;
        }
        ready_ = true;
        thread_ = std::thread([this] {
            while (!stop_) {
                const int r = sd_bus_process(bus_, nullptr);
                if (r < 0) {
                    return;
                }
                if (r == 0) {
                    sd_bus_wait(bus_, 20000);
                }
            }
        });
    }

    ~FakeService() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        sd_bus_flush_close_unref(bus_);
    }

    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    bool ready() const { return ready_; }

private:
    sd_bus* bus_ = nullptr;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The login manager's Inhibit: records the arguments and hands out the write end of a pipe whose read end it
// keeps, so the test sees when the last copy of the lock is closed.
struct LoginManager {
    std::mutex mutex;
    std::vector<std::array<std::string, 4>> calls; // what, who, why, mode
    std::vector<int> readEnds;

    ~LoginManager() {
        for (const int fd : readEnds) {
            ::close(fd);
        }
    }

    static int Inhibit(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto& self = *static_cast<LoginManager*>(userdata);
        const char* args[4] = {};
        if (const int r = sd_bus_message_read(message, "ssss", &args[0], &args[1], &args[2], &args[3]); r < 0) {
            return r;
        }
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return -errno;
        }
        {
            const std::lock_guard lock(self.mutex);
            self.calls.push_back({args[0], args[1], args[2], args[3]});
            self.readEnds.push_back(ends[0]);
        }
        // The reply carries a copy of the write end; ours goes at once.
        const int r = sd_bus_reply_method_return(message, "h", ends[1]);
        ::close(ends[1]);
        return r;
    }

    // Whether every copy of the write end of lock `index` has been closed.
    bool Released(std::size_t index) {
        const std::lock_guard lock(mutex);
        pollfd entry{readEnds.at(index), POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
    }

    std::vector<std::array<std::string, 4>> Calls() {
        const std::lock_guard lock(mutex);
        return calls;
    }
};

const sd_bus_vtable kLoginVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", LoginManager::Inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// The desktop's power management: Inhibit hands out cookies from 41 up, UnInhibit records what comes back.
struct PowerManagement {
    std::mutex mutex;
    std::vector<std::array<std::string, 2>> inhibits; // application, reason
    std::vector<std::uint32_t> given;
    std::vector<std::uint32_t> returned;

    static int Inhibit(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto& self = *static_cast<PowerManagement*>(userdata);
        const char* application = nullptr;
        const char* reason = nullptr;
        if (const int r = sd_bus_message_read(message, "ss", &application, &reason); r < 0) {
            return r;
        }
        std::uint32_t cookie = 0;
        {
            const std::lock_guard lock(self.mutex);
            self.inhibits.push_back({application, reason});
            cookie = 41 + static_cast<std::uint32_t>(self.given.size());
            self.given.push_back(cookie);
        }
        return sd_bus_reply_method_return(message, "u", cookie);
    }

    static int UnInhibit(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto& self = *static_cast<PowerManagement*>(userdata);
        std::uint32_t cookie = 0;
        if (const int r = sd_bus_message_read(message, "u", &cookie); r < 0) {
            return r;
        }
        {
            const std::lock_guard lock(self.mutex);
            self.returned.push_back(cookie);
        }
        return sd_bus_reply_method_return(message, "");
    }

    std::vector<std::uint32_t> Returned() {
        const std::lock_guard lock(mutex);
        return returned;
    }
};

const sd_bus_vtable kPowerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ss", "u", PowerManagement::Inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", PowerManagement::UnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// The report lines of an inhibitor, as its worker delivers them.
struct Lines {
    std::mutex mutex;
    std::vector<std::string> lines;

    std::vector<std::string> Get() {
        const std::lock_guard lock(mutex);
        return lines;
    }
    bool WaitForCount(std::size_t count) {
        return waitFor([&] { return Get().size() >= count; }, 30s);
    }
};

SleepInhibitor::Report Reporter(const std::shared_ptr<Lines>& lines) {
    return [lines](const std::string& line) {
        const std::lock_guard lock(lines->mutex);
        lines->lines.push_back(line);
    };
}

class SleepInhibitorBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kDaemon)) {
            GTEST_SKIP() << kDaemon << " is not installed (Debian package dbus-daemon)";
        }
    }

    // A bus address where nothing listens.
    std::string Nowhere(const std::string& name) const { return "unix:path=" + (sandbox / name).string(); }

    void PointAt(const std::string& systemAddress, const std::string& sessionAddress) {
        // The old ones first: each puts back what it found.
        systemEnv.reset();
        sessionEnv.reset();
        systemEnv = std::make_unique<test::ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", systemAddress);
        sessionEnv = std::make_unique<test::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", sessionAddress);
    }

    test::Sandbox sandbox;
    std::unique_ptr<test::ScopedEnv> systemEnv;
    std::unique_ptr<test::ScopedEnv> sessionEnv;
    std::shared_ptr<Lines> lines = std::make_shared<Lines>();
};

TEST_F(SleepInhibitorBus, HoldsTheLoginManagersLockWhileInhibitedAndClosesItToRelease) {
    PrivateBus systemBus(sandbox.path(), "system");
    ASSERT_FALSE(systemBus.address().empty());
    LoginManager login;
    FakeService service(systemBus.address(), "org.freedesktop.login1", "/org/freedesktop/login1",
                        "org.freedesktop.login1.Manager", kLoginVtable, &login);
    ASSERT_TRUE(service.ready());
    PointAt(systemBus.address(), Nowhere("no-session-bus"));

    auto inhibitor = platform::MakeSleepInhibitor(Reporter(lines));
    inhibitor->Hold(true, "downloading");
    ASSERT_TRUE(lines->WaitForCount(1));
    EXPECT_EQ(lines->Get()[0], "sleep inhibited: downloading, through the login manager's sleep lock");
    const std::array<std::string, 4> expected{"sleep", platform::kSleepInhibitorWho, platform::kSleepInhibitorWhy,
                                              "block"};
    EXPECT_EQ(login.Calls(), (std::vector<std::array<std::string, 4>>{expected}));
    EXPECT_FALSE(login.Released(0)) << "the lock must be held while inhibited";

    inhibitor->Hold(true, "downloading"); // already held: nothing asked
    inhibitor->Hold(false, "paused");
    ASSERT_TRUE(lines->WaitForCount(2));
    EXPECT_EQ(lines->Get()[1], "sleep allowed again: paused");
    EXPECT_TRUE(waitFor([&] { return login.Released(0); }, 10s));

    // Taken again, then the inhibitor goes away still holding it: released all the same.
    inhibitor->Hold(true, "downloading");
    ASSERT_TRUE(lines->WaitForCount(3));
    EXPECT_EQ(login.Calls(), (std::vector<std::array<std::string, 4>>{expected, expected}));
    EXPECT_FALSE(login.Released(1));
    inhibitor.reset();
    EXPECT_TRUE(waitFor([&] { return login.Released(1); }, 10s));
    EXPECT_EQ(lines->Get(), (std::vector<std::string>{
                                "sleep inhibited: downloading, through the login manager's sleep lock",
                                "sleep allowed again: paused",
                                "sleep inhibited: downloading, through the login manager's sleep lock",
                                "sleep allowed again: the inhibitor was closed",
                            }));
}

// The session bus's power management stands in when the system bus has no login manager, and when the system
// bus never answers at all (a socket that is listened on but never served): then only after the bound.
TEST_F(SleepInhibitorBus, FallsBackToThePowerManagementOnTheSessionBus) {
    PrivateBus systemBus(sandbox.path(), "system");
    PrivateBus sessionBus(sandbox.path(), "session");
    ASSERT_FALSE(systemBus.address().empty());
    ASSERT_FALSE(sessionBus.address().empty());
    PowerManagement power;
    FakeService service(sessionBus.address(), "org.freedesktop.PowerManagement",
                        "/org/freedesktop/PowerManagement/Inhibit", "org.freedesktop.PowerManagement.Inhibit",
                        kPowerVtable, &power);
    ASSERT_TRUE(service.ready());

    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const std::string silentPath = (sandbox / "silent.socket").string();
    std::strncpy(where.sun_path, silentPath.c_str(), sizeof where.sun_path - 1);
    ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(::listen(silent, 8), 0);

    struct Case {
        std::string systemAddress;
        std::string systemWhy; // what the log says of the system bus
    };
    const Case cases[] = {
        {systemBus.address(), "system bus: org.freedesktop.DBus.Error.ServiceUnknown"},
        {"unix:path=" + silentPath, "system bus: no answer"},
    };
    std::uint32_t cookie = 41;
    std::vector<std::uint32_t> returned;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemAddress);
        PointAt(c.systemAddress, sessionBus.address());
        lines = std::make_shared<Lines>();
        auto inhibitor = platform::MakeSleepInhibitor(Reporter(lines));
        inhibitor->Hold(true, "downloading");
        ASSERT_TRUE(lines->WaitForCount(1));
        const std::string taken = lines->Get()[0];
        EXPECT_EQ(
            taken.rfind("sleep inhibited: downloading, through the desktop's power management (" + c.systemWhy, 0), 0U)
            << taken;
        {
            const std::lock_guard lock(power.mutex);
            ASSERT_EQ(power.inhibits.size(), cookie - 40);
            EXPECT_EQ(power.inhibits.back(),
                      (std::array<std::string, 2>{platform::kSleepInhibitorWho, platform::kSleepInhibitorWhy}));
        }
        inhibitor->Hold(false, "download complete");
        ASSERT_TRUE(lines->WaitForCount(2));
        EXPECT_EQ(lines->Get()[1], "sleep allowed again: download complete");
        returned.push_back(cookie);
        EXPECT_EQ(power.Returned(), returned) << "every cookie given back";
        ++cookie;
    }
    ::close(silent);
}

TEST_F(SleepInhibitorBus, WithoutEitherBusSaysSoOnceAndHoldsNothing) {
    PointAt(Nowhere("no-system-bus"), Nowhere("no-session-bus"));
    auto inhibitor = platform::MakeSleepInhibitor(Reporter(lines));
    inhibitor->Hold(true, "downloading");
    ASSERT_TRUE(lines->WaitForCount(1));
    inhibitor->Hold(false, "paused");
    inhibitor->Hold(true, "downloading");
    inhibitor.reset(); // waits for the worker, whose attempts fail at once
    const std::vector<std::string> said = lines->Get();
    ASSERT_EQ(said.size(), 1U) << said.back();
    EXPECT_EQ(said[0].rfind("sleep not inhibited: no inhibitor available (system bus: cannot connect", 0), 0U)
        << said[0];
    EXPECT_NE(said[0].find("; session bus: cannot connect"), std::string::npos) << said[0];
}

} // namespace
} // namespace morvel
