#include "app/shared_secret.h"

namespace morvel {

bool IsUsableSecret(const std::string& secret) {
    if (secret.empty()) {
        return false;
    }
    for (const char c : secret) {
        if (c < 0x21 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

} // namespace morvel
