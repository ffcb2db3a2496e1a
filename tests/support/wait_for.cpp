// Waiting for a condition, apart from the other fixtures as the Windows suites need it alone.
#include "support/fixtures.h"

#include <thread>

namespace morvel::test {

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return predicate();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace morvel::test
