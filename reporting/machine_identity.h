// Identities carried by the reports: the machine id (hardware address of the first real network adapter) and
// fresh UUID texts. Computed afresh at every call; safe from any thread.
#pragma once

#include "platform/network.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace morvel {

// Fills the adapter list in the system's order; returns false when the list cannot be had.
using AdapterListProvider = std::function<bool(std::vector<platform::NetworkAdapter>&)>;

// The adapter query has room for this many adapter records; a longer list counts as a failed query.
inline constexpr std::size_t kMaxAdapterRecords = 16;

// "%02X:%02X:%02X:%02X:%02X:%02X" of the first adapter whose description names no virtual machine product and
// whose address is not all zero; empty when none qualifies or the query fails.
std::string GetMachineId();
std::string GetMachineId(const AdapterListProvider& listAdapters);

} // namespace morvel
