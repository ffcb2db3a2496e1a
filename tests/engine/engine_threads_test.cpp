// The console reader thread and the receive thread, with a real engine where one is needed. These run under
// ThreadSanitizer too; the mirror they download from is a separate process.
#include "app/shared_secret.h"
#include "app/string_table.h"
#include "app/working_folder.h"
#include "platform/process.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <mutex>

using namespace morvel;
using namespace morvel::test;
using namespace std::chrono_literals;

TEST(ConsoleInteractive, HandsOnWholeLinesAndStopsItsReader) {
    const int baseline = ThreadBaseline();
    {
        std::mutex lock;
        std::vector<std::string> lines;
        ConsoleInteractive console(true, [&](const std::string& line) {
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(line);
        });
        ASSERT_TRUE(console.Start());
        ASSERT_TRUE(console.Start()); // keeps the running reader
        EXPECT_EQ(ThreadCount(), baseline + 1);

        // What the child would print: a carriage return before the line feed stays, a last partial line is lost.
        const std::string printed = "one\ntwo\r\n\nthree";
        ASSERT_TRUE(platform::WritePipe(console.OutputWriteHandle(), printed.data(), printed.size()));
        ASSERT_TRUE(waitFor(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                return lines.size() >= 3;
            },
            10s));

        // Written unchanged, no line end added, to the child's input.
        ASSERT_TRUE(console.WriteLine("hello"));
        char buffer[16] = {};
        ASSERT_EQ(platform::ReadPipe(console.InputReadHandle(), buffer, sizeof buffer), 5);
        EXPECT_EQ(std::string(buffer, 5), "hello");

        console.Stop();
        EXPECT_EQ(ThreadCount(), baseline);
        EXPECT_EQ(lines, (std::vector<std::string>{"one", "two\r", ""}));
        EXPECT_FALSE(console.WriteLine("late"));
        console.Stop();
    }
    EXPECT_EQ(ThreadCount(), baseline);

    // A channel that never started leaves the program's own standard streams alone.
    bool openBefore[3];
    for (const int fd : {0, 1, 2}) {
        openBefore[fd] = ::fcntl(fd, F_GETFD) != -1;
    }
    { ConsoleInteractive unused(true); }
    for (const int fd : {0, 1, 2}) {
        EXPECT_EQ(::fcntl(fd, F_GETFD) != -1, openBefore[fd]) << fd;
    }
}

class EngineThreadsTest : public EngineFixture {};

TEST_F(EngineThreadsTest, RequestsReachTheEngineAndShutdownLeavesNothingBehind) {
    const int baseline = ThreadBaseline();
    ServePackage(8 * 1024 * 1024, 1, {"--rate", "256K"});
    ASSERT_TRUE(Start(FileUrl(files[0]))) << (ui.texts.empty() ? "" : ui.texts[0]);
    EXPECT_TRUE(ui.texts.empty());
    EXPECT_TRUE(session.IsEngineProcessAlive());
    // The reader and the receive thread.
    EXPECT_EQ(ThreadCount(), baseline + 2);

    ASSERT_TRUE(TickUntil([](const EngineStatus& s) { return s.Status == "active"; }, 30s));
    const std::string gid = session.QueueState().currentGid;
    ASSERT_FALSE(gid.empty());

    EngineProbe probe;
    ASSERT_TRUE(probe.open());
    // The blank in the folder name did not split the argument.
    EXPECT_EQ(probe.globalOption("dir"), downloadDir.string());

    session.PauseAll();
    EXPECT_TRUE(waitFor([&] { return probe.status(gid) == "paused"; }, 20s));
    EXPECT_TRUE(TickUntil([](const EngineStatus& s) { return s.Status == "paused"; }, 20s));
    session.UnpauseAll();
    EXPECT_TRUE(waitFor([&] { return probe.status(gid) == "active"; }, 20s));

    session.ChangeGlobalOption("max-overall-download-limit", "123456");
    EXPECT_TRUE(waitFor([&] { return probe.globalOption("max-overall-download-limit") == "123456"; }, 20s));

    // With a secret the engine does not know, nothing is done. The engine answers one connection in order, so
    // once the option sent afterwards with the right secret is seen, the wrong requests have been handled.
    ASSERT_TRUE(session.SetSecret("WRONG"));
    session.PauseAll();
    session.AddUri(FileUrl(files[0]) + "?again");
    session.ChangeGlobalOption("max-overall-download-limit", "1");
    ASSERT_TRUE(session.SetSecret(kShippedSharedSecret));
    session.ChangeGlobalOption("max-overall-download-limit", "654321");
    EXPECT_TRUE(waitFor([&] { return probe.globalOption("max-overall-download-limit") == "654321"; }, 20s));
    EXPECT_EQ(probe.status(gid), "active");
    const Json waiting = probe.call("aria2.tellWaiting", Json::array({0, 10}));
    EXPECT_EQ(waiting["result"].size(), 0U);
    EXPECT_EQ(probe.call("aria2.tellActive")["result"].size(), 1U);

    // A running engine's file cannot be rewritten; the next start would be abandoned quietly.
    std::string path;
    EXPECT_FALSE(
        UnpackProgramResource(IDR_PROGRAM_ENGINE, LoadResourceString(IDS_ENGINE_FILE_NAME), session.Secret(), path));
    EXPECT_EQ(path, enginePath);

    // Replacing the connection joins the old receive thread before the new one starts.
    ASSERT_TRUE(session.ConnectEngine());
    EXPECT_EQ(ThreadCount(), baseline + 2);
    EXPECT_TRUE(session.IsEngineConnected());

    const platform::ProcessId pid = session.EngineProcessId();
    EXPECT_TRUE(session.ShutdownEngine());
    EXPECT_FALSE(session.IsEngineProcessAlive());
    EXPECT_FALSE(platform::IsProcessRunning(pid));
    EXPECT_TRUE(RunningEngines(sandbox.path()).empty());
    EXPECT_FALSE(session.IsEngineConnected());
    EXPECT_EQ(ThreadCount(), baseline);
    // A second shutdown with nothing started ends at once.
    EXPECT_TRUE(session.ShutdownEngine());
}

TEST_F(EngineThreadsTest, ShutdownSweepsLeftoverEnginesByName) {
    // A leftover of an earlier run: same file name, not our child's process id.
    platform::ProcessId leftover = 0;
    int error = 0;
    ASSERT_TRUE(platform::SpawnProcess(
        {enginePath, "--conf-path=" + configPath, "-d", downloadDir.string(), "--rpc-listen-port=6801"},
        platform::kInvalidPipe, platform::kInvalidPipe, platform::kInvalidPipe, leftover, error));
    ASSERT_TRUE(waitFor([&] { return !RunningEngines(sandbox.path()).empty(); }, 10s));
    ASSERT_TRUE(Start("http://127.0.0.1:9/none.bin"));
    EXPECT_EQ(RunningEngines(sandbox.path()).size(), 2U);
    EXPECT_TRUE(session.ShutdownEngine());
    EXPECT_TRUE(waitFor([&] { return !platform::IsProcessRunning(leftover); }, 10s));
    EXPECT_TRUE(RunningEngines(sandbox.path()).empty());
}
