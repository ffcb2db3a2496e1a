// The lookup runs on a detached thread that shares only a reference-counted record with the caller, so a caller
// that stopped waiting leaves nothing behind that the thread could touch.
#include "reporting/name_lookup.h"

#include "platform/thread_name.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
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
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr; // NOLINT
    ::freeaddrinfo(found);
    return true;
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
