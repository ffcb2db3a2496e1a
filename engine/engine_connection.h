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
// Connecting is the loop thread's first job (Start), so no caller waits for an engine that is slow to listen;
// work posted meanwhile waits for the connection.
//
// Threads: Start, Open, Close, IsOpen and Post from the owner's (or any) thread; Call, PendingCount and the
// handler's calls on the loop thread only. The handler must outlive the connection's Close (which joins the
// loop).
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

    // Starts the loop thread, which connects first. The engine needs a moment after its start before it
    // listens, so connecting is retried for a few seconds; `keepTrying`, when given, is asked (on the loop
    // thread) before every attempt and false ends the attempt (used to stop waiting for an engine process that
    // has already ended). `opened` hears the outcome on the loop thread, before any posted work runs: 0 for an
    // open connection, else ETIMEDOUT, ECHILD (keepTrying said no), ECONNREFUSED or ECANCELED (Close came
    // first). Work posted from now on waits for the connection and runs once it is open; it is dropped when none
    // could be made. False, with `errorCode` set (when given), when started before or the thread could not be
    // made; `opened` is never called then. Only once per object.
    bool Start(Handler& handler, std::function<bool()> keepTrying, std::function<void(int error)> opened,
               int* errorCode = nullptr);
    // Start, then waits for its outcome: false, with `errorCode` set (when given) to the error `opened` would
    // hear or Start's own, when no open connection could be made.
    bool Open(Handler& handler, const std::function<bool()>& keepTrying = {}, int* errorCode = nullptr);

    // Sends a close frame (briefly), ends the loop and joins it. Safe to call more than once and when never
    // opened.
    void Close();

    // True while the loop runs on an open connection.
    bool IsOpen() const { return running_.load(); }

    // Runs `work` on the loop thread, in posting order (once connected, when posted while connecting). False
    // (and `work` dropped) when no loop runs or is about to.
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

    // Loop thread: the connect attempts; 0 or the error for `opened`.
    int Connect(const std::function<bool()>& keepTrying);
    void Run(const std::function<bool()>& keepTrying, const std::function<void(int error)>& opened);
    void Loop();
    void HandleMessage(const std::string& text);
    void ExpireRequests(Clock::time_point now);
    void FailAllPending();

    const EngineAddress address_;
    std::string secret_; // loop thread after Start
    Handler* handler_ = nullptr;
    std::unique_ptr<easywsclient::WebSocket> socket_; // loop thread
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
