// GetMachineId over injected adapter lists; MakeUuidText's form.
#include "platform/uuid.h"
#include "reporting/machine_identity.h"

#include <gtest/gtest.h>
#include <regex>

namespace morvel {
namespace {

using platform::NetworkAdapter;

NetworkAdapter Adapter(const std::string& description, std::uint8_t last, unsigned length = 6) {
    NetworkAdapter adapter;
    adapter.description = description;
    // The varying byte is the sixth, the last one shown in an id: 0xfe gives "00:1A:2B:3C:4D:FE".
    // The two bytes after it are non-zero, so an id that took in too many would be noticed.
    adapter.address = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, last, 0x77, 0x88};
    adapter.addressLength = length;
    return adapter;
}

NetworkAdapter ZeroAdapter(const std::string& description) {
    // The address is not set, so these tests rely on the type's default being all zeros.
    NetworkAdapter adapter;
    adapter.description = description;
    adapter.addressLength = 6;
    return adapter;
}

AdapterListProvider Listing(std::vector<NetworkAdapter> adapters, bool ok = true) {
    return [adapters = std::move(adapters), ok](std::vector<NetworkAdapter>& out) {
        // The list is filled in even when ok is false, so the failed-query case proves that the
        // result is dropped and not merely empty.
        out = adapters;
        return ok;
    };
}

TEST(GetMachineIdTest, TakesTheFirstRealAdapter) {
    // The copies are identical, so the two lists differ only in their count: 16 is the most the
    // query accepts, and 17 yields no id at all.
    std::vector<NetworkAdapter> seventeen(17, Adapter("eth (e1000e)", 0x01));
    std::vector<NetworkAdapter> sixteen(16, Adapter("eth (e1000e)", 0x01));
    struct Case {
        const char* name;
        AdapterListProvider provider;
        std::string id;
    };
    // Each case's last byte tells which adapter was chosen. In "every skip entry" the adapters end
    // in 1 to 4, so an id ending in 04 shows that the first three were all passed over. The match
    // on descriptions is case-sensitive.
    const std::vector<Case> cases = {
        {"VMware first, physical second",
         Listing({Adapter("VMware Virtual Ethernet Adapter", 0x01), Adapter("enp3s0 (r8169)", 0xfe)}),
         "00:1A:2B:3C:4D:FE"},
        {"lower-case vmware is not skipped", Listing({Adapter("vmware bridge (vmxnet3)", 0x0a)}), "00:1A:2B:3C:4D:0A"},
        {"every skip entry",
         Listing({Adapter("VirtualBox Host-Only", 1), Adapter("Microsoft VirtualPC", 2), Adapter("Kestrune QV net", 3),
                  Adapter("wlp2s0 (iwlwifi)", 4)}),
         "00:1A:2B:3C:4D:04"},
        {"all-zero address alone", Listing({ZeroAdapter("enp0s1 (virtio_net)")}), ""},
        {"all-zero address skipped", Listing({ZeroAdapter("enp0s1"), Adapter("enp0s2", 0x42)}), "00:1A:2B:3C:4D:42"},
        {"reported length not consulted", Listing({Adapter("ib0 (mlx4)", 0x05, 0)}), "00:1A:2B:3C:4D:05"},
        {"no adapters", Listing({}), ""},
        {"failed query", Listing({Adapter("eth0", 1)}, false), ""},
        {"sixteen adapters fit", Listing(sixteen), "00:1A:2B:3C:4D:01"},
        {"seventeen overflow the query", Listing(seventeen), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetMachineId(c.provider), c.id) << c.name;
    }
}

TEST(GetMachineIdTest, RealListGivesAWellFormedOrEmptyId) {
    const std::string id = GetMachineId();
    // An empty id is valid on a machine without a usable adapter.
    EXPECT_TRUE(id.empty() || std::regex_match(id, std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}"))) << id;
    // The id has to be stable between calls.
    EXPECT_EQ(GetMachineId(), id);
}

TEST(MakeUuidTextTest, FreshLowerCaseUuids) {
    const std::string first = MakeUuidText();
    // Checks the 8-4-4-4-12 layout and lower case only, not the version digits.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << first;
    EXPECT_NE(MakeUuidText(), first);
}

} // namespace
} // namespace morvel
