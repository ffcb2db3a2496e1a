// Engine JSON-RPC client: the session's connection, requests and receive thread, and the reply buffers.
#include "engine/engine_rpc.h"

#include "engine/json_read.h"

#include "engine/engine_session.h"
#include "engine/websocket/easywsclient.h"
#include "platform/socket.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

namespace morvel {
namespace {

using easywsclient::WebSocket;
using namespace std::chrono_literals;

constexpr const char* kJsonRpcVersion = "2.0";
constexpr const char* kTokenPrefix = "token:";
constexpr const char* kStatusKeys[] = {"downloadSpeed", "totalLength", "completedLength", "status",
                                       "files",         "gid",         "errorCode",       "errorMessage"};
// The engine listens a moment after its start; on a loaded machine that can take a few seconds.
constexpr auto kConnectDeadline = 8s;
constexpr auto kConnectRetryPause = 50ms;
constexpr auto kReceivePause = 10ms;
constexpr int kReceivePauseMs = 10;
// A close that cannot be sent (a peer that stopped reading) must not hang the caller.
constexpr auto kJoinDeadline = 5s;

} // namespace

std::string EngineRpcUrl() {
    return std::string("ws://") + kEngineRpcHost + ":" + std::to_string(kEngineRpcPort) + kEngineRpcPath;
}

// ---- reply buffers ----

ReplyBuffers::Kind ReplyBuffers::Sort(const std::string& message) {
    if (message.find("result") == std::string::npos) {
        return Kind::Dropped;
    }
    const bool isStatus = message.find("status") != std::string::npos;
    if (!isStatus && message.find("OK") != std::string::npos) {
        return Kind::Dropped;
    }
    std::lock_guard<std::mutex> guard(lock_);
    (isStatus ? status_ : result_) = message;
    if (isStatus) {
        statusArrival_ = std::chrono::steady_clock::now();
    }
    return isStatus ? Kind::Status : Kind::Result;
}

std::string ReplyBuffers::Status() const {
    std::lock_guard<std::mutex> guard(lock_);
    return status_;
}

std::chrono::steady_clock::time_point ReplyBuffers::StatusArrival() const {
    std::lock_guard<std::mutex> guard(lock_);
    return statusArrival_;
}

std::string ReplyBuffers::Result() const {
    std::lock_guard<std::mutex> guard(lock_);
    return result_;
}

void ReplyBuffers::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    status_.clear();
    result_.clear();
}

// ---- free parts ----

std::string BuildRequest(const std::string& method, Json params, const std::string& secret, const char* id) {
    if (!params.is_array()) {
        params = Json::array();
    }
    params.insert(params.begin(), Json(kTokenPrefix + secret));
    const Json request = {{"id", id}, {"jsonrpc", kJsonRpcVersion}, {"method", method}, {"params", params}};
    return request.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json AddUriParams(const std::string& url, const std::string& fileName) {
    Json params = Json::array({Json::array({url})});
    if (!fileName.empty()) {
        params.push_back(Json{{"out", fileName}});
    }
    return params;
}

bool IsEnginePortInUse() {
    std::uint32_t address = 0;
    if (!platform::ParseIPv4(kEngineRpcHost, address)) {
        return false;
    }
    const platform::SocketHandle fd = platform::OpenStreamSocket();
    if (fd == platform::kInvalidSocket) {
        return false;
    }
    const bool inUse = platform::ConnectIPv4(fd, address, static_cast<std::uint16_t>(kEngineRpcPort)) == 0;
    platform::CloseSocket(fd);
    return inUse;
}

namespace {

using json_read::Member;
using json_read::Text;

// What the receive thread does with one message. `send` queues a request text on the connection (nothing in
// tests without one). Plain substring tests keep the parsing to the few messages that matter here.
template <class SendText>
void HandleMessage(const std::string& message, ReplyBuffers& replies, DownloadQueue& queue, const std::string& secret,
                   const SendText& send) {
    if (message.find(kCompletionRequestId) != std::string::npos) {
        const Json reply = Json::parse(message, nullptr, false);
        if (Text(Member(reply, "id")) == kCompletionRequestId) {
            const Json& result = Member(reply, "result");
            if (Text(Member(result, "status")) == kEngineStatusComplete) {
                const auto next = queue.OnComplete(Text(Member(result, "gid")),
                                                   ParseDecimalU64(Text(Member(result, "completedLength"))));
                if (next) {
                    send(BuildRequest("aria2.addUri", AddUriParams(next->url, next->fileName), secret));
                }
            }
            return;
        }
    }
    if (message.find("aria2.onDownloadComplete") != std::string::npos) {
        const Json notification = Json::parse(message, nullptr, false);
        const Json& params = Member(notification, "params");
        if (Text(Member(notification, "method")) == "aria2.onDownloadComplete" && params.is_array() &&
            !params.empty()) {
            // The announcement carries only the GID; its completed length comes with the answer.
            const Json keys = Json::array({"gid", "status", "completedLength"});
            send(BuildRequest("aria2.tellStatus", Json::array({Text(Member(params[0], "gid")), keys}), secret,
                              kCompletionRequestId));
        }
        return;
    }
    if (replies.Sort(message) == ReplyBuffers::Kind::Result) {
        const Json reply = Json::parse(message, nullptr, false);
        const Json& result = Member(reply, "result");
        if (result.is_string()) {
            queue.NoteAddedGid(result.get<std::string>());
        }
    }
}

} // namespace

// ---- the session's connection ----

std::shared_ptr<WebSocket> EngineSession::CurrentConnection() const {
    std::lock_guard<std::mutex> guard(connectionLock_);
    return connection_;
}

void EngineSession::Send(const std::string& method, Json params) {
    const auto connection = CurrentConnection();
    if (!connection) {
        return;
    }
    connection->sendText(BuildRequest(method, std::move(params), secret_));
}

bool EngineSession::ConnectEngine(const std::function<bool()>& keepTrying, int* errorCode) {
    const auto fail = [errorCode](int code) {
        if (errorCode != nullptr) {
            *errorCode = code;
        }
        return false;
    };
    DisconnectEngine();
    // Replies of an earlier engine would otherwise be read as answers of the new one.
    link_->replies.Clear();

    std::shared_ptr<WebSocket> connection;
    const auto deadline = std::chrono::steady_clock::now() + kConnectDeadline;
    int lastError = ETIMEDOUT;
    for (;;) {
        if (keepTrying && !keepTrying()) {
            return fail(ECHILD);
        }
        // Probing first keeps the client's diagnostics to the one attempt that can succeed.
        if (IsEnginePortInUse()) {
            connection = WebSocket::openUrl(EngineRpcUrl(), std::string());
            if (connection && connection->readyState() == WebSocket::Open) {
                break;
            }
            connection.reset();
            lastError = ECONNREFUSED;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return fail(lastError);
        }
        std::this_thread::sleep_for(kConnectRetryPause);
    }
    if (keepTrying && !keepTrying()) {
        return fail(ECHILD);
    }

    auto receiver = std::make_unique<ReceiveThread>();
    try {
        // The thread shares the connection and the buffers, never the session: it may outlive it.
        receiver->thread = std::thread([connection, link = link_, secret = secret_, done = receiver->done] {
            const auto send = [&connection](const std::string& text) { connection->sendText(text); };
            while (connection->readyState() != WebSocket::Closed) {
                // Waits for the engine's next message, so a completion is acted on the moment it arrives.
                connection->poll(kReceivePauseMs);
                connection->dispatch([&](const std::string& message) {
                    HandleMessage(message, link->replies, link->queue, secret, send);
                });
                // Sends what the messages asked for at once, not after the next wait.
                connection->poll(0);
            }
            done->store(true);
        });
    } catch (const std::system_error& error) {
        return fail(error.code().value());
    }
    std::lock_guard<std::mutex> guard(connectionLock_);
    connection_ = std::move(connection);
    receiver_ = std::move(receiver);
    return true;
}

void EngineSession::DisconnectEngine() {
    std::shared_ptr<WebSocket> connection;
    std::unique_ptr<ReceiveThread> receiver;
    {
        std::lock_guard<std::mutex> guard(connectionLock_);
        connection = std::move(connection_);
        receiver = std::move(receiver_);
    }
    if (connection) {
        connection->close();
    }
    if (!receiver || !receiver->thread.joinable()) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kJoinDeadline;
    while (!receiver->done->load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kReceivePause);
    }
    if (receiver->done->load()) {
        receiver->thread.join();
    } else {
        // It holds its own references to the connection and the buffers.
        receiver->thread.detach();
    }
}

bool EngineSession::IsEngineConnected() const {
    const auto connection = CurrentConnection();
    return connection && connection->readyState() == WebSocket::Open;
}

void EngineSession::AddUri(const std::string& url, const std::string& fileName) {
    Send("aria2.addUri", AddUriParams(url, fileName));
}

void EngineSession::AddFile(const QueuedFile& file) {
    AddUri(file.url, file.fileName);
}

void EngineSession::SortReply(const std::string& message) {
    HandleMessage(message, link_->replies, link_->queue, secret_, [this](const std::string& text) {
        if (const auto connection = CurrentConnection()) {
            connection->sendText(text);
        }
    });
}

Json EngineSession::TellStatus(const std::string& gid) {
    if (gid.empty()) {
        return Json("");
    }
    Json keys = Json::array();
    for (const char* key : kStatusKeys) {
        keys.push_back(key);
    }
    if (!awaitingStatus_ && CurrentConnection()) {
        awaitingStatus_ = true;
        awaitingSince_ = std::chrono::steady_clock::now();
    }
    Send("aria2.tellStatus", Json::array({gid, keys}));
    // The reply to this request arrives later; the newest one so far answers an earlier call.
    Json reply = Json::parse(link_->replies.Status(), nullptr, false);
    // Returned by move, never copied: copying a value recurses once per nesting level, so a deeply nested reply
    // would overflow the stack.
    if (reply.is_discarded()) {
        return Json();
    }
    return reply;
}

bool EngineSession::PauseAll() {
    // No refresh asks while paused: a request left unanswered now says nothing about the engine later.
    awaitingStatus_ = false;
    Send("aria2.pauseAll", Json::array());
    return true;
}

bool EngineSession::UnpauseAll() {
    Send("aria2.unpauseAll", Json::array());
    return true;
}

bool EngineSession::ChangeGlobalOption(const std::string& key, const std::string& value) {
    Json option = Json::object();
    option[key] = value;
    Send("aria2.changeGlobalOption", Json::array({option}));
    return true;
}

} // namespace morvel
