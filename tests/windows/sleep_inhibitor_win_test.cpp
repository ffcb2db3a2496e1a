// The Windows sleep inhibitor against the real system (under Wine in the test command): the calling thread's
// execution state, read back through the previous state SetThreadExecutionState answers with. Each read sets the
// state it expects to find, so a right answer leaves the state as it was.
#include "platform/sleep_inhibitor.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace morvel::platform {
namespace {

constexpr EXECUTION_STATE kInhibited = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;
constexpr EXECUTION_STATE kAllowed = ES_CONTINUOUS;

// The thread's execution state, expected to be `expected`.
EXECUTION_STATE StateExpecting(EXECUTION_STATE expected) {
    return ::SetThreadExecutionState(expected);
}

TEST(SleepInhibitorWin32, HoldsTheSystemRequiredStateExactlyWhileInhibited) {
    ASSERT_NE(::SetThreadExecutionState(kAllowed), 0U);
    std::vector<std::string> lines;
    auto inhibitor = MakeSleepInhibitor([&](const std::string& line) { lines.push_back(line); });

    inhibitor->Hold(true, "downloading");
    EXPECT_EQ(StateExpecting(kInhibited), kInhibited);
    inhibitor->Hold(true, "downloading"); // already held: nothing changes, nothing said
    inhibitor->Hold(false, "paused");
    EXPECT_EQ(StateExpecting(kAllowed), kAllowed);
    inhibitor->Hold(false, "paused");

    // Taken again, then the inhibitor goes away still holding it: released all the same.
    inhibitor->Hold(true, "downloading");
    EXPECT_EQ(StateExpecting(kInhibited), kInhibited);
    inhibitor.reset();
    EXPECT_EQ(StateExpecting(kAllowed), kAllowed);

    const std::string taken = "sleep inhibited: downloading, through the thread's execution state (system required)";
    EXPECT_EQ(lines, (std::vector<std::string>{taken, "sleep allowed again: paused", taken,
                                               "sleep allowed again: the inhibitor was closed"}));
}

} // namespace
} // namespace morvel::platform
