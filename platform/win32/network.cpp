// The adapters as GetAdaptersInfo lists them, read into the fixed buffer of sixteen records the identity rules
// were made for: a longer list fails the query rather than being cut short.
#include "platform/network.h"

#include <winsock2.h>

#include <iphlpapi.h>

#include <algorithm>
#include <vector>

namespace morvel::platform {
namespace {

constexpr ULONG kAdapterBufferBytes = 10368;

} // namespace

bool ListNetworkAdapters(std::vector<NetworkAdapter>& adapters) {
    std::vector<unsigned char> buffer(kAdapterBufferBytes);
    ULONG size = kAdapterBufferBytes;
    auto* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); // NOLINT
    if (::GetAdaptersInfo(first, &size) != ERROR_SUCCESS) {
        return false;
    }
    adapters.clear();
    for (const IP_ADAPTER_INFO* entry = first; entry != nullptr; entry = entry->Next) {
        NetworkAdapter adapter;
        adapter.description = entry->Description;
        const unsigned length = std::min<unsigned>(entry->AddressLength, adapter.address.size());
        std::copy_n(entry->Address, length, adapter.address.begin());
        adapter.addressLength = entry->AddressLength;
        adapters.push_back(std::move(adapter));
    }
    return true;
}

} // namespace morvel::platform
