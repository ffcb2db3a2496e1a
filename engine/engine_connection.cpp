// The engine connection's loop, pending table and posted work.
#include "engine/engine_connection.h"

#include "engine/websocket/easywsclient.h"
#include "platform/thread_name.h"

#include <algorithm>
#include <cerrno>
#include <future>
#include <system_error>

namespace morvel {
namespace {

using easywsclient::WebSocket;
using namespace std::chrono_literals;

// The engine listens a moment after its start; on a loaded machine that can take a few seconds.
constexpr auto kConnectDeadline = 8s;
// With the 8 s deadline this allows roughly 160 attempts at most.
constexpr auto kConnectRetryPause = 50ms;
// How long Close waits for its close frame to leave; a peer that stopped reading must not hang the caller.
constexpr auto kCloseFlushDeadline = 200ms;

// The wait in whole milliseconds: -1 when there is no deadline, 0 when it has passed, and 2 for
// 1.2 ms left. The cap of one day keeps the value within int; the loop works out the wait anew
// after each wake-up.
int MillisecondsUntil(EngineConnection::Clock::time_point deadline, EngineConnection::Clock::time_point now) {
    if (deadline == EngineConnection::Clock::time_point::max()) {
        return -1;
    }
    if (deadline <= now) {
        return 0;
    }
    // Rounded up, so the wait never ends just before the deadline and spins.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000));
}

} // namespace

EngineConnection::EngineConnection(EngineAddress address, std::string secret)
    : address_(std::move(address)), secret_(std::move(secret)) {}

EngineConnection::~EngineConnection() {
    Close();
}

// Returns once the thread exists; the result of connecting arrives later through `opened`, on the
// loop thread. `handler_` stays set from the first call, so a second Start gets EISCONN.
bool EngineConnection::Start(Handler& handler, std::function<bool()> keepTrying, std::function<void(int error)> opened,
                             int* errorCode) {
    const auto fail = [errorCode](int code) {
        if (errorCode != nullptr) {
            *errorCode = code;
        }
        return false;
    };
    if (handler_ != nullptr) {
        return fail(EISCONN);
    }
    handler_ = &handler;
    {
        // Open for posts before the thread starts: work posted while the connection is still being
        // made waits in `posted_` for the loop's first pass.
        std::lock_guard<std::mutex> guard(postLock_);
        accepting_ = true;
    }
    try {
        thread_ = std::thread(
            [this, keepTrying = std::move(keepTrying), opened = std::move(opened)] { Run(keepTrying, opened); });
    } catch (const std::system_error& error) {
        // Without a thread nothing would ever run posted work, so posts are refused again and
        // those already taken are dropped.
        std::lock_guard<std::mutex> guard(postLock_);
        accepting_ = false;
        posted_.clear();
        return fail(error.code().value());
    }
    return true;
}

// Start plus a wait for the outcome, so the caller blocks while the loop thread tries to connect.
// The promise is shared because std::function needs a copyable callable, and so that it outlives
// this call while set_value is still finishing.
bool EngineConnection::Open(Handler& handler, const std::function<bool()>& keepTrying, int* errorCode) {
    auto outcome = std::make_shared<std::promise<int>>();
    std::future<int> opened = outcome->get_future();
    if (!Start(
            handler, keepTrying, [outcome](int error) { outcome->set_value(error); }, errorCode)) {
        return false;
    }
    const int error = opened.get();
    if (error != 0 && errorCode != nullptr) {
        *errorCode = error;
    }
    return error == 0;
}

// Returns 0 with `socket_` set, or an errno value: ECANCELED when Close was called, ECHILD when
// `keepTrying` said no, ECONNREFUSED when the port was in use but an attempt failed, ETIMEDOUT
// when the port was never seen in use.
int EngineConnection::Connect(const std::function<bool()>& keepTrying) {
    std::unique_ptr<WebSocket> socket;
    const auto deadline = Clock::now() + kConnectDeadline;
    int lastError = ETIMEDOUT;
    for (;;) {
        if (stopping_) {
            return ECANCELED;
        }
        if (keepTrying && !keepTrying()) {
            return ECHILD;
        }
        // Probing first keeps the client's diagnostics to the one attempt that can succeed.
        if (IsEnginePortInUse(address_)) {
            socket = WebSocket::openUrl(EngineRpcUrl(address_), std::string());
            if (socket && socket->readyState() == WebSocket::Open) {
                break;
            }
            socket.reset();
            lastError = ECONNREFUSED;
        }
        // Tested after the attempt, so at least one is made however late the thread gets to run.
        if (Clock::now() >= deadline) {
            return lastError;
        }
        // Close wakes the pause; posted work may too, and stays posted for the loop.
        wake_.Wait(platform::kInvalidSocket, false, static_cast<int>(kConnectRetryPause.count()));
    }
    // Opening the socket can take a while, so both conditions are checked again before the
    // connection is adopted.
    if (stopping_) {
        return ECANCELED;
    }
    if (keepTrying && !keepTrying()) {
        return ECHILD;
    }
    socket_ = std::move(socket);
    return 0;
}

void EngineConnection::Run(const std::function<bool()>& keepTrying, const std::function<void(int error)>& opened) {
    platform::SetCurrentThreadName("morvel-engine");
    const int error = Connect(keepTrying);
    if (error != 0) {
        {
            // Posts are closed before `opened` reports the failure, so whoever hears of it can no
            // longer queue work that would never run. The handler gets no OnClosed on this path.
            std::lock_guard<std::mutex> guard(postLock_);
            accepting_ = false;
            posted_.clear();
        }
        if (opened) {
            opened(error);
        }
        return;
    }
    // Set before `opened` is called, so a caller released by it already sees the connection as
    // running.
    running_ = true;
    if (opened) {
        opened(0);
    }
    Loop();
}

// The flag is set before the wake-up; the other way round, the loop could wake, find nothing to do
// and sleep again. Repeated calls are harmless, but the loop thread must not call this, since it
// would join itself.
void EngineConnection::Close() {
    stopping_ = true;
    wake_.Wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    std::lock_guard<std::mutex> guard(postLock_);
    accepting_ = false;
    posted_.clear();
}

// False means the work will not run. True means it was queued, yet it is dropped if the connection
// ends first. The flag and the queue share one lock, so nothing slips in after the final clearing.
bool EngineConnection::Post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> guard(postLock_);
        if (!accepting_) {
            return false;
        }
        posted_.push_back(std::move(work));
    }
    wake_.Wake();
    return true;
}

// For the loop thread, as `socket_` and `pending_` have no lock. `then` runs with null on timeout
// or loss of the connection; when the socket is not open, that happens before Call returns.
void EngineConnection::Call(const std::string& method, Json params, Continuation then,
                            std::chrono::milliseconds timeout) {
    if (!socket_ || socket_->readyState() != WebSocket::Open) {
        if (then) {
            then(nullptr, {});
        }
        return;
    }
    const std::string id = "morvel-" + std::to_string(++nextId_);
    socket_->sendText(BuildRequest(method, std::move(params), secret_, id));
    // Adding the entry after sendText is early enough: answers are only read in the loop's
    // dispatch, on this same thread.
    pending_.emplace(id, Pending{std::move(then), Clock::now() + timeout});
}

void EngineConnection::HandleMessage(const std::string& text) {
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        return;
    }
    const auto id = message.find("id");
    if (id != message.end() && !id->is_null()) {
        // An answer: to one of our requests, or to nothing we asked (dropped).
        if (!id->is_string() || (!message.contains("result") && !message.contains("error"))) {
            return;
        }
        const auto pending = pending_.find(id->get<std::string>());
        if (pending == pending_.end()) {
            return;
        }
        // Taken out of the table before it is called, because the continuation may issue a Call of
        // its own, which changes `pending_`.
        Continuation then = std::move(pending->second.then);
        pending_.erase(pending);
        if (then) {
            then(&message, text);
        }
        return;
    }
    const auto method = message.find("method");
    if (method != message.end() && method->is_string()) {
        static const Json kNoParams = Json::array();
        const auto params = message.find("params");
        handler_->OnNotification(method->get<std::string>(), params != message.end() ? *params : kNoParams);
    }
}

// A request whose deadline equals `now` has expired. Should its answer still arrive, HandleMessage
// finds no entry and drops it, so a continuation runs only once.
void EngineConnection::ExpireRequests(Clock::time_point now) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.deadline <= now) {
            Continuation then = std::move(it->second.then);
            it = pending_.erase(it);
            if (then) {
                then(nullptr, {});
            }
        } else {
            ++it;
        }
    }
}

void EngineConnection::FailAllPending() {
    // Starts from the front each time instead of iterating, since continuations may touch the
    // table. It does end: the socket is no longer open here, so Call adds no entries.
    while (!pending_.empty()) {
        Continuation then = std::move(pending_.begin()->second.then);
        pending_.erase(pending_.begin());
        if (then) {
            then(nullptr, {});
        }
    }
}

// Each pass runs posted work, exchanges data with the socket, expires requests, serves the
// handler's deadline and then sleeps until the next event. Handler callbacks and continuations
// therefore all run on this one thread.
void EngineConnection::Loop() {
    for (;;) {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard<std::mutex> guard(postLock_);
            // Swapped out so that the items run without the lock; an item may then call Post
            // itself, and its work waits for the next pass.
            work.swap(posted_);
        }
        if (stopping_) {
            break;
        }
        for (auto& item : work) {
            item();
        }
        // Sends what the work asked for and reads what came, until a read brings no whole message: what the
        // messages asked for goes out at once, and nothing read stays undelivered while the loop sleeps.
        for (bool delivered = true; delivered;) {
            socket_->poll(0);
            delivered = false;
            socket_->dispatch([this, &delivered](const std::string& text) {
                delivered = true;
                HandleMessage(text);
            });
        }
        if (socket_->readyState() == WebSocket::Closed) {
            break;
        }

        auto now = Clock::now();
        ExpireRequests(now);
        if (handler_->NextDeadline() <= now) {
            handler_->OnDeadline(now);
        }
        // Called once in each pass, after messages and deadlines are dealt with and before the
        // next deadline is read, so a deadline it changes still counts for this sleep.
        handler_->OnSettled();
        now = Clock::now();
        Clock::time_point next = handler_->NextDeadline();
        // The earliest deadline decides: with the handler due in 300 ms and a request expiring in
        // 50 ms, the wait is 50 ms.
        for (const auto& [id, pending] : pending_) {
            next = std::min(next, pending.deadline);
        }
        {
            std::lock_guard<std::mutex> guard(postLock_);
            // Work posted during this pass, by a callback for instance, is run at once instead of
            // after a sleep.
            if (!posted_.empty()) {
                continue;
            }
        }
        // Passing hasPendingSend lets the wait also end when the socket can take more data, so
        // requests made late in the pass do not sit in the buffer.
        wake_.Wait(socket_->socketHandle(), socket_->hasPendingSend(), MillisecondsUntil(next, now));
    }

    {
        // Refused from here on, so a Post from the continuations or OnClosed below returns false
        // instead of queueing work no pass will run.
        std::lock_guard<std::mutex> guard(postLock_);
        accepting_ = false;
        posted_.clear();
    }
    if (socket_->readyState() == WebSocket::Open) {
        // A polite close; whatever the peer does with it, the connection ends here.
        socket_->close();
        const auto deadline = Clock::now() + kCloseFlushDeadline;
        // Ends when the peer has closed, the close frame has left or 200 ms have passed, whichever
        // comes first.
        while (socket_->readyState() != WebSocket::Closed && socket_->hasPendingSend() && Clock::now() < deadline) {
            wake_.Wait(socket_->socketHandle(), true, MillisecondsUntil(deadline, Clock::now()));
            socket_->poll(0);
        }
    }
    // The order matters: continuations learn of the loss before OnClosed, and the socket is
    // released only after both, as they may still reach Call, which looks at its state.
    FailAllPending();
    handler_->OnClosed();
    socket_.reset();
    running_ = false;
}

} // namespace morvel
