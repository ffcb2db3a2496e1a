// The console reader thread and the connection's loop thread, with a real engine where one is needed. These run under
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
namespace fs = std::filesystem;

TEST(ConsoleInteractive, HandsOnWholeLinesAndStopsItsReader) {
    const int baseline = ThreadBaseline();
    {
        std::mutex lock;
        std::vector<std::string> lines;
        ConsoleInteractive console([&](const std::string& line) {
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
    { ConsoleInteractive unused; }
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
    EXPECT_TRUE(session.PollEngineProcess());
    // The console reader and the connection's loop.
    EXPECT_EQ(ThreadCount(), baseline + 2);

    ASSERT_TRUE(TickUntil([](const EngineStatus& s) { return s.Status == "active"; }, 30s));
    const auto inFlight = session.Snapshot().queue.inFlight;
    ASSERT_EQ(inFlight.size(), 1U);
    const std::string gid = inFlight[0].gid;
    ASSERT_FALSE(gid.empty());

    EngineProbe probe(session.Secret(), session.Address());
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
    const std::string secret = session.Secret();
    ASSERT_TRUE(session.SetSecret("WRONG"));
    session.PauseAll();
    session.ChangeGlobalOption("max-overall-download-limit", "1");
    ASSERT_TRUE(session.SetSecret(secret));
    session.ChangeGlobalOption("max-overall-download-limit", "654321");
    EXPECT_TRUE(waitFor([&] { return probe.globalOption("max-overall-download-limit") == "654321"; }, 20s));
    EXPECT_EQ(probe.status(gid), "active");
    const Json waiting = probe.call("aria2.tellWaiting", Json::array({0, 10}));
    EXPECT_EQ(waiting["result"].size(), 0U);
    EXPECT_EQ(probe.call("aria2.tellActive")["result"].size(), 1U);

    // A running engine's file cannot be rewritten; the next start would be abandoned quietly.
    std::string path;
    EXPECT_FALSE(UnpackProgramResource(IDR_PROGRAM_ENGINE, session.LaunchFolder(),
                                       LoadResourceString(IDS_ENGINE_FILE_NAME), session.Secret(), path));
    EXPECT_EQ(path, enginePath);

    EXPECT_TRUE(session.Snapshot().connected);

    const platform::ProcessId pid = session.EngineProcessId();
    EXPECT_TRUE(session.ShutdownEngine());
    EXPECT_FALSE(session.PollEngineProcess());
    EXPECT_FALSE(platform::IsProcessRunning(pid));
    EXPECT_TRUE(RunningEngines(sandbox.path()).empty());
    EXPECT_FALSE(session.Snapshot().connected);
    EXPECT_EQ(ThreadCount(), baseline);
    // The launch folder with the configuration and its secret is gone with the engine.
    EXPECT_FALSE(fs::exists(configPath));
    EXPECT_EQ(session.LaunchFolder(), "");
    // A second shutdown with nothing started ends at once.
    EXPECT_TRUE(session.ShutdownEngine());
}

// An engine copy in a launch folder of `owner`, listening on its own port so that it never meets ours.
platform::ProcessId SpawnCopyEngine(const fs::path& runtime, int owner, const std::string& enginePath,
                                    const std::string& configPath, int port) {
    const fs::path folder = runtime / ("morvel-engine-" + std::to_string(owner) + "-test" + std::to_string(port));
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    fs::copy_file(enginePath, folder / fs::path(enginePath).filename());
    fs::copy_file(configPath, folder / fs::path(configPath).filename());
    platform::ProcessId pid = 0;
    int error = 0;
    EXPECT_TRUE(platform::SpawnProcess({(folder / fs::path(enginePath).filename()).string(),
                                        "--conf-path=" + (folder / fs::path(configPath).filename()).string(),
                                        "--rpc-listen-port=" + std::to_string(port)},
                                       platform::kInvalidPipe, platform::kInvalidPipe, platform::kInvalidPipe, pid,
                                       error));
    return pid;
}

// Before a launch, the engine an ended copy left running is stopped and its folder removed; the engine of a
// copy that still runs, and any other engine, is never touched, neither then nor at shutdown.
TEST_F(EngineThreadsTest, OnlyEnginesOfEndedCopiesAreStoppedAndShutdownStopsOnlyItsOwn) {
    platform::ProcessId gone = 0;
    platform::ProcessId alive = 0;
    int error = 0;
    ASSERT_TRUE(platform::SpawnProcess({"/bin/true"}, platform::kInvalidPipe, platform::kInvalidPipe,
                                       platform::kInvalidPipe, gone, error));
    ASSERT_TRUE(waitFor([&] { return !platform::IsProcessRunning(gone); }, 10s));
    ASSERT_TRUE(platform::SpawnProcess({"/bin/sleep", "60"}, platform::kInvalidPipe, platform::kInvalidPipe,
                                       platform::kInvalidPipe, alive, error));
    const fs::path runtime = sandbox / "runtime";
    const int endedPort = FreeLoopbackPort();
    const int runningPort = FreeLoopbackPort();
    const platform::ProcessId endedCopy = SpawnCopyEngine(runtime, gone, enginePath, configPath, endedPort);
    const platform::ProcessId runningCopy = SpawnCopyEngine(runtime, alive, enginePath, configPath, runningPort);
    // Whatever an assertion leaves behind is ended with the test.
    const std::shared_ptr<void> cleanup(nullptr, [&](void*) {
        for (const platform::ProcessId pid : {endedCopy, runningCopy, alive}) {
            if (platform::IsProcessRunning(pid)) {
                platform::KillProcess(pid);
            }
            waitFor([&] { return !platform::IsProcessRunning(pid); }, 10s);
        }
    });
    ASSERT_TRUE(waitFor([&] { return RunningEngines(runtime).size() == 2; }, 10s));

    ASSERT_TRUE(session.PrepareLaunchFolder(error));
    EXPECT_FALSE(platform::IsProcessRunning(endedCopy));
    EXPECT_FALSE(fs::exists(runtime / ("morvel-engine-" + std::to_string(gone) + "-test" + std::to_string(endedPort))));
    EXPECT_TRUE(platform::IsProcessRunning(runningCopy));
    EXPECT_TRUE(
        fs::exists(runtime / ("morvel-engine-" + std::to_string(alive) + "-test" + std::to_string(runningPort))));

    // Our own engine, started from the new folder, is the only one shutdown stops.
    std::string path;
    ASSERT_TRUE(UnpackProgramResource(IDR_PROGRAM_ENGINE, session.LaunchFolder(),
                                      LoadResourceString(IDS_ENGINE_FILE_NAME), session.Secret(), enginePath));
    ASSERT_TRUE(UnpackProgramResource(IDR_PROGRAM_ENGINE_CONFIG, session.LaunchFolder(),
                                      LoadResourceString(IDS_ENGINE_CONFIG_NAME), session.Secret(), configPath));
    ASSERT_TRUE(Start("http://127.0.0.1:9/none.bin")) << (ui.texts.empty() ? "" : ui.texts[0]);

    EXPECT_TRUE(session.ShutdownEngine());
    EXPECT_TRUE(platform::IsProcessRunning(runningCopy));
    EXPECT_EQ(RunningEngines(runtime).size(), 1U);
}

// Once our engine has ended and been reaped its id is forgotten: nothing is signalled later, whoever gets the id.
TEST_F(EngineThreadsTest, AReapedEngineIsForgottenAndNeverSignalledAgain) {
    ASSERT_TRUE(Start("http://127.0.0.1:9/none.bin"));
    const platform::ProcessId pid = session.EngineProcessId();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(platform::KillProcess(pid));
    EXPECT_TRUE(waitFor([&] { return !session.PollEngineProcess(); }, 10s));
    EXPECT_EQ(session.EngineProcessId(), 0);
    EXPECT_TRUE(session.IsEngineLost());
    EXPECT_TRUE(session.ShutdownEngine());
    EXPECT_EQ(session.EngineProcessId(), 0);
}
