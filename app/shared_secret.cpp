#include "app/shared_secret.h"

#include <mutex>

namespace morvel {

const char* const kShippedSharedSecret = "QMRTZ";

namespace {

struct SecretState {
    std::mutex lock;
    std::string secret = kShippedSharedSecret;
};

// Never destroyed: requests may still read it while the program exits.
SecretState& State() {
    static auto* state = new SecretState;
    return *state;
}

} // namespace

std::string SharedSecret() {
    auto& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.secret;
}

bool SetSharedSecret(const std::string& secret) {
    if (secret.empty()) {
        return false;
    }
    for (const char c : secret) {
        if (c < 0x21 || c > 0x7e) {
            return false;
        }
    }
    auto& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.secret = secret;
    return true;
}

} // namespace morvel
