// The text side of the engine's JSON-RPC 2.0 interface: where the engine listens, what a request looks like,
// and the parameters of the requests the program makes. No sockets and no threads; the connection
// (engine_connection.h) sends what these build.
//
// Every request carries a fresh id of its own (the connection's pending table matches the answer to it) and
// "token:" + the session's secret as its first parameter.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace morvel {

using Json = nlohmann::json;

// The program's engine listens on the IPv4 loopback address at the port of the configuration's
// "rpc-listen-port" line; the engine is also given the port on its command line, which wins over the
// configuration, so a test can give each engine (or a scripted peer) a free port. The client connects to the
// address as given and never resolves a name, so no other local user listening on another loopback address
// (say [::1]) can be handed the token.
inline constexpr int kEngineRpcPort = 6800;
inline constexpr const char* kEngineRpcHost = "127.0.0.1";
inline constexpr const char* kEngineRpcPath = "/jsonrpc";

struct EngineAddress {
    std::string host = kEngineRpcHost;
    int port = kEngineRpcPort;
};

// "ws://127.0.0.1:6800/jsonrpc" for the default address.
std::string EngineRpcUrl(const EngineAddress& address = {});

// True when something accepts TCP connections at `address`: another program holds the port, so the engine is
// moved to a free one, and a launch there is refused.
bool IsEnginePortInUse(const EngineAddress& address);

// The request text for `method` and `params`, as sent: an object with "id", "jsonrpc", "method" and
// "params", where params starts with "token:" + `secret`. Text that is not valid UTF-8 is replaced, never
// thrown on.
std::string BuildRequest(const std::string& method, Json params, const std::string& secret, const std::string& id);

// The parameters of an add request for `url`, with the engine told to store the file as `fileName` when given.
// A file of that name already in the folder is never kept beside the new one under another name: it is
// overwritten, or, with `sha256` given (64 hex digits), checked against it first and kept only when it matches;
// a download whose bytes do not match ends in the engine's checksum error.
Json AddUriParams(const std::string& url, const std::string& fileName, const std::string& sha256 = {});

// The parameters of a status request for `gid` asking for the keys a refresh reads.
Json TellStatusParams(const std::string& gid);

// The parameters of a global option change of one option.
Json ChangeGlobalOptionParams(const std::string& key, const std::string& value);

} // namespace morvel
