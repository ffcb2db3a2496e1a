// The machine's network adapters as the system lists them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvel::platform {

struct NetworkAdapter {
    std::string description;               // human-readable: interface name and driver
    std::array<std::uint8_t, 8> address{}; // hardware address, zero-padded
    unsigned addressLength = 0;
};

// Physical adapters in the system's order (virtual interfaces are left out). Returns false when the list
// cannot be read.
bool ListNetworkAdapters(std::vector<NetworkAdapter>& adapters);

} // namespace morvel::platform
