// Engine JSON-RPC client and receive thread.
#include "engine/engine_rpc.h"

#include "app/shared_secret.h"
#include "engine/websocket/easywsclient.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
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
// A close that cannot be sent (a peer that stopped reading) must not hang the caller.
constexpr auto kJoinDeadline = 5s;

struct ReceiveThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

struct RpcState {
    std::mutex replyLock;
    std::string statusReply;
    std::string resultReply;

    // Guards the connection pointer and the thread; requests copy the pointer and send outside the lock.
    std::mutex connectionLock;
    std::shared_ptr<WebSocket> connection;
    ReceiveThread receiver;
};

// Never destroyed: a receive thread still running while the program exits keeps valid state to the end.
RpcState& State() {
    static auto* state = new RpcState;
    return *state;
}

std::shared_ptr<WebSocket> CurrentConnection() {
    auto& state = State();
    std::lock_guard<std::mutex> guard(state.connectionLock);
    return state.connection;
}

void Send(const std::string& method, Json params) {
    const auto connection = CurrentConnection();
    if (!connection) {
        return;
    }
    connection->sendText(BuildRequest(method, std::move(params)));
}

void StopReceiver(std::shared_ptr<WebSocket> connection, ReceiveThread receiver) {
    if (connection) {
        connection->close();
    }
    if (!receiver.thread.joinable()) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kJoinDeadline;
    while (!receiver.done->load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kReceivePause);
    }
    if (receiver.done->load()) {
        receiver.thread.join();
    } else {
        // It holds its own reference to the connection and touches only never-destroyed state.
        receiver.thread.detach();
    }
}

} // namespace

std::mutex& ReplyLock() {
    return State().replyLock;
}

std::string& StatusReplyBuffer() {
    return State().statusReply;
}

std::string& ResultReplyBuffer() {
    return State().resultReply;
}

std::string CopyStatusReplyBuffer() {
    std::lock_guard<std::mutex> guard(ReplyLock());
    return StatusReplyBuffer();
}

std::string CopyResultReplyBuffer() {
    std::lock_guard<std::mutex> guard(ReplyLock());
    return ResultReplyBuffer();
}

void ClearReplyBuffers() {
    std::lock_guard<std::mutex> guard(ReplyLock());
    StatusReplyBuffer().clear();
    ResultReplyBuffer().clear();
}

std::string BuildRequest(const std::string& method, Json params) {
    if (!params.is_array()) {
        params = Json::array();
    }
    params.insert(params.begin(), Json(kTokenPrefix + SharedSecret()));
    const Json request = {
        {"id", kEngineRequestId}, {"jsonrpc", kJsonRpcVersion}, {"method", method}, {"params", params}};
    return request.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool IsEnginePortInUse() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(kEngineRpcHost, std::to_string(kEngineRpcPort).c_str(), &hints, &result) != 0) {
        return false;
    }
    bool inUse = false;
    for (const addrinfo* p = result; p != nullptr && !inUse; p = p->ai_next) {
        const int fd = ::socket(p->ai_family, p->ai_socktype | SOCK_CLOEXEC, p->ai_protocol);
        if (fd < 0) {
            continue;
        }
        inUse = ::connect(fd, p->ai_addr, p->ai_addrlen) == 0;
        ::close(fd);
    }
    ::freeaddrinfo(result);
    return inUse;
}

bool ConnectEngine() {
    return ConnectEngine({}, nullptr);
}

bool ConnectEngine(const std::function<bool()>& keepTrying, int* errorCode) {
    const auto fail = [errorCode](int code) {
        if (errorCode != nullptr) {
            *errorCode = code;
        }
        return false;
    };
    DisconnectEngine();
    // Replies of an earlier engine would otherwise be read as answers of the new one.
    ClearReplyBuffers();

    std::shared_ptr<WebSocket> connection;
    const auto deadline = std::chrono::steady_clock::now() + kConnectDeadline;
    int lastError = ETIMEDOUT;
    for (;;) {
        if (keepTrying && !keepTrying()) {
            return fail(ECHILD);
        }
        // Probing first keeps the client's diagnostics to the one attempt that can succeed.
        if (IsEnginePortInUse()) {
            connection = WebSocket::openUrl(kEngineRpcUrl, std::string());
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

    ReceiveThread receiver;
    receiver.done = std::make_shared<std::atomic<bool>>(false);
    try {
        receiver.thread = std::thread([connection, done = receiver.done] {
            ReceiveLoop(*connection);
            done->store(true);
        });
    } catch (const std::system_error& error) {
        return fail(error.code().value());
    }
    auto& state = State();
    std::lock_guard<std::mutex> guard(state.connectionLock);
    state.connection = std::move(connection);
    state.receiver = std::move(receiver);
    return true;
}

void DisconnectEngine() {
    auto& state = State();
    std::shared_ptr<WebSocket> connection;
    ReceiveThread receiver;
    {
        std::lock_guard<std::mutex> guard(state.connectionLock);
        connection = std::move(state.connection);
        receiver = std::move(state.receiver);
    }
    StopReceiver(std::move(connection), std::move(receiver));
}

bool IsEngineConnected() {
    const auto connection = CurrentConnection();
    return connection && connection->readyState() == WebSocket::Open;
}

void AddUri(const std::string& url) {
    Send("aria2.addUri", Json::array({Json::array({url})}));
}

Json TellStatus(const std::string& gid) {
    if (gid.empty()) {
        return Json("");
    }
    Json keys = Json::array();
    for (const char* key : kStatusKeys) {
        keys.push_back(key);
    }
    Send("aria2.tellStatus", Json::array({gid, keys}));
    // The reply to this request arrives later; the newest one so far answers an earlier call.
    Json reply = Json::parse(CopyStatusReplyBuffer(), nullptr, false);
    // Returned by move, never copied: copying a value recurses once per nesting level, so a deeply nested reply
    // would overflow the stack.
    if (reply.is_discarded()) {
        return Json();
    }
    return reply;
}

bool PauseAll() {
    Send("aria2.pauseAll", Json::array());
    return true;
}

bool UnpauseAll() {
    Send("aria2.unpauseAll", Json::array());
    return true;
}

bool ChangeGlobalOption(const std::string& key, const std::string& value) {
    Json option = Json::object();
    option[key] = value;
    Send("aria2.changeGlobalOption", Json::array({option}));
    return true;
}

int ReceiveLoop(easywsclient::WebSocket& connection) {
    while (connection.readyState() != WebSocket::Closed) {
        connection.poll(0);
        connection.dispatch([](const std::string& message) { SortReply(message); });
        std::this_thread::sleep_for(kReceivePause);
    }
    return 0;
}

void SortReply(const std::string& message) {
    if (message.find("result") == std::string::npos) {
        return;
    }
    const bool isStatus = message.find("status") != std::string::npos;
    if (!isStatus && message.find("OK") != std::string::npos) {
        return;
    }
    std::lock_guard<std::mutex> guard(ReplyLock());
    (isStatus ? StatusReplyBuffer() : ResultReplyBuffer()) = message;
}

} // namespace morvel
