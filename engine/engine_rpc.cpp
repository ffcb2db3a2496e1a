// Request texts and the engine's address.
#include "engine/engine_rpc.h"

#include "platform/socket.h"

#include <cstdint>

namespace morvel {
namespace {

// Builds the JSON-RPC texts sent to the engine and probes its port. The params helpers give only a
// method's own arguments; BuildRequest puts the secret in front.
constexpr const char* kJsonRpcVersion = "2.0";
constexpr const char* kTokenPrefix = "token:";
// The engine link reads gid, status and completedLength from the answer to detect a completion, so
// these must stay.
constexpr const char* kStatusKeys[] = {"downloadSpeed", "totalLength", "completedLength", "status",
                                       "files",         "gid",         "errorCode",       "errorMessage"};

} // namespace

std::string EngineRpcUrl(const EngineAddress& address) {
    return "ws://" + address.host + ":" + std::to_string(address.port) + kEngineRpcPath;
}

bool IsEnginePortInUse(const EngineAddress& address) {
    std::uint32_t socketAddress = 0;
    // False also covers a host that is not a numeric IPv4 address and a socket that cannot be
    // opened.
    if (!platform::ParseIPv4(address.host.c_str(), socketAddress)) {
        return false;
    }
    const platform::SocketHandle fd = platform::OpenStreamSocket();
    if (fd == platform::kInvalidSocket) {
        return false;
    }
    const bool inUse = platform::ConnectIPv4(fd, socketAddress, static_cast<std::uint16_t>(address.port)) == 0;
    platform::CloseSocket(fd);
    return inUse;
}

std::string BuildRequest(const std::string& method, Json params, const std::string& secret, const std::string& id) {
    if (!params.is_array()) {
        params = Json::array();
    }
    // The token must come first: ["g1"] becomes ["token:" + secret, "g1"]. `params` is a copy, so
    // the caller's array is unchanged.
    params.insert(params.begin(), Json(kTokenPrefix + secret));
    const Json request = {{"id", id}, {"jsonrpc", kJsonRpcVersion}, {"method", method}, {"params", params}};
    // Invalid UTF-8, say in a file name, is replaced by U+FFFD; the default handler would throw.
    return request.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json AddUriParams(const std::string& url, const std::string& fileName, const std::string& sha256) {
    Json params = Json::array({Json::array({url})});
    // Renaming would leave whatever was planted under the name in place, where the installer is looked for.
    Json options = {{"allow-overwrite", "true"}, {"auto-file-renaming", "false"}};
    if (!fileName.empty()) {
        options["out"] = fileName;
    }
    if (!sha256.empty()) {
        options["checksum"] = "sha-256=" + sha256;
        options["check-integrity"] = "true";
    }
    params.push_back(std::move(options));
    return params;
}

Json TellStatusParams(const std::string& gid) {
    Json keys = Json::array();
    for (const char* key : kStatusKeys) {
        keys.push_back(key);
    }
    return Json::array({gid, keys});
}

Json ChangeGlobalOptionParams(const std::string& key, const std::string& value) {
    Json option = Json::object();
    option[key] = value;
    return Json::array({option});
}

} // namespace morvel
