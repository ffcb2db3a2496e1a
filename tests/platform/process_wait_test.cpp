// Waiting for a process to end, and the engine loop's wait-and-wake primitive.
#include "platform/process.h"
#include "platform/wake.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace morvel::platform;
using namespace std::chrono_literals;

namespace {

ProcessId Spawn(const std::vector<std::string>& argv) {
    ProcessId pid = 0;
    int error = 0;
    EXPECT_TRUE(SpawnProcess(argv, kInvalidPipe, kInvalidPipe, kInvalidPipe, pid, error)) << error;
    return pid;
}

TEST(WaitForProcessEnd, ReturnsWhenTheProcessEndsAndNotBefore) {
    const ProcessId sleeper = Spawn({"/bin/sleep", "60"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitForProcessEnd(sleeper, 200));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    ASSERT_TRUE(KillProcess(sleeper));
    EXPECT_TRUE(WaitForProcessEnd(sleeper, 10000));
    EXPECT_FALSE(IsProcessRunning(sleeper)); // reaped
    EXPECT_TRUE(WaitForProcessEnd(Spawn({"/bin/true"}), 10000));
}

TEST(WakeSignal, WakesOnAWakeOnTheSocketAndAtTheTimeLimit) {
    WakeSignal wake;
    ASSERT_TRUE(wake.IsUsable());
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);

    // A wake given before the wait is kept; the wait after it sleeps until the limit.
    wake.Wake();
    WakeReasons reasons = wake.Wait(pair[0], false, 5000);
    EXPECT_TRUE(reasons.woken);
    EXPECT_FALSE(reasons.socketReady);
    const auto start = std::chrono::steady_clock::now();
    reasons = wake.Wait(pair[0], false, 100);
    EXPECT_FALSE(reasons.woken || reasons.socketReady);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);

    // Another thread's wake ends a wait without limit.
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        wake.Wake();
    });
    EXPECT_TRUE(wake.Wait(pair[0], false, -1).woken);
    waker.join();

    // Bytes on the socket end it too.
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    EXPECT_TRUE(wake.Wait(pair[0], false, -1).socketReady);
    // Asking for writability ends it at once on a socket with room.
    char byte = 0;
    ASSERT_EQ(::read(pair[0], &byte, 1), 1);
    EXPECT_TRUE(wake.Wait(pair[0], true, 5000).socketReady);
    ::close(pair[0]);
    ::close(pair[1]);
}

} // namespace
