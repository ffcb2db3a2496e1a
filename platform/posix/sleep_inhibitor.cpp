// The sleep inhibitor on Linux: the login manager's sleep lock on the system bus (a descriptor, held while
// inhibited and closed to release), else the desktop's power management on the session bus (a cookie, given back
// to release). Every bus exchange runs on a worker thread of the object's own within a short bound, so a bus that
// does not answer holds up nothing but that thread.
#include "platform/sleep_inhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/thread_end.h"
#include "platform/thread_name.h"

namespace morvel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Each bus has this long for the whole exchange: connecting, authentication, the greeting and the call.
constexpr std::chrono::milliseconds kBusExchangeLimit{1500};
// The longest the owner waits for the worker at the end. A worker held up by a bus is left behind; the system
// drops whatever it holds with the process.
constexpr std::chrono::milliseconds kWorkerEndLimit = 2 * kBusExchangeLimit;

constexpr const char* kLoginService = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginInterface = "org.freedesktop.login1.Manager";
constexpr const char* kPowerService = "org.freedesktop.PowerManagement";
constexpr const char* kPowerPath = "/org/freedesktop/PowerManagement/Inhibit";
constexpr const char* kPowerInterface = "org.freedesktop.PowerManagement.Inhibit";

struct BusClose {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

std::string ErrnoText(int negativeErrno) {
    return std::error_code(-negativeErrno, std::generic_category()).message();
}

std::uint64_t MicrosecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

// The system or session bus, connected and greeted before `deadline`; null with `why` otherwise.
Bus OpenBus(bool system, Clock::time_point deadline, std::string& why) {
    sd_bus* raw = nullptr;
    int r = system ? sd_bus_open_system(&raw) : sd_bus_open_user(&raw);
    if (r < 0) {
        // sd-bus says "no medium" when neither the environment nor the runtime folder names a session bus.
        why = r == -ENOMEDIUM ? std::string("no address known") : "cannot connect (" + ErrnoText(r) + ")";
        return nullptr;
    }
    Bus bus(raw);
    // sd-bus would wait for the greeting without a bound of ours: it is driven here until the deadline.
    while ((r = sd_bus_is_ready(bus.get())) == 0) {
        r = sd_bus_process(bus.get(), nullptr);
        if (r < 0) {
            why = "connection failed (" + ErrnoText(r) + ")";
            return nullptr;
        }
        const std::uint64_t left = MicrosecondsLeft(deadline);
        if (left == 0) {
            why = "no answer";
            return nullptr;
        }
        if (r == 0 && (r = sd_bus_wait(bus.get(), left)) < 0) {
            why = "connection failed (" + ErrnoText(r) + ")";
            return nullptr;
        }
    }
    if (r < 0) {
        why = "connection failed (" + ErrnoText(r) + ")";
        return nullptr;
    }
    return bus;
}

// Sends `call` and waits for its reply until `deadline`; null with `why` when it failed or did not come.
Message Call(sd_bus* bus, sd_bus_message* call, Clock::time_point deadline, std::string& why) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // A zero bound would mean the library's own default.
    const std::uint64_t left = MicrosecondsLeft(deadline);
    const int r = sd_bus_call(bus, call, left > 0 ? left : 1, &error, &reply);
    if (r < 0) {
        why = error.name != nullptr ? std::string(error.name) : ErrnoText(r);
        if (error.message != nullptr) {
            why += ": ";
            why += error.message;
        }
        sd_bus_error_free(&error);
        return nullptr;
    }
    return Message(reply);
}

Message NewCall(sd_bus* bus, const char* service, const char* path, const char* interface, const char* member,
                std::string& why) {
    sd_bus_message* raw = nullptr;
    const int r = sd_bus_message_new_method_call(bus, &raw, service, path, interface, member);
    if (r < 0) {
        why = "cannot make the call (" + ErrnoText(r) + ")";
        return nullptr;
    }
    return Message(raw);
}

// What the worker holds: the login manager's descriptor, or the session bus with the power-management cookie.
// Worker thread only.
class Request {
public:
    Request() = default;
    ~Request() { Release(); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    bool Held() const { return loginFd_ >= 0 || powerBus_ != nullptr; }

    // True with the means in `how`; false with what each bus said in `why`.
    bool Take(std::string& how, std::string& why) {
        std::string systemWhy;
        if (TakeLoginLock(systemWhy)) {
            how = "the login manager's sleep lock";
            return true;
        }
        std::string sessionWhy;
        if (TakePowerManagement(sessionWhy)) {
            how = "the desktop's power management (system bus: " + systemWhy + ")";
            return true;
        }
        why = "no inhibitor available (system bus: " + systemWhy + "; session bus: " + sessionWhy + ")";
        return false;
    }

    void Release() {
        if (loginFd_ >= 0) {
            ::close(loginFd_);
            loginFd_ = -1;
        }
        if (powerBus_ != nullptr) {
            std::string ignored;
            // Closing the connection gives the cookie back as well, so a call that fails needs nothing more.
            if (Message call =
                    NewCall(powerBus_.get(), kPowerService, kPowerPath, kPowerInterface, "UnInhibit", ignored);
                call != nullptr && sd_bus_message_append(call.get(), "u", powerCookie_) >= 0) {
                Call(powerBus_.get(), call.get(), Clock::now() + kBusExchangeLimit, ignored);
            }
            powerBus_.reset();
        }
    }

private:
    bool TakeLoginLock(std::string& why) {
        const Clock::time_point deadline = Clock::now() + kBusExchangeLimit;
        const Bus bus = OpenBus(true, deadline, why);
        if (bus == nullptr) {
            return false;
        }
        const Message call = NewCall(bus.get(), kLoginService, kLoginPath, kLoginInterface, "Inhibit", why);
        if (call == nullptr) {
            return false;
        }
        if (const int r =
                sd_bus_message_append(call.get(), "ssss", "sleep", kSleepInhibitorWho, kSleepInhibitorWhy, "block");
            r < 0) {
            why = "cannot make the call (" + ErrnoText(r) + ")";
            return false;
        }
        const Message reply = Call(bus.get(), call.get(), deadline, why);
        if (reply == nullptr) {
            return false;
        }
        int fd = -1;
        if (const int r = sd_bus_message_read(reply.get(), "h", &fd); r < 0) {
            why = "unexpected answer (" + ErrnoText(r) + ")";
            return false;
        }
        // The message owns its descriptor; ours must not reach the engine or the installer either, or the lock
        // would outlive the program.
        loginFd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (loginFd_ < 0) {
            why = "cannot keep the lock (" + ErrnoText(-errno) + ")";
            return false;
        }
        return true;
    }

    bool TakePowerManagement(std::string& why) {
        const Clock::time_point deadline = Clock::now() + kBusExchangeLimit;
        Bus bus = OpenBus(false, deadline, why);
        if (bus == nullptr) {
            return false;
        }
        const Message call = NewCall(bus.get(), kPowerService, kPowerPath, kPowerInterface, "Inhibit", why);
        if (call == nullptr) {
            return false;
        }
        if (const int r = sd_bus_message_append(call.get(), "ss", kSleepInhibitorWho, kSleepInhibitorWhy); r < 0) {
            why = "cannot make the call (" + ErrnoText(r) + ")";
            return false;
        }
        const Message reply = Call(bus.get(), call.get(), deadline, why);
        if (reply == nullptr) {
            return false;
        }
        std::uint32_t cookie = 0;
        if (const int r = sd_bus_message_read(reply.get(), "u", &cookie); r < 0) {
            why = "unexpected answer (" + ErrnoText(r) + ")";
            return false;
        }
        // The cookie is good only while this connection lasts.
        powerBus_ = std::move(bus);
        powerCookie_ = cookie;
        return true;
    }

    int loginFd_ = -1;
    Bus powerBus_;
    std::uint32_t powerCookie_ = 0;
};

// Shared by the owner and the worker, so a worker left behind still has it.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool wanted = false;
    std::string why;
    // Counts the owner's changes, so the worker acts on each state once.
    std::uint64_t changes = 0;
    bool stop = false;
    std::atomic<bool> finished{false};
    SleepInhibitor::Report report;
};

void RunWorker(const std::shared_ptr<Shared>& shared) {
    SetCurrentThreadName("morvel-awake");
    Request request;
    bool saidUnavailable = false;
    std::uint64_t seen = 0;
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stop || shared->changes != seen; });
        seen = shared->changes;
        const bool stopping = shared->stop;
        const bool wanted = shared->wanted && !stopping;
        const std::string why = stopping ? std::string("the inhibitor was closed") : shared->why;
        lock.unlock();
        std::string line;
        if (wanted && !request.Held()) {
            std::string how;
            std::string failure;
            if (request.Take(how, failure)) {
                line = "sleep inhibited: " + why;
                line += ", through ";
                line += how;
            } else if (!saidUnavailable) {
                // Said once: a machine without either service would repeat it at every resume.
                saidUnavailable = true;
                line = "sleep not inhibited: " + failure;
            }
        } else if (!wanted && request.Held()) {
            request.Release();
            line = "sleep allowed again: " + why;
        }
        if (!line.empty() && shared->report) {
            shared->report(line);
        }
        lock.lock();
        if (stopping) {
            break;
        }
    }
    shared->finished = true;
}

class BusSleepInhibitor final : public SleepInhibitor {
public:
    explicit BusSleepInhibitor(Report report) : shared_(std::make_shared<Shared>()) {
        shared_->report = std::move(report);
    }

    ~BusSleepInhibitor() override {
        if (!worker_.joinable()) {
            return;
        }
        {
            const std::lock_guard lock(shared_->mutex);
            shared_->stop = true;
        }
        shared_->changed.notify_one();
        JoinOrLeaveBehind(
            worker_, [shared = shared_] { return shared->finished.load(); }, Clock::now() + kWorkerEndLimit);
    }

    BusSleepInhibitor(const BusSleepInhibitor&) = delete;
    BusSleepInhibitor& operator=(const BusSleepInhibitor&) = delete;

    void Hold(bool awake, const std::string& why) override {
        {
            const std::lock_guard lock(shared_->mutex);
            if (awake == shared_->wanted) {
                return;
            }
            shared_->wanted = awake;
            shared_->why = why;
            ++shared_->changes;
        }
        // Started with the first request, so a program that never downloads has no such thread.
        if (!worker_.joinable()) {
            worker_ = std::thread([shared = shared_] { RunWorker(shared); });
        }
        shared_->changed.notify_one();
    }

private:
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

} // namespace

std::unique_ptr<SleepInhibitor> MakeSleepInhibitor(SleepInhibitor::Report report) {
    return std::make_unique<BusSleepInhibitor>(std::move(report));
}

} // namespace morvel::platform
