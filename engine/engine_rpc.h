// What the engine's JSON-RPC 2.0 interface over one WebSocket connection to "ws://127.0.0.1:6800/jsonrpc" is
// made of, apart from the session that holds the connection (engine_session.h): the address, the request
// text, the two reply buffers the receive thread sorts replies into, and the receive loop itself.
//
// Requests are fire-and-forget: every request carries the id "nnnd" and "token:" + the session's secret as its
// first parameter; replies are never matched to requests, a reader takes the newest reply of its kind.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace easywsclient {
class WebSocket;
}

namespace morvel {

using Json = nlohmann::json;

// The port is fixed by the engine configuration's "rpc-listen-port" line. The engine listens on the loopback
// only; the client connects to the IPv4 loopback address and never resolves a name, so no other local user
// listening on another loopback address (say [::1]) can be handed the token.
inline constexpr int kEngineRpcPort = 6800;
inline constexpr const char* kEngineRpcHost = "127.0.0.1";
inline constexpr const char* kEngineRpcPath = "/jsonrpc";
// "ws://127.0.0.1:6800/jsonrpc".
std::string EngineRpcUrl();
inline constexpr const char* kEngineRequestId = "nnnd";
// The id of the status request the receive thread sends when the engine announces a download complete, to
// learn its completed length. Its reply never reaches the reply buffers.
inline constexpr const char* kCompletionRequestId = "morvel-complete";

// The newest status reply and the newest other result reply. Written by the receive thread, read by the owner's
// thread; the lock is held only while one string is copied.
class ReplyBuffers {
public:
    enum class Kind { Dropped, Status, Result };
    // Sorts one received message by plain substring tests on the raw text: without "result" it is dropped;
    // with "status" it becomes the status reply; otherwise with "OK" it is dropped; otherwise it becomes the
    // result reply. Returns where it went.
    Kind Sort(const std::string& message);
    std::string Status() const;
    std::string Result() const;
    // When the newest status reply arrived (the clock's epoch when none has).
    std::chrono::steady_clock::time_point StatusArrival() const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::string status_;
    std::string result_;
    std::chrono::steady_clock::time_point statusArrival_{};
};

// True when something accepts TCP connections on the engine's port of the IPv4 loopback address. Used to
// refuse starting an engine whose port another program holds.
bool IsEnginePortInUse();

// The request text for `method` and `params`, as sent: an object with "id", "jsonrpc", "method" and
// "params", where params starts with "token:" + `secret`. Text that is not valid UTF-8 is replaced, never
// thrown on.
std::string BuildRequest(const std::string& method, Json params, const std::string& secret,
                         const char* id = kEngineRequestId);

// The parameters of an add request for `url`, with the engine told to store the file as `fileName` when given.
Json AddUriParams(const std::string& url, const std::string& fileName);

} // namespace morvel
