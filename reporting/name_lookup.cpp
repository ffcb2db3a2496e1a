// The lookup runs on a detached thread that shares only a reference-counted record with the caller, so a caller
// that stopped waiting leaves nothing behind that the thread could touch.
#include "reporting/name_lookup.h"

#include "platform/socket.h"
#include "platform/thread_name.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace morvel {
namespace {

struct PendingLookup {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    bool found = false;
    std::uint32_t address = 0;
};

} // namespace

bool SystemLookupIPv4(const std::string& host, std::uint32_t& address) {
    return platform::LookupIPv4(host, address);
}

bool LookupIPv4Before(const std::string& host, std::chrono::steady_clock::time_point deadline, std::uint32_t& address,
                      IPv4Lookup lookup) {
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, host, lookup] {
            platform::SetCurrentThreadName("morvel-lookup");
            std::uint32_t answer = 0;
            const bool found = lookup(host, answer);
            {
                std::lock_guard lock(pending->mutex);
                pending->done = true;
                pending->found = found;
                pending->address = answer;
            }
            pending->answered.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock lock(pending->mutex);
    if (!pending->answered.wait_until(lock, deadline, [&pending] { return pending->done; }) || !pending->found) {
        return false;
    }
    address = pending->address;
    return true;
}

} // namespace morvel
