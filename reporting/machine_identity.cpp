// Machine id from the adapter list.
#include "reporting/machine_identity.h"

#include <array>
#include <cstdio>

namespace morvel {
namespace {

// Adapters of virtual machine products, matched case-sensitively in the description.
constexpr std::array<const char*, 4> kSkippedAdapters{"VirtualBox", "VMware", "VirtualPC", "Kestrune QV"};
constexpr const char* kAllZeroAddress = "00:00:00:00:00:00";

bool IsSkipped(const platform::NetworkAdapter& adapter) {
    for (const char* name : kSkippedAdapters) {
        if (adapter.description.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string GetMachineId() {
    return GetMachineId(platform::ListNetworkAdapters);
}

std::string GetMachineId(const AdapterListProvider& listAdapters) {
    std::vector<platform::NetworkAdapter> adapters;
    if (!listAdapters || !listAdapters(adapters) || adapters.size() > kMaxAdapterRecords) {
        return {};
    }
    for (const auto& adapter : adapters) {
        if (IsSkipped(adapter)) {
            continue;
        }
        // The first six bytes whatever length the adapter reports.
        const auto& a = adapter.address;
        std::array<char, 18> text{};
        std::snprintf(text.data(), text.size(), "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
        if (std::string(text.data()) != kAllZeroAddress) {
            return text.data();
        }
    }
    return {};
}

} // namespace morvel
