// UUIDs from CoCreateGuid in the RPC library's string form (lower case).
#include "platform/uuid.h"

#include <windows.h>

#include <objbase.h>
#include <rpc.h>

namespace morvel::platform {

bool CreateUuidText(std::string& text) {
    GUID guid{};
    if (FAILED(::CoCreateGuid(&guid))) {
        return false;
    }
    RPC_CSTR converted = nullptr;
    if (::UuidToStringA(&guid, &converted) != RPC_S_OK || converted == nullptr) {
        return false;
    }
    text = reinterpret_cast<const char*>(converted); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    ::RpcStringFreeA(&converted);
    return true;
}

} // namespace morvel::platform
