// Fuzzes ParseDecimalU64 against a reference that keeps the whole number in 128 bits and reduces it at the end.
#include "engine/status_record.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    unsigned __int128 expected = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            expected = 0;
            break;
        }
        // Reducing modulo 2^64 after every step keeps the same residue as the whole number.
        expected = (expected * 10 + static_cast<unsigned>(c - '0')) & ~std::uint64_t{0};
    }
    morvel::fuzz::Require(morvel::ParseDecimalU64(text) == static_cast<std::uint64_t>(expected),
                          "ParseDecimalU64 differs from the 128-bit reference");
    return 0;
}
