// Faults of the network around a download: the mirror cutting a connection, a mirror and a statistics server
// that stall, a missing package file, a statistics server that fails. Each case says what the user sees.
#include <csignal>
#include <iostream>

#include "engine/engine_process.h"
#include "engine/engine_session.h"
#include "reporting/http_client.h"
#include "support/controller_world.h"

namespace morvel::test {
namespace {

using namespace std::chrono_literals;

using NetworkFaults = ControllerWorld;

// The user sees nothing of the cut: the engine reconnects and continues the file, and the download ends with
// "下载完成，请开始安装。" and identical files.
TEST_F(NetworkFaults, DroppedConnectionMidFileStillEndsIdentical) {
    startMirror(6 * kMiB, 3, {"--drop-after", "part0002.bin:1M"});
    const Snapshot before = snapshot();
    initWithDownloadFolder();
    pressStart();
    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall || host->exitCode; }));
    ASSERT_EQ(controller->Mode(), ControllerMode::ReadyToInstall) << fatalContext;
    EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kCompleteText});
    expectFilesIdentical();
    expectDownloadFolderHoldsOnlyThePackage();
    controller->OnClose();
    expectNoEngineLeft();
    expectOnlyProgramFilesAdded(before);
}

// A mirror that trickles a few kilobytes per second and a statistics server that never answers: the speed line
// keeps moving, the window is never held by the reports (they go out on their own thread, still three attempts
// each and in their order), and the download completes.
TEST_F(NetworkFaults, StallingServersNeverHoldTheWindowBeyondTheBoundedWait) {
    startMirror(4096, 2, {"--rate", "4000", "--stat-stall"});
    initWithDownloadFolder();
    pressStart();
    const auto startPress = longestCall;
    ASSERT_EQ(controller->Mode(), ControllerMode::Downloading);
    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall || host->exitCode; }));
    ASSERT_EQ(controller->Mode(), ControllerMode::ReadyToInstall) << fatalContext;
    std::cout << "start press held the window " << startPress.count() << " ms; longest call " << longestCall.count()
              << " ms" << std::endl;
    // Far below one HTTP attempt's bound: the window only posts the reports.
    EXPECT_LT(longestCall, 3s);
    expectFilesIdentical();
    // The start statistics' three attempts, then the completion's three, in that order.
    EXPECT_TRUE(waitFor([&] { return countLog("/dlstat?type=23") == 3; }, 90s));
    std::vector<int> kinds;
    for (const std::string& line : mirror.logLines()) {
        if (line.find("/dlstat?type=2") != std::string::npos) {
            kinds.push_back(line.find("/dlstat?type=22") != std::string::npos ? 22 : 23);
        }
    }
    EXPECT_EQ(kinds, (std::vector<int>{22, 22, 22, 23, 23, 23}));
    controller->OnClose();
    expectNoEngineLeft();
}

// Statistics answered with 500: three attempts each, nothing shown, the download unaffected.
TEST_F(NetworkFaults, FailingStatisticsAreTriedThreeTimesAndNeverShown) {
    startMirror(2 * kMiB, 2, {"--stat-status", "500"});
    initWithDownloadFolder();
    pressStart();
    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall || host->exitCode; }));
    ASSERT_EQ(controller->Mode(), ControllerMode::ReadyToInstall) << fatalContext;
    EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kCompleteText});
    EXPECT_TRUE(waitFor([&] { return countLog("/dlstat?type=23") == 3; }, 30s));
    EXPECT_EQ(countLog("/dlstat?type=22"), 3);
    expectFilesIdentical();
    controller->OnClose();
    expectNoEngineLeft();
}

// The last package file answers 404: the user sees the fatal message, the program ends, the engine is gone, and
// the files that did arrive stay whole.
TEST_F(NetworkFaults, MissingFileEndsWithTheFatalMessageAndKeepsWhatArrived) {
    startMirror(3 * kMiB, 3, {"--missing", "morvel_setup.exe"});
    const Snapshot before = snapshot();
    initWithDownloadFolder();
    pressStart();
    ASSERT_TRUE(tickUntil([&] { return host->exitCode.has_value(); }));
    EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kFatalEngineText});
    EXPECT_EQ(host->exitCode, 0);
    EXPECT_FALSE(host->timerRunning);
    expectNoEngineLeft();
    for (const MirrorFile& file : mirror.files()) {
        const auto local = std::filesystem::path(downloads) / file.name;
        if (file.name == "morvel_setup.exe") {
            EXPECT_FALSE(std::filesystem::exists(local));
        } else {
            EXPECT_TRUE(readFile(local) == readFile(mirror.packageDir() / file.name)) << file.name;
        }
    }
    expectOnlyProgramFilesAdded(before);
}

} // namespace
} // namespace morvel::test

namespace morvel::test {
namespace {

// An engine that stops answering (its process stopped, so it neither ends nor closes its connection): the
// download ends with the fatal message within about the silence bound instead of showing its last speed forever.
TEST_F(NetworkFaults, AFrozenEngineEndsWithTheFatalMessage) {
    startMirror(8 * kMiB, 2, {"--rate", "200000"});
    initWithDownloadFolder();
    pressStart();
    ASSERT_TRUE(tickUntil([&] { return controller->Status().P2PState == kStageDownloading; }, 60s));
    const std::vector<int> engines = ourEngineProcesses();
    ASSERT_EQ(engines.size(), 1U);
    ASSERT_EQ(::kill(engines[0], SIGSTOP), 0);
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(tickUntil([&] { return host->exitCode.has_value(); }, kSilentEngineLimit + 30s));
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, kSilentEngineLimit - 1s);
    EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kFatalEngineText});
    ::kill(engines[0], SIGCONT);
    expectNoEngineLeft();
}

} // namespace
} // namespace morvel::test
