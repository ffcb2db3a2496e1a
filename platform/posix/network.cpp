// Network adapters from /sys/class/net, in interface-index order. Interfaces under /sys/devices/virtual
// (loopback, bridges, veth, tun) are not adapters.
#include "platform/network.h"

#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace morvel::platform {
namespace {

// Without a newline, find gives npos and substr keeps the whole text.
std::string ReadFirstLine(const std::filesystem::path& path) {
    std::string text;
    ReadWholeFile(path.string(), text);
    return text.substr(0, text.find('\n'));
}

// Takes two hex digits and a colon per step: "00:1a:2b" stores 0x00, 0x1a and 0x2b and sets the
// length to 3. Empty text ends with length 0 and false, which keeps that interface out of the
// list.
bool ParseHardwareAddress(const std::string& text, NetworkAdapter& adapter) {
    unsigned length = 0;
    std::size_t pos = 0;
    while (pos + 2 <= text.size() && length < adapter.address.size()) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + pos, "%2x", &value) != 1) {
            return false;
        }
        adapter.address[length++] = static_cast<std::uint8_t>(value);
        pos += 2;
        if (pos < text.size() && text[pos] != ':') {
            return false;
        }
        ++pos;
    }
    adapter.addressLength = length;
    return length > 0;
}

} // namespace

bool ListNetworkAdapters(std::vector<NetworkAdapter>& adapters) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = "/sys/class/net";
    std::vector<std::pair<long, NetworkAdapter>> found;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path device = fs::canonical(it->path(), ec);
        // An interface can vanish between listing and resolving. The loop condition tests this
        // same ec, so leaving the error in place would end the whole listing.
        if (ec) {
            ec.clear();
            continue;
        }
        // The entries are links, so only the resolved path shows which device tree an interface
        // belongs to.
        if (device.string().find("/devices/virtual/") != std::string::npos) {
            continue;
        }
        NetworkAdapter adapter;
        if (!ParseHardwareAddress(ReadFirstLine(it->path() / "address"), adapter)) {
            continue;
        }
        const std::string name = it->path().filename().string();
        // A separate error code, because a missing driver link must not stop the loop. The
        // description is then the bare name, "eth0" instead of "eth0 (e1000e)".
        std::error_code driverError;
        const fs::path driver = fs::read_symlink(it->path() / "device" / "driver", driverError);
        adapter.description = driverError ? name : name + " (" + driver.filename().string() + ")";
        long index = 0;
        try {
            index = std::stol(ReadFirstLine(it->path() / "ifindex"));
        } catch (...) {
            index = 0;
        }
        found.emplace_back(index, std::move(adapter));
    }
    if (ec) {
        return false;
    }
    // Stable, so adapters whose index fell back to 0 come first and keep their listing order.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The caller's list is replaced only here, so a false return leaves it untouched.
    adapters.clear();
    for (auto& entry : found) {
        adapters.push_back(std::move(entry.second));
    }
    return true;
}

} // namespace morvel::platform
