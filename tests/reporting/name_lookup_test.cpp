// The bounded name lookup: a local name resolves through the system, a lookup that hangs is given up at the
// deadline and ends by itself later, and HttpGet reaches a local server by name.
#include "reporting/name_lookup.h"

#include "reporting/http_client.h"
#include "scripted_server.h"
#include "support/fixtures.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSlowLookup = 3s;
std::atomic<int> slowLookupsEnded{0};

bool SlowLookup(const std::string& /*host*/, std::uint32_t& address) {
    std::this_thread::sleep_for(kSlowLookup);
    address = htonl(INADDR_LOOPBACK);
    ++slowLookupsEnded;
    return true;
}

bool FailingLookup(const std::string& /*host*/, std::uint32_t& /*address*/) {
    return false;
}

TEST(NameLookupTest, LocalNameResolvesThroughTheSystem) {
    std::uint32_t address = 0;
    ASSERT_TRUE(LookupIPv4Before("localhost", Clock::now() + 10s, address));
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    EXPECT_FALSE(LookupIPv4Before("localhost", Clock::now() + 10s, address, FailingLookup));
}

TEST(NameLookupTest, AHangingLookupIsGivenUpAtTheDeadline) {
    std::uint32_t address = 7;
    const auto started = Clock::now();
    EXPECT_FALSE(LookupIPv4Before("hangs.example", started + 200ms, address, SlowLookup));
    const auto waited = Clock::now() - started;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, kSlowLookup - 1s);
    EXPECT_EQ(address, 7u);
    // The abandoned lookup still ends, on its own thread, touching nothing of the caller's.
    EXPECT_TRUE(test::waitFor([] { return slowLookupsEnded.load() == 1; }, 30s));
}

TEST(NameLookupTest, HttpGetReachesALocalServerByName) {
    test::ScriptedServer server;
    server.Serve({test::SendBytes("HTTP/1.1 200 OK\r\n\r\nby name")});
    std::string reply;
    EXPECT_TRUE(HttpGet("http://localhost:" + std::to_string(server.port()) + "/plan", reply));
    EXPECT_EQ(reply, "HTTP/1.1 200 OK\r\n\r\nby name");
    EXPECT_EQ(server.Request().substr(0, server.Request().find("\r\n\r\n")),
              "GET /plan HTTP/1.1\r\nHost: localhost\r\nAccept-Encoding: gzip\r\nConnection: Close");
}

} // namespace
} // namespace morvel
