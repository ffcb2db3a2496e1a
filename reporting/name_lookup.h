// Host name lookup with a deadline, for the HTTP client. The system lookup (getaddrinfo) has no timeout of its
// own and cannot be interrupted, so it runs on a thread of its own; when the deadline passes first, the caller
// goes on without an answer and that thread finishes and cleans up by itself later. Any thread may call it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace morvel {

// Looks `host` up and sets `address` to its first IPv4 address (network byte order). Blocks without bound: the
// system lookup itself.
bool SystemLookupIPv4(const std::string& host, std::uint32_t& address);

// A lookup with the shape of SystemLookupIPv4. Tests pass a slow one.
using IPv4Lookup = bool (*)(const std::string& host, std::uint32_t& address);

// Runs `lookup` for `host` and waits for it until `deadline`. True with `address` set when it answered in time;
// false when it failed, when the deadline passed first (`address` then stays as it was), or when no thread can
// be started.
bool LookupIPv4Before(const std::string& host, std::chrono::steady_clock::time_point deadline, std::uint32_t& address,
                      IPv4Lookup lookup = SystemLookupIPv4);

} // namespace morvel
