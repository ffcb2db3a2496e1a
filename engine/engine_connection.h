// One WebSocket connection to the engine and the one thread that holds the conversation over it.
//
// The connection's loop thread is the only code that sends requests and reads what the engine sends. Other
// threads hand it work with Post; what the work sends goes out with Call, which gives the request a fresh id and
// records what to do with the answer in the table of pending requests. Answers are matched to that table by
// their id; notifications (no id, a "method") go to the handler by their parsed method name. Nothing is
// recognised by searching a message's text.
//
// The loop sleeps until the socket is ready, work was posted, or a deadline is due (a pending request's time
// limit, or one the handler owns); it never wakes on a fixed period.
//
// Threads: Open, Close, IsOpen and Post from the owner's (or any) thread; Call, PendingCount and the handler's
// calls on the loop thread only. The handler must outlive the connection's Close (which joins the loop).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_rpc.h"
#include "platform/wake.h"

namespace easywsclient {
class WebSocket;
}

namespace morvel {

// An unanswered request is given up after this long: its continuation hears "no answer".
inline constexpr std::chrono::seconds kRequestTimeout{60};

class EngineConnection {
public:
    using Clock = std::chrono::steady_clock;
    // The whole answer (an object with "result" or "error") and its text as received, or null and an empty
    // text when none will come: the connection closed or the request's time limit passed. Loop thread.
    using Continuation = std::function<void(const Json* answer, const std::string& text)>;

    class Handler {
    public:
        virtual ~Handler() = default;
        // A message without an id that names a method (the engine's announcements).
        virtual void OnNotification(const std::string& method, const Json& params) = 0;
        // The earliest deadline the handler owns, Clock::time_point::max() for none; asked before every wait.
        virtual Clock::time_point NextDeadline() = 0;
        // Called once NextDeadline() has passed.
        virtual void OnDeadline(Clock::time_point now) = 0;
        // After the work of one wake-up, before the loop sleeps again (the place to publish a snapshot).
        virtual void OnSettled() = 0;
        // The last call: the connection closed (by the engine, an error, or Close). Pending continuations have
        // heard "no answer" before.
        virtual void OnClosed() = 0;
    };

    EngineConnection(EngineAddress address, std::string secret);
    ~EngineConnection(); // runs Close
    EngineConnection(const EngineConnection&) = delete;
    EngineConnection& operator=(const EngineConnection&) = delete;

    // Connects and starts the loop thread. The engine needs a moment after its start before it listens, so
    // connecting is retried for a few seconds; `keepTrying`, when given, is asked before every attempt and false
    // ends the attempt (used to stop waiting for an engine process that has already ended). Returns false, with
    // `errorCode` set (when given) to ETIMEDOUT, ECHILD (keepTrying said no), ECONNREFUSED or the thread's
    // error, when no open connection could be made. Only once per object.
    bool Open(Handler& handler, const std::function<bool()>& keepTrying = {}, int* errorCode = nullptr);

    // Sends a close frame (briefly), ends the loop and joins it. Safe to call more than once and when never
    // opened.
    void Close();

    // True while the loop runs on an open connection.
    bool IsOpen() const { return running_.load(); }

    // Runs `work` on the loop thread, in posting order. False (and `work` dropped) when the loop does not run.
    bool Post(std::function<void()> work);

    // Loop thread: sends `method` with `params` under a fresh id; `then` hears the answer. Without an open
    // connection `then` hears "no answer" at once.
    void Call(const std::string& method, Json params, Continuation then,
              std::chrono::milliseconds timeout = kRequestTimeout);
    // Loop thread: the secret of the requests sent from now on.
    void SetSecret(std::string secret) { secret_ = std::move(secret); }
    // Loop thread: requests sent and not yet answered.
    std::size_t PendingCount() const { return pending_.size(); }

    const EngineAddress& Address() const { return address_; }

private:
    struct Pending {
        Continuation then;
        Clock::time_point deadline;
    };

    void Run();
    void HandleMessage(const std::string& text);
    void ExpireRequests(Clock::time_point now);
    void FailAllPending();

    const EngineAddress address_;
    std::string secret_; // loop thread after Open
    Handler* handler_ = nullptr;
    std::unique_ptr<easywsclient::WebSocket> socket_;
    std::thread thread_;
    platform::WakeSignal wake_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};

    std::mutex postLock_;
    std::vector<std::function<void()>> posted_;
    bool accepting_ = false; // guarded by postLock_

    std::uint64_t nextId_ = 0;
    std::map<std::string, Pending> pending_;
};

} // namespace morvel
