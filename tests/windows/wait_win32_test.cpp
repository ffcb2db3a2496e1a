// The engine loop's waits on Windows: the wake signal (WSAPoll with a loopback pair), waiting for a process to end
// on its handle, and thread names.
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/thread_name.h"
#include "platform/wake.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <ws2tcpip.h>

#include <chrono>
#include <string>
#include <thread>

using namespace morvel::platform;
using namespace std::chrono_literals;

namespace {

// A connected TCP pair on 127.0.0.1: [0] is waited on, [1] writes to it.
struct LoopbackPair {
    SOCKET ends[2] = {INVALID_SOCKET, INVALID_SOCKET};

    LoopbackPair() {
        if (!StartSocketLibrary()) {
            return;
        }
        SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        auto* named = reinterpret_cast<sockaddr*>(&address); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        if (listener != INVALID_SOCKET && ::bind(listener, named, sizeof address) == 0 &&
            ::getsockname(listener, named, &length) == 0 && ::listen(listener, 1) == 0) {
            ends[1] = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            if (::connect(ends[1], named, sizeof address) == 0) {
                ends[0] = ::accept(listener, nullptr, nullptr);
            }
        }
        ::closesocket(listener);
    }
    ~LoopbackPair() {
        for (SOCKET end : ends) {
            if (end != INVALID_SOCKET) {
                ::closesocket(end);
            }
        }
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;
};

TEST(WindowsWakeSignal, WakesOnAWakeOnTheSocketAndAtTheTimeLimit) {
    WakeSignal wake;
    ASSERT_TRUE(wake.IsUsable());
    const LoopbackPair pair;
    ASSERT_NE(pair.ends[0], INVALID_SOCKET);
    const auto waited = static_cast<SocketHandle>(pair.ends[0]);

    // A wake given before the wait is kept, and several count as one; the wait after it sleeps until the limit.
    wake.Wake();
    wake.Wake();
    WakeReasons reasons = wake.Wait(waited, false, 5000);
    EXPECT_TRUE(reasons.woken);
    EXPECT_FALSE(reasons.socketReady);
    const auto start = std::chrono::steady_clock::now();
    reasons = wake.Wait(waited, false, 100);
    EXPECT_FALSE(reasons.woken || reasons.socketReady);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);

    // Another thread's wake ends a wait without limit.
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        wake.Wake();
    });
    EXPECT_TRUE(wake.Wait(waited, false, -1).woken);
    waker.join();

    // Bytes on the socket end it too.
    ASSERT_EQ(::send(pair.ends[1], "x", 1, 0), 1);
    EXPECT_TRUE(wake.Wait(waited, false, -1).socketReady);
    // Asking for writability ends it at once on a socket with room.
    char byte = 0;
    ASSERT_EQ(::recv(pair.ends[0], &byte, 1, 0), 1);
    EXPECT_TRUE(wake.Wait(waited, true, 5000).socketReady);
    // Without a socket only the wake and the limit count.
    wake.Wake();
    EXPECT_TRUE(wake.Wait(kInvalidSocket, false, 5000).woken);
}

// Run only as the child of the test below, as a process that stays until it is ended.
TEST(WindowsWaitForProcessEnd, DISABLED_StaysAMinute) {
    std::this_thread::sleep_for(60s);
}

ProcessId SpawnThisProgram(const std::string& filter) {
    ProcessId pid = 0;
    int error = 0;
    EXPECT_TRUE(SpawnProcess({ExecutablePath(), "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter},
                             kInvalidPipe, kInvalidPipe, kInvalidPipe, pid, error))
        << error;
    return pid;
}

TEST(WindowsWaitForProcessEnd, ReturnsWhenTheProcessEndsAndNotBefore) {
    const ProcessId stayer = SpawnThisProgram("WindowsWaitForProcessEnd.DISABLED_StaysAMinute");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitForProcessEnd(stayer, 200));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    ASSERT_TRUE(KillProcess(stayer));
    EXPECT_TRUE(WaitForProcessEnd(stayer, 10000));
    EXPECT_FALSE(IsProcessRunning(stayer));
    // A process that ends by itself (no test matches the filter).
    EXPECT_TRUE(WaitForProcessEnd(SpawnThisProgram("NoSuchTest.*"), 30000));
}

TEST(WindowsThreadName, TheSystemKeepsTheNameWhereItHasThreadNames) {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): GetProcAddress's documented use.
    const auto getDescription = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    std::wstring name;
    std::thread named([&] {
        SetCurrentThreadName("a name longer than any fifteen-character limit");
        SetCurrentThreadName("morvel-engine");
        PWSTR description = nullptr;
        if (getDescription != nullptr && SUCCEEDED(getDescription(::GetCurrentThread(), &description))) {
            name = description;
            ::LocalFree(description);
        }
    });
    named.join();
    if (getDescription == nullptr) {
        GTEST_SKIP() << "this system has no thread names";
    }
    EXPECT_EQ(name, L"morvel-engine");
}

} // namespace
