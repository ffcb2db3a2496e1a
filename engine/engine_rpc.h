// The client of the engine's JSON-RPC 2.0 interface over one WebSocket connection to
// "ws://localhost:6800/jsonrpc", with a receive thread that keeps the connection moving and sorts replies
// into two buffers.
//
// Requests are fire-and-forget: every request carries the id "nnnd" and "token:" + SharedSecret() as its
// first parameter; replies are never matched to requests, a reader takes the newest reply of its kind.
// Requests, ConnectEngine and DisconnectEngine are called on the UI thread; the receive thread runs
// ReceiveLoop/SortReply. ReplyLock guards both buffers and is held only while one string is copied.
//
// The module state (connection, thread, buffers) is created on first use and never destroyed, so a receive
// thread still running while the process exits cannot touch freed memory. DisconnectEngine is the orderly
// end: it closes the connection and joins the thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace easywsclient {
class WebSocket;
}

namespace morvel {

using Json = nlohmann::json;

inline constexpr const char* kEngineRpcUrl = "ws://localhost:6800/jsonrpc";
inline constexpr const char* kEngineRpcHost = "localhost";
inline constexpr int kEngineRpcPort = 6800;
inline constexpr const char* kEngineRequestId = "nnnd";

// Opens the connection and starts its receive thread; a previous connection is closed and its thread joined
// first, and both reply buffers are emptied. The engine needs a moment after its start before it listens,
// so connecting is retried for a few seconds. `keepTrying`, when given, is asked before every attempt and
// after the connection is made; false ends the attempt as failed (used to stop waiting for an engine process
// that has already ended). Returns false when no open connection could be made, setting `errorCode` (when
// given) to a system error number: ETIMEDOUT, ECHILD (keepTrying said no) or ECONNREFUSED.
bool ConnectEngine();
bool ConnectEngine(const std::function<bool()>& keepTrying, int* errorCode = nullptr);

// Closes the connection (if any), waits for its receive thread to end and destroys it. Afterwards no thread
// of this module runs. Safe to call when not connected. The reply buffers keep their contents.
void DisconnectEngine();

// True while a connection exists and is open.
bool IsEngineConnected();

// True when something accepts TCP connections on the engine's port of the local host (any address
// "localhost" resolves to). Used to refuse starting an engine whose port another program holds.
bool IsEnginePortInUse();

// The requests. Without a connection nothing is built or sent; the bool results are always true.
void AddUri(const std::string& url);
// Sends a status request for `gid` (nothing when it is empty; then the JSON string "" is returned at once)
// and returns, without waiting, the parsed newest status reply received so far: normally the answer to the
// request of the previous call. Null when none has arrived or it does not parse.
Json TellStatus(const std::string& gid);
bool PauseAll();
bool UnpauseAll();
bool ChangeGlobalOption(const std::string& key, const std::string& value);

// The receive thread's body for `connection`: poll without waiting, dispatch complete messages to SortReply,
// sleep 10 ms, until the connection is Closed. Returns 0.
int ReceiveLoop(easywsclient::WebSocket& connection);

// Sorts one received message by plain substring tests on the raw text: without "result" it is dropped;
// with "status" it becomes StatusReplyBuffer; otherwise with "OK" it is dropped; otherwise it becomes
// ResultReplyBuffer. Runs on the receive thread; safe from any thread.
void SortReply(const std::string& message);

// The lock and the buffers it guards. Hold ReplyLock() while touching either buffer.
std::mutex& ReplyLock();
std::string& StatusReplyBuffer();
std::string& ResultReplyBuffer();

// Copies of the buffers taken under ReplyLock().
std::string CopyStatusReplyBuffer();
std::string CopyResultReplyBuffer();

// Empties both buffers under ReplyLock().
void ClearReplyBuffers();

// The request text for `method` and `params`, as sent: an object with "id", "jsonrpc", "method" and
// "params", where params starts with "token:" + SharedSecret(). Text that is not valid UTF-8 is replaced,
// never thrown on.
std::string BuildRequest(const std::string& method, Json params);

} // namespace morvel
