// Request texts and the engine's address.
#include "engine/engine_rpc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace morvel {
namespace {

constexpr const char* kJsonRpcVersion = "2.0";
constexpr const char* kTokenPrefix = "token:";
constexpr const char* kStatusKeys[] = {"downloadSpeed", "totalLength", "completedLength", "status",
                                       "files",         "gid",         "errorCode",       "errorMessage"};

} // namespace

std::string EngineRpcUrl(const EngineAddress& address) {
    return "ws://" + address.host + ":" + std::to_string(address.port) + kEngineRpcPath;
}

bool IsEnginePortInUse(const EngineAddress& address) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(static_cast<std::uint16_t>(address.port));
    if (::inet_pton(AF_INET, address.host.c_str(), &socketAddress.sin_addr) != 1) {
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool inUse = ::connect(fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) == 0;
    ::close(fd);
    return inUse;
}

std::string BuildRequest(const std::string& method, Json params, const std::string& secret, const std::string& id) {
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
