// The program object as the entry points build it: it shares its log with the controller, hands the controller
// to a host, and after Finish no longer reaches that host (which may be gone by then).
#include <gtest/gtest.h>

#include <memory>

#include "program/program.h"
#include "support/fake_host.h"
#include "support/fixtures.h"

namespace morvel {
namespace {

class ProgramTest : public ::testing::Test {
protected:
    test::Sandbox sandbox;
    test::ScopedEnv home{"HOME", (sandbox / "home").string()};
    test::ScopedEnv config{"XDG_CONFIG_HOME", (sandbox / "config").string()};
    test::ScopedEnv state{"XDG_STATE_HOME", (sandbox / "state").string()};
};

TEST_F(ProgramTest, WithoutALogGivenItKeepsOneInTheDefaultFolder) {
    Program program(false);
    ASSERT_NE(program.Log(), nullptr);
    EXPECT_EQ(program.Log()->Folder(), (sandbox / "state" / "morvel").string());
    EXPECT_EQ(program.Controller().Log(), program.Log());
    EXPECT_EQ(&program.Controller().System(), &program.System());
}

TEST_F(ProgramTest, TheHostIsReachedUntilFinish) {
    auto system = std::make_shared<test::FakeSystem>();
    auto log = std::make_shared<DiagnosticLog>((sandbox / "log").string());
    Program program(false, system, log);
    EXPECT_EQ(program.Controller().Log(), log);
    EXPECT_EQ(&program.System(), system.get());

    auto host = std::make_unique<test::FakeHost>();
    program.Controller().AttachHost(*host);
    program.Controller().OnInitDialog();
    EXPECT_EQ(host->navigations.size(), 1U);
    EXPECT_FALSE(host->folderEditText.empty());

    // Nothing was started, so nothing is pending: the end is at once and the host is let go.
    EXPECT_TRUE(program.Finish());
    host.reset();
    program.Controller().OnClose(); // would reach the host that is gone
    EXPECT_TRUE(program.Controller().HasEnded());
    EXPECT_TRUE(program.Finish());
}

} // namespace
} // namespace morvel
