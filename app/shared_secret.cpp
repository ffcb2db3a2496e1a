/*
 * Makes and checks the engine secret: a stored one is used if it passes the check, otherwise
 * StartDownload takes a fresh one.
 */
#include "app/shared_secret.h"

#include "platform/random.h"

#include <array>
#include <cstdint>
#include <random>

namespace morvel {

bool IsUsableSecret(const std::string& secret) {
    if (secret.empty()) {
        return false;
    }
    for (const char c : secret) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where
        // unsigned, the second.
        if (c < 0x21 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

std::string MakeEngineSecret() {
    std::array<std::uint8_t, 16> bytes{};
    if (!platform::SystemRandomBytes(bytes.data(), bytes.size())) {
        std::random_device device;
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(device());
        }
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xf];
    }
    return text;
}

} // namespace morvel
