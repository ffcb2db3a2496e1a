// Faults of the network around a download: the mirror cutting a connection, a mirror and a statistics server
// that stall, a missing package file, a statistics server that fails. Each case says what the user sees.
#include <iostream>

#include "engine/engine_process.h"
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
// keeps moving, the window is never held longer than the bounded wait of the HTTP client by any single call
// (the start press and the completion tick each try the statistics three times), and the download completes.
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
    EXPECT_LE(longestCall, kHttpExchangeLimit + 5s);
    expectFilesIdentical();
    EXPECT_EQ(countLog("/dlstat?type=22"), 3);
    EXPECT_EQ(countLog("/dlstat?type=23"), 3);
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
    EXPECT_EQ(countLog("/dlstat?type=22"), 3);
    EXPECT_EQ(countLog("/dlstat?type=23"), 3);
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
