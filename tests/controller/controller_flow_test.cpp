// The controller end to end: a recording host, the real engine (aria2c) and the local package mirror. Ticks are
// driven from the test loop. Every test runs in its own sandbox (home, config, temporary folder, PATH with a
// recording xdg-open).
#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/string_table.h"
#include "app/working_folder.h"
#include "controller/download_controller.h"
#include "controller/package_documents.h"
#include "platform/desktop.h"
#include "support/controller_world.h"
#include "tests/engine/engine_fixture.h"

namespace morvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeHost;
using test::FakeSystem;
using test::MirrorProcess;
using test::readFile;
using test::writeFile;

using test::kMiB;

class ControllerFlow : public test::ControllerWorld {};

TEST_F(ControllerFlow, WholeDownloadEndsInTheInstaller) {
    startMirror(6 * kMiB, 4, {"--rate", "3000000"});
    initWithDownloadFolder();
    ASSERT_FALSE(host->navigations.empty());
    EXPECT_EQ(host->navigations.front(), mirror.baseUrl() + "/download/gift/?uuId=" + controller->Settings().UUID);

    controller->OnStartButton();
    ASSERT_EQ(controller->Mode(), ControllerMode::Downloading);
    EXPECT_EQ(host->rangeUpper, 10000);
    EXPECT_TRUE(host->timerRunning);
    EXPECT_TRUE(host->progressVisible);
    EXPECT_FALSE(host->folderEditVisible);
    EXPECT_FALSE(host->browseVisible);

    // The folder is fixed once the download runs: an edit is put back.
    host->SetFolderEditText("/elsewhere");
    EXPECT_EQ(controller->Settings().TargetDir, downloads);
    EXPECT_EQ(host->folderEditText, downloads);

    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall; }))
        << "last status: " << host->statusText << " stage " << controller->Status().P2PState;
    EXPECT_FALSE(host->timerRunning);

    // Stage texts in order, then speed lines, then the cleared line.
    const auto& texts = host->statusTexts;
    const auto at = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) - texts.begin();
    };
    const std::regex speedLine(R"(^\d+(\.\d)?[KM]B/S \d+MB/\d+\.\dGB    剩余时间：(\d\d:\d\d:\d\d|不确定)$)");
    const auto firstSpeed =
        std::find_if(texts.begin(), texts.end(), [&](const std::string& t) { return std::regex_match(t, speedLine); }) -
        texts.begin();
    EXPECT_LT(at("获取下载信息..."), at("下载最新种子文件..."));
    EXPECT_LT(at("下载最新种子文件..."), firstSpeed);
    EXPECT_LT(firstSpeed, static_cast<long>(texts.size()));
    EXPECT_EQ(texts.back(), "");
    EXPECT_EQ(host->positions.back(), 10000);
    // Several files at once, and the bar never steps back.
    EXPECT_TRUE(std::is_sorted(host->positions.begin(), host->positions.end()));

    ASSERT_FALSE(host->messages.empty());
    EXPECT_EQ(host->messages.back().text, kCompleteText);
    EXPECT_FALSE(host->messages.back().ownedByDialog);

    // The plan came back through the report sender and drew the ticket.
    EXPECT_GE(controller->Settings().PlanValue, 1);
    EXPECT_LE(controller->Settings().PlanValue, 100);

    // Start and completion statistics (sent off the window thread, so waited for), and progress at every
    // five-percent step ending at 100.
    EXPECT_TRUE(test::waitFor([&] { return countLog("GET /dlstat?type=23&v=3.0.0&time=") == 1; }, 20s));
    EXPECT_EQ(countLog("GET /dlstat?type=22&v=3.0.0&time="), 1);
    std::vector<int> jindu;
    const std::string prefix = "GET /download/gift/uploadJindu?uuId=" + controller->Settings().UUID + "&jindu=";
    for (const std::string& line : mirror.logLines()) {
        if (line.rfind(prefix, 0) == 0) {
            jindu.push_back(std::stoi(line.substr(prefix.size())));
        }
    }
    ASSERT_FALSE(jindu.empty());
    for (std::size_t i = 1; i < jindu.size(); ++i) {
        EXPECT_LT((jindu[i - 1] + 1) / 5, (jindu[i] + 1) / 5) << "reports " << i - 1 << " and " << i;
    }
    EXPECT_GE(jindu.back(), 99);
    expectFilesIdentical();

    // The install press opens the installer in the download folder and ends the program.
    controller->OnStartButton();
    const std::string opened = readFile(openerLog);
    EXPECT_EQ(opened, downloads + "/morvel_setup.exe\n" + downloads + "\n");
    ASSERT_TRUE(host->exitCode.has_value());
    EXPECT_EQ(*host->exitCode, 0);
    EXPECT_FALSE(controller->Engine().PollEngineProcess());
}

TEST_F(ControllerFlow, CloseInTheMiddleThenAutorunContinuesToIdenticalFiles) {
    startMirror(8 * kMiB, 4, {"--rate", "1000000"});
    initWithDownloadFolder();
    NetworkSettingValues autorun = NetworkSettingValuesOf(controller->Settings());
    autorun.EnableAutoRun = true;
    controller->ApplyNetworkSettings(autorun);
    controller->OnStartButton();
    ASSERT_TRUE(
        tickUntil([&] { return controller->Status().P2PState == 14 && controller->Status().Percentage >= 20.0F; }));

    host->answers = {MessageAnswer::Yes};
    controller->OnClose();
    ASSERT_FALSE(host->messages.empty());
    EXPECT_EQ(host->messages.back().title, "取消确认");
    EXPECT_EQ(host->messages.back().text, kCloseQuestion);
    EXPECT_EQ(host->messages.back().buttons, MessageButtons::YesNo);
    ASSERT_EQ(host->exitCode, 0);
    EXPECT_FALSE(controller->Engine().PollEngineProcess());
    EXPECT_EQ(system.sleepRequests, (std::vector<std::string>{"inhibit: downloading", "allow: program ends"}));
    EXPECT_NE(settingsText().find("PauseDownLoad = 1"), std::string::npos) << settingsText();
    EXPECT_TRUE(fs::exists(platform::AutostartEntryPath(LoadResourceString(IDS_WINDOW_TITLE))));
    EXPECT_EQ(countLog("/dlstat?type=22"), 1);

    // The next start comes from the autostart entry: it continues the same folder without a start report.
    makeController(true);
    controller->OnInitDialog();
    EXPECT_EQ(controller->Settings().TargetDir, downloads);
    ASSERT_EQ(controller->Mode(), ControllerMode::Downloading);
    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall; }));
    EXPECT_TRUE(test::waitFor([&] { return countLog("/dlstat?type=23") == 1; }, 20s));
    EXPECT_EQ(countLog("/dlstat?type=22"), 1);
    expectFilesIdentical();

    // Closing now needs no question and removes the autostart entry.
    const std::size_t messagesBefore = host->messages.size();
    controller->OnClose();
    EXPECT_EQ(host->messages.size(), messagesBefore);
    EXPECT_EQ(host->exitCode, 0);
    EXPECT_FALSE(fs::exists(platform::AutostartEntryPath(LoadResourceString(IDS_WINDOW_TITLE))));
    EXPECT_EQ(settingsText().find("PauseDownLoad"), std::string::npos);
}

TEST_F(ControllerFlow, PauseStopsTicksAndResumeRestartsThem) {
    startMirror(4 * kMiB, 2, {"--rate", "500000"});
    initWithDownloadFolder();
    controller->OnStartButton();
    ASSERT_TRUE(tickUntil([&] { return controller->Status().P2PState == 14; }));
    controller->OnStartButton();
    EXPECT_EQ(controller->Mode(), ControllerMode::Paused);
    EXPECT_FALSE(host->timerRunning);
    EXPECT_EQ(host->statusText, "");
    EXPECT_TRUE(host->startEnabled);

    // Close while paused, answered No: nothing changes.
    controller->OnClose();
    EXPECT_EQ(controller->Mode(), ControllerMode::Paused);
    EXPECT_FALSE(host->exitCode.has_value());
    EXPECT_FALSE(host->timerRunning);

    controller->OnStartButton();
    EXPECT_EQ(controller->Mode(), ControllerMode::Downloading);
    EXPECT_TRUE(host->timerRunning);
    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall; }));
    expectFilesIdentical();
}

// The sleep request through the system interface: taken at the start, released at the pause, taken again at the
// resume and released before the completion box; the installer's start asks nothing more.
TEST_F(ControllerFlow, SleepIsInhibitedWhileTheDownloadRuns) {
    startMirror(4 * kMiB, 2, {"--rate", "500000"});
    initWithDownloadFolder();
    EXPECT_TRUE(system.sleepRequests.empty());
    controller->OnStartButton();
    EXPECT_EQ(system.sleepRequests, std::vector<std::string>{"inhibit: downloading"});
    ASSERT_TRUE(tickUntil([&] { return controller->Status().P2PState == kStageDownloading; }));
    controller->OnStartButton();
    ASSERT_EQ(controller->Mode(), ControllerMode::Paused);
    EXPECT_FALSE(system.sleepInhibited);
    controller->OnStartButton();
    EXPECT_TRUE(system.sleepInhibited);

    std::optional<bool> inhibitedAtTheBox;
    host->whileMessageOpen = [&](const MessageBoxRequest& request) {
        if (request.text == kCompleteText) {
            inhibitedAtTheBox = system.sleepInhibited;
        }
    };
    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall; }));
    EXPECT_EQ(inhibitedAtTheBox, false);
    controller->OnStartButton(); // the installer
    ASSERT_TRUE(host->exitCode.has_value());
    EXPECT_EQ(system.sleepRequests, (std::vector<std::string>{"inhibit: downloading", "allow: paused",
                                                              "inhibit: downloading", "allow: download complete"}));
}

TEST_F(ControllerFlow, MissingPackageFileEndsWithTheFatalMessage) {
    startMirror(4 * kMiB, 3, {"--missing", "part0002.bin"});
    initWithDownloadFolder();
    // A tick arriving while the fatal box is open must not run (no second box, no second shutdown).
    host->whileMessageOpen = [&](const MessageBoxRequest&) {
        for (int i = 0; i < 3; ++i) {
            controller->OnStatusTick();
        }
    };
    controller->OnStartButton();
    ASSERT_TRUE(tickUntil([&] { return host->exitCode.has_value(); }));
    EXPECT_EQ(host->exitCode, 0);
    ASSERT_EQ(host->messages.size(), 1U);
    EXPECT_EQ(host->messages[0].text, kFatalEngineText);
    EXPECT_EQ(host->messages[0].title, kNoticeTitle);
    EXPECT_EQ(host->messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(controller->Engine().PollEngineProcess());
    EXPECT_FALSE(host->timerRunning);
}

TEST_F(ControllerFlow, EngineDeathEndsWithTheFatalMessage) {
    startMirror(4 * kMiB, 2, {"--rate", "500000"});
    initWithDownloadFolder();
    controller->OnStartButton();
    ASSERT_TRUE(tickUntil([&] { return controller->Status().P2PState == 14; }));
    ASSERT_GT(controller->Engine().EngineProcessId(), 0);
    EXPECT_TRUE(system.sleepInhibited);
    std::optional<bool> inhibitedAtTheBox;
    host->whileMessageOpen = [&](const MessageBoxRequest&) { inhibitedAtTheBox = system.sleepInhibited; };
    ::kill(controller->Engine().EngineProcessId(), SIGKILL);
    ASSERT_TRUE(tickUntil([&] { return host->exitCode.has_value(); }, 60s));
    ASSERT_EQ(host->messages.size(), 1U);
    EXPECT_EQ(host->messages[0].text, kFatalEngineText);
    // Released before the box, for good.
    EXPECT_EQ(inhibitedAtTheBox, false);
    EXPECT_EQ(system.sleepRequests, (std::vector<std::string>{"inhibit: downloading", "allow: download ended"}));
    EXPECT_EQ(host->exitCode, 0);
    EXPECT_FALSE(controller->Engine().PollEngineProcess());
}

TEST_F(ControllerFlow, FailedFreeSpaceQueryRefusesTheSeed) {
    startMirror(2 * kMiB, 2);
    initWithDownloadFolder();
    controller->OnStartButton();
    ASSERT_EQ(controller->Mode(), ControllerMode::Downloading);
    system.freeBytes.reset(); // the query fails from now on
    host->answers = {MessageAnswer::Yes};
    ASSERT_TRUE(tickUntil([&] { return host->exitCode.has_value(); }));
    const auto texts = host->messageTexts();
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_EQ(texts[0], kSeedSpaceText);
    EXPECT_EQ(texts[1], kCloseQuestion);
    EXPECT_TRUE(controller->Engine().Snapshot().urls.empty());
    EXPECT_EQ(controller->Engine().Snapshot().queue.currentFileName,
              "qd_setup.exe.data"); // the seed was never handed over
    EXPECT_FALSE(fs::exists(fs::path(downloads) / "seed.gz"));
    EXPECT_FALSE(controller->Engine().PollEngineProcess());
}

TEST_F(ControllerFlow, TooLittleSpaceForTheRestRefusesThePackage) {
    startMirror(2 * kMiB, 2);
    initWithDownloadFolder();
    controller->OnStartButton();
    system.freeBytes = 512 * kMiB; // enough for the seed, not for 1 G of package
    host->answers = {MessageAnswer::Yes};
    ASSERT_TRUE(tickUntil([&] { return host->exitCode.has_value(); }));
    const auto texts = host->messageTexts();
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_EQ(texts[0], "磁盘空间不足，最少需要1G空间！");
    EXPECT_EQ(texts[1], kCloseQuestion);
    EXPECT_TRUE(controller->Engine().Snapshot().urls.empty());
    EXPECT_FALSE(fs::exists(fs::path(downloads) / "part0001.bin"));
}

// Names that lead out of the folder, between the real ones: the package is refused as a whole (never shortened
// to its harmless names), nothing outside the folder is touched and nothing is fetched.
TEST_F(ControllerFlow, HostileSeedNamesRefuseThePackage) {
    std::string output;
    ASSERT_TRUE(test::generatePackage(sandbox / "mirror", 2 * kMiB, 2, {"--subdir", ""}, &output)) << output;
    const std::string manifest = readFile(sandbox / "mirror" / "manifest.txt");
    const fs::path outside = sandbox / "outside";
    writeFile(outside, "keep me");
    for (const std::string hostile : {"7 ../outside\n", "11 /etc/passwd\n", "3 a//b\n", "5 ..\\outside\n"}) {
        SCOPED_TRACE(hostile);
        // Each run in the same folder: what the last one fetched must not stand in for this one's documents.
        writeFile(sandbox / "mirror" / "manifest.txt", hostile + manifest);
        startPreparedMirror();
        initWithDownloadFolder();
        controller->OnStartButton();
        ASSERT_TRUE(tickUntil(
            [&] { return controller->Mode() == ControllerMode::ReadyToInstall || host->exitCode.has_value(); }));
        EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kPackageUnverifiedText});
        EXPECT_EQ(readFile(outside), "keep me");
        EXPECT_FALSE(fs::exists(fs::path(downloads) / "part0001.bin"));
        EXPECT_FALSE(fs::exists(fs::path(downloads) / "passwd"));
        mirror.stop();
    }
    expectNoEngineLeft();
}

TEST_F(ControllerFlow, PlanServerDownSendsOneFailureReport) {
    startMirror(kMiB, 1, {"--report-port", "5000"});
    setEnv("MORVEL_PLAN_SERVER", "http://127.0.0.1:1"); // nothing listens there
    initWithDownloadFolder();
    controller->OnStartButton();
    ASSERT_EQ(controller->Mode(), ControllerMode::Downloading);
    // The plan request and its failure report go out from the report sender, the start statistics after them.
    EXPECT_TRUE(test::waitFor([&] { return countLog("/dlstat?type=22") == 1; }, 20s));
    EXPECT_EQ(controller->Settings().PlanValue, -1);
    EXPECT_EQ(countLog("GET /report?Mac=" + controller->MachineIdText() + "&PreError=dlPlaneError"), 1);
    EXPECT_EQ(countLog("/report?"), 1);
    EXPECT_EQ(countLog("/dlplan.txt"), 0);
}

TEST_F(ControllerFlow, PauseAndCloseBeforeAnyTickKeepTheDrawnPlanTicket) {
    startMirror(2 * kMiB, 2, {"--rate", "100000"});
    initWithDownloadFolder();
    ASSERT_EQ(controller->Settings().PlanValue, -1);
    controller->OnStartButton();
    // The start statistics go out after the plan request, so once they arrived the plan has answered.
    ASSERT_TRUE(test::waitFor([&] { return countLog("/dlstat?type=22") == 1; }, 20s));
    controller->OnStartButton(); // pause, before a single tick
    ASSERT_EQ(controller->Mode(), ControllerMode::Paused);
    closeAnsweringYes();
    ASSERT_EQ(host->exitCode, 0);
    std::smatch match;
    const std::string text = settingsText();
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(PlanValue = (-?\d+))"))) << text;
    const int ticket = std::stoi(match[1]);
    EXPECT_GE(ticket, 1);
    EXPECT_LE(ticket, 100);
}

TEST_F(ControllerFlow, SlowDownloadPromptOpensOnceWithTicksRunningBehindIt) {
    startMirror(2 * kMiB, 2, {"--rate", "4000"}); // well under 10 KB/s
    initWithDownloadFolder();
    std::size_t ticksBehindPrompt = 0;
    host->whilePromptOpen = [&] {
        const std::size_t before = host->positions.size();
        controller->OnStatusTick();
        controller->OnStatusTick();
        ticksBehindPrompt = host->positions.size() - before;
    };
    controller->OnStartButton();
    ASSERT_TRUE(tickUntil([&] { return controller->Status().P2PState == 14; }));
    // The count is of ticks, not seconds, so the test may tick quickly.
    ASSERT_TRUE(tickUntil([&] { return host->slowPrompts > 0; }, 120s, 10ms));
    EXPECT_EQ(ticksBehindPrompt, 2U);
    for (int i = 0; i < 400; ++i) {
        controller->OnStatusTick();
    }
    EXPECT_EQ(host->slowPrompts, 1);
}

TEST_F(ControllerFlow, TicksRunBehindAnOpenBoxAndReportEveryStepInOrder) {
    startMirror(4 * kMiB, 2, {"--rate", "300000"});
    initWithDownloadFolder();
    controller->OnStartButton();
    ASSERT_TRUE(tickUntil([&] { return controller->Status().P2PState == kStageDownloading; }));
    // The user presses close and leaves the question open while the download goes on behind it.
    float openedAt = 0.0F;
    float closedAt = 0.0F;
    std::size_t linesBefore = 0;
    std::size_t positionsBefore = 0;
    std::size_t boxesWhileOpen = 0;
    host->whileMessageOpen = [&](const MessageBoxRequest& request) {
        if (request.text != kCloseQuestion) {
            return;
        }
        openedAt = controller->Status().Percentage;
        linesBefore = host->statusTexts.size();
        positionsBefore = host->positions.size();
        EXPECT_TRUE(tickUntil([&] { return controller->Status().Percentage >= openedAt + 30.0F; }, 120s));
        closedAt = controller->Status().Percentage;
        boxesWhileOpen = host->messages.size();
    };
    controller->OnClose(); // answered No
    EXPECT_EQ(boxesWhileOpen, 1U);
    EXPECT_GT(host->statusTexts.size(), linesBefore + 3) << "the speed line froze behind the box";
    EXPECT_GT(host->positions.size(), positionsBefore + 3) << "the bar froze behind the box";
    host->whileMessageOpen = nullptr;
    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall; }));

    // Reports go out in the order they were made, the completion statistics last.
    ASSERT_TRUE(test::waitFor([&] { return countLog("/dlstat?type=23") == 1; }, 20s));
    std::vector<int> jindu;
    const std::string prefix = "GET /download/gift/uploadJindu?uuId=" + controller->Settings().UUID + "&jindu=";
    for (const std::string& line : mirror.logLines()) {
        if (line.rfind(prefix, 0) == 0) {
            jindu.push_back(std::stoi(line.substr(prefix.size())));
        }
    }
    int behindTheBox = 0;
    for (std::size_t i = 0; i < jindu.size(); ++i) {
        if (i > 0) {
            EXPECT_LT((jindu[i - 1] + 1) / 5, (jindu[i] + 1) / 5) << "reports " << i - 1 << " and " << i;
        }
        behindTheBox += static_cast<float>(jindu[i]) > openedAt && static_cast<float>(jindu[i]) <= closedAt ? 1 : 0;
    }
    // Thirty percent behind the box cross at least five steps, each reported.
    EXPECT_GE(behindTheBox, 5) << "from " << openedAt << "% to " << closedAt << "%";
    EXPECT_GE(jindu.back(), 99);
}

TEST_F(ControllerFlow, AnEngineErrorBehindAnOpenBoxWaitsForTheBoxToClose) {
    startMirror(4 * kMiB, 4, {"--rate", "1000000", "--missing", "part0003.bin"});
    initWithDownloadFolder();
    controller->OnStartButton();
    ASSERT_TRUE(tickUntil([&] { return controller->Status().P2PState == kStageDownloading; }));
    bool errorSeen = false;
    std::size_t boxesWhileOpen = 0;
    host->whileMessageOpen = [&](const MessageBoxRequest& request) {
        if (request.text != kCloseQuestion) {
            return;
        }
        // The ticks behind the question see the error but open no second box.
        errorSeen = tickUntil([&] { return controller->Status().Status == kEngineStatusError; }, 60s);
        for (int i = 0; i < 3; ++i) {
            controller->OnStatusTick();
        }
        boxesWhileOpen = host->messages.size();
    };
    controller->OnClose(); // answered No
    ASSERT_TRUE(errorSeen);
    EXPECT_EQ(boxesWhileOpen, 1U);
    EXPECT_FALSE(host->exitCode.has_value());
    // The first tick after the question shows the fatal message and ends the program.
    host->whileMessageOpen = nullptr;
    ASSERT_TRUE(tickUntil([&] { return host->exitCode.has_value(); }, 10s));
    EXPECT_EQ(host->messageTexts(), (std::vector<std::string>{kCloseQuestion, kFatalEngineText}));
    EXPECT_FALSE(controller->Engine().PollEngineProcess());
}

TEST_F(ControllerFlow, ReportsPendingAtExitAreWaitedForOnceTheWindowHasGone) {
    // Every statistics answer takes 4 s: longer than a short grace at exit, shorter than an attempt's bound.
    startMirror(kMiB, 1, {"--stat-delay", "4000"});
    initWithDownloadFolder();
    controller->OnStartButton();
    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall; }));
    const int completionReportsAtClose = countLog("/dlstat?type=23");
    controller->OnClose(); // complete: no question
    ASSERT_EQ(host->exitCode, 0);
    bool allSent = false;
    const auto waited = test::timed([&] { allSent = programObject->Finish(); });
    std::cout << "waited " << waited.count()
              << " ms at exit; completion report sent before the close: " << completionReportsAtClose << std::endl;
    EXPECT_TRUE(allSent);
    EXPECT_EQ(countLog("/dlstat?type=22"), 1);
    EXPECT_EQ(countLog("/dlstat?type=23"), 1);
    EXPECT_LT(waited, kReportExitLimit);
    const std::string log = diagnosticText();
    EXPECT_EQ(log.find("given up"), std::string::npos) << log;
    EXPECT_EQ(log.find("request failed: completion statistics"), std::string::npos) << log;
}

TEST_F(ControllerFlow, AReportGivenUpAtExitStillHasItsLog) {
    startMirror(kMiB, 1, {"--stat-stall"});
    initWithDownloadFolder();
    controller->OnStartButton();
    // The start statistics hang on the silent server.
    ASSERT_TRUE(test::waitFor([&] { return countLog("/dlstat?type=22") == 1; }, 20s));
    controller->OnStartButton(); // pause
    closeAnsweringYes();
    ASSERT_EQ(host->exitCode, 0);
    EXPECT_FALSE(programObject->Finish(300ms));
    const fs::path logPath = diagnosticLog->FilePath();
    // Only the job left behind holds the log now; its attempt ends at the receive timeout and says so.
    programObject.reset();
    controller = nullptr;
    diagnosticLog.reset();
    ASSERT_TRUE(test::waitFor(
        [&] {
            const std::string text = readFile(logPath);
            const auto givenUp = text.find("report given up at exit: start statistics");
            return givenUp != std::string::npos &&
                   text.find("request failed: start statistics, attempt 1 of 3", givenUp) != std::string::npos;
        },
        30s))
        << readFile(logPath);
}

// --- refusals that need no engine ---------------------------------------------------------------------------

TEST_F(ControllerFlow, StartRefusesAnEmptyOrMissingFolder) {
    makeController(false);
    controller->OnInitDialog();
    host->SetFolderEditText("");
    controller->OnStartButton();
    host->SetFolderEditText((sandbox / "missing").string());
    controller->OnStartButton();
    ASSERT_EQ(host->messages.size(), 2U);
    EXPECT_EQ(host->messages[0].text, kChooseSaveFolderText);
    EXPECT_EQ(host->messages[0].icon, MessageIcon::None);
    EXPECT_EQ(host->messages[0].title, kNoticeTitle);
    EXPECT_EQ(host->messages[1].text, kFolderMissingText);
    EXPECT_EQ(host->messages[1].icon, MessageIcon::Error);
    EXPECT_EQ(controller->Mode(), ControllerMode::Idle);
    EXPECT_FALSE(host->timerRunning);
    EXPECT_FALSE(host->exitCode.has_value());
}

// What a Chinese Windows (code page 936) can keep in its settings file, spelled by the C library's GBK.
bool SpellsInGbk(const std::string& text) {
    iconv_t codec = ::iconv_open("GBK", "UTF-8");
    if (codec == reinterpret_cast<iconv_t>(-1)) { // NOLINT(performance-no-int-to-ptr)
        ADD_FAILURE() << "no GBK in the C library";
        return true;
    }
    std::string in = text;
    std::string out(in.size() * 2 + 4, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t fromLeft = in.size();
    std::size_t toLeft = out.size();
    const bool spelled = ::iconv(codec, &from, &fromLeft, &to, &toLeft) != static_cast<std::size_t>(-1);
    ::iconv_close(codec);
    return spelled;
}

TEST_F(ControllerFlow, StartRefusesATypedFolderTheCodePageCannotSpellWithTheBrowseMessage) {
    system.canSpell = SpellsInGbk;
    makeController(false);
    controller->OnInitDialog();
    struct Case {
        const char* name;
        bool exists;
        const char* message;
    };
    // The spelling comes first: a missing folder the code page cannot spell is refused for its name, which no
    // other folder check would tell the user.
    const Case cases[] = {
        {"dl한", true, kUnspellableFolderText},
        {"dl한", false, kUnspellableFolderText},
        {"下载 #1 😀", true, kUnspellableFolderText},
        {"下载 #1", false, kFolderMissingText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = sandbox / "typed" / fs::u8path(c.name);
        if (c.exists) {
            fs::create_directories(folder);
        }
        host->messages.clear();
        host->SetFolderEditText(folder.string());
        controller->OnStartButton();
        ASSERT_EQ(host->messages.size(), 1U);
        EXPECT_EQ(host->messages[0].text, c.message);
        EXPECT_EQ(host->messages[0].title, kNoticeTitle);
        EXPECT_EQ(host->messages[0].icon, MessageIcon::Error);
        EXPECT_EQ(controller->Mode(), ControllerMode::Idle);
        EXPECT_FALSE(host->timerRunning);
        EXPECT_FALSE(controller->Engine().PollEngineProcess());
    }
    const std::string log = diagnosticText();
    const std::string refusal = "folder check refused: the system code page cannot spell ";
    std::size_t refusals = 0;
    for (std::size_t at = log.find(refusal); at != std::string::npos; at = log.find(refusal, at + 1)) {
        ++refusals;
    }
    EXPECT_EQ(refusals, 3U);

    // The browse path says the same of the same folder, and asks again.
    host->messages.clear();
    host->pickedFolders = {(sandbox / "typed" / fs::u8path("dl한")).string()};
    controller->OnBrowseButton();
    ASSERT_EQ(host->messages.size(), 1U);
    EXPECT_EQ(host->messages[0].text, kUnspellableFolderText);
    EXPECT_EQ(host->pickerTitles.size(), 2U);

    // A folder the code page spells passes the folder checks and stops only at the free space, before any engine.
    host->messages.clear();
    system.freeBytes = 0;
    const fs::path spelled = sandbox / "typed" / fs::u8path("下载 #1");
    fs::create_directories(spelled);
    host->SetFolderEditText(spelled.string());
    controller->OnStartButton();
    ASSERT_EQ(host->messages.size(), 1U);
    EXPECT_EQ(host->messages[0].text, kStartSpaceText);
    EXPECT_EQ(settingsText().find("PauseDownLoad"), std::string::npos);
}

TEST_F(ControllerFlow, StartNeedsFifteenGigabytesAndClosesWithoutAsking) {
    initWithDownloadFolder();
    system.freeBytes = 15 * 1024 * kMiB - 1; // one byte short is a whole mebibyte short
    controller->OnStartButton();
    ASSERT_EQ(host->messages.size(), 1U);
    EXPECT_EQ(host->messages[0].text, kStartSpaceText);
    EXPECT_EQ(host->closeRequests, 1);
    EXPECT_EQ(host->exitCode, 0);
    EXPECT_FALSE(controller->Engine().PollEngineProcess());
    EXPECT_EQ(settingsText().find("PauseDownLoad"), std::string::npos);
}

TEST_F(ControllerFlow, BrowseChecksReadOnlyAndNineGigabytes) {
    makeController(false);
    controller->OnInitDialog();
    host->SetFolderEditText(downloads);
    const std::string games = (sandbox / "games").string();
    fs::create_directories(games);

    // A read-only pick asks again; cancelling then keeps the earlier folder.
    system.readOnly.insert(games);
    host->pickedFolders = {games};
    controller->OnBrowseButton();
    EXPECT_EQ(host->pickerTitles, (std::vector<std::string>{"请选择Morvel下载目录", "请选择Morvel下载目录"}));
    EXPECT_EQ(host->readOnlyWarnings, (std::vector<std::string>{"提示|该文件夹为只读，\n请重新选择"}));
    EXPECT_EQ(controller->Settings().TargetDir, downloads);
    system.readOnly.clear();

    // Under 9 G: a warning, the pick itself kept, no subfolder.
    system.freeBytes = 9 * 1024 * kMiB - kMiB;
    host->pickedFolders = {games};
    controller->OnBrowseButton();
    ASSERT_EQ(host->messages.size(), 1U);
    EXPECT_EQ(host->messages[0].text, kBrowseSpaceText);
    EXPECT_EQ(controller->Settings().TargetDir, games);
    EXPECT_EQ(host->folderEditText, games);
    EXPECT_TRUE(fs::is_empty(games));

    // At 9 G: a time-stamped subfolder is made and taken.
    system.freeBytes = 9 * 1024 * kMiB;
    host->pickedFolders = {games};
    controller->OnBrowseButton();
    const std::string target = controller->Settings().TargetDir;
    EXPECT_TRUE(std::regex_match(target, std::regex(games + R"(/morvel_\d{4}_\d{1,2}_\d{1,2}_\d{1,2}_\d{1,2})")))
        << target;
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(host->folderEditText, target);

    // A failed free-space query is no space.
    system.freeBytes.reset();
    host->pickedFolders = {downloads};
    controller->OnBrowseButton();
    EXPECT_EQ(host->messages.back().text, kBrowseSpaceText);
    EXPECT_EQ(controller->Settings().TargetDir, downloads);
}

TEST_F(ControllerFlow, OpenFolderHandsTheFolderToTheDesktop) {
    initWithDownloadFolder();
    controller->OpenDownloadFolder();
    EXPECT_TRUE(test::waitFor([&] { return fs::exists(openerLog); }, 10s));
    EXPECT_EQ(readFile(openerLog).substr(0, downloads.size() + 1), downloads + "\n");
}

TEST_F(ControllerFlow, CloseWhileIdleSavesWithoutAsking) {
    initWithDownloadFolder();
    controller->OnClose();
    EXPECT_TRUE(host->messages.empty());
    EXPECT_EQ(host->exitCode, 0);
    EXPECT_NE(settingsText().find("TargetDir = " + downloads), std::string::npos);
    controller->OnStartButton(); // ignored once ended
    EXPECT_TRUE(host->messages.empty());
}

TEST_F(ControllerFlow, StoredSpeedLimitsAreInForceFromTheStart) {
    startMirror(6 * kMiB, 2, {"--rate", "3000000"});
    fs::create_directories(settingsPath().parent_path());
    writeFile(settingsPath(), "[Setting]\r\nTargetDir = " + downloads +
                                  "\r\nEnableUploadSpeed = 1\r\nUploadSpeed = 64\r\nEnableDownloadSpeed = 1\r\n"
                                  "DownloadSpeed = 200\r\n");
    makeController(false);
    controller->OnInitDialog();
    ASSERT_EQ(controller->Settings().DownloadSpeed, 200);
    controller->OnStartButton();
    ASSERT_EQ(controller->Mode(), ControllerMode::Downloading);

    // Without any tick: as soon as the engine listens it runs with the stored limits (in bytes per second), not
    // with its configuration file's "no limit". (The requests leave once the connection is made.)
    test::EngineProbe probe(controller->Engine().Secret(), controller->Engine().Address());
    ASSERT_TRUE(test::waitFor([&] { return probe.open(); }, 10s));
    EXPECT_TRUE(test::waitFor([&] { return probe.globalOption("max-overall-download-limit") == "204800"; }, 5s))
        << probe.globalOption("max-overall-download-limit");
    EXPECT_EQ(probe.globalOption("max-overall-upload-limit"), "65536");

    // Confirming the settings during the download stores them and changes the limits at once.
    NetworkSettingValues confirmed = NetworkSettingValuesOf(controller->Settings());
    confirmed.EnableDownloadSpeed = false;
    confirmed.UploadSpeed = 8;
    controller->ApplyNetworkSettings(confirmed);
    EXPECT_EQ(NetworkSettingValuesOf(controller->Settings()), confirmed);
    EXPECT_TRUE(test::waitFor([&] { return probe.globalOption("max-overall-download-limit") == "0"; }, 10s));
    EXPECT_EQ(probe.globalOption("max-overall-upload-limit"), "8192");

    // Once the program has ended a late confirmation changes nothing.
    host->answers = {MessageAnswer::Yes};
    controller->OnClose();
    ASSERT_TRUE(controller->HasEnded());
    NetworkSettingValues late = confirmed;
    late.UploadSpeed = 16;
    controller->ApplyNetworkSettings(late);
    EXPECT_EQ(controller->Settings().UploadSpeed, 8);
}

// --- an engine that is slow to answer -----------------------------------------------------------------------

// The engine program is a script of the test's own (MORVEL_ARIA2C): it notes its process id, then runs `body`.
class SlowEngineFlow : public test::ControllerWorld {
protected:
    void useStandIn(const std::string& body) {
        const fs::path script = sandbox / "work" / "stand-in";
        writeFile(script, "#!/bin/sh\necho $$ >> '" + pidsPath().string() + "'\n" + body + "\n");
        fs::permissions(script, fs::perms::owner_all);
        setEnv("MORVEL_ARIA2C", script.string());
    }
    fs::path pidsPath() const { return sandbox / "work" / "stand-in.pids"; }
    // One line per start of the stand-in.
    std::vector<int> standInPids() const {
        std::vector<int> pids;
        std::ifstream file(pidsPath());
        for (int pid = 0; file >> pid;) {
            pids.push_back(pid);
        }
        return pids;
    }
    static bool alive(int pid) {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    }
    // How long `fn` held the calling thread, in microseconds.
    static long long heldFor(const std::function<void()>& fn) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    }
    // Presses start and prints how long the press held the window thread.
    void pressStartTimed() {
        std::cout << "the start press held the window thread " << heldFor([&] { controller->OnStartButton(); }) << " us"
                  << std::endl;
    }
    // Ticks every 100 ms until `done`; returns how many ticks ran and records the longest in longestTick.
    int tickCounting(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        int ticks = 0;
        test::waitFor(
            [&] {
                if (done()) {
                    return true;
                }
                longestTick = std::max(longestTick, heldFor([&] { controller->OnStatusTick(); }));
                ++ticks;
                std::this_thread::sleep_for(100ms);
                return done();
            },
            timeout);
        return ticks;
    }
    bool logHas(const std::string& text) const { return diagnosticText().find(text) != std::string::npos; }

    long long longestTick = 0; // microseconds
};

// An engine program that runs but never listens: the start press is over before the connect wait is (no box
// can come before it), the window keeps ticking meanwhile, also behind a close question answered No, and the
// "错误" box comes at the first tick after that box once the wait is over. The close then leaves nothing running.
TEST_F(SlowEngineFlow, AnEngineThatNeverListensGetsTheErrorBoxWithoutHoldingTheWindow) {
    useStandIn("exec sleep 600");
    pointEndpointsAt("http://127.0.0.1:9");
    initWithDownloadFolder();
    pressStartTimed();
    EXPECT_TRUE(host->messages.empty()) << host->messages.front().text;
    ASSERT_EQ(controller->Mode(), ControllerMode::Downloading);
    EXPECT_TRUE(host->timerRunning);
    ASSERT_TRUE(test::waitFor([&] { return standInPids().size() == 1; }, 10s));
    const int pid = standInPids()[0];

    // The close question stays open until the wait is over behind it: no second box.
    std::size_t boxesWhileOpen = 0;
    int ticksBehindTheBox = 0;
    host->whileMessageOpen = [&](const MessageBoxRequest& request) {
        if (request.text == kCloseQuestion) {
            ticksBehindTheBox = tickCounting([&] { return logHas("engine launch failed"); }, 60s);
            controller->OnStatusTick();
            boxesWhileOpen = host->messages.size();
        }
    };
    controller->OnClose(); // answered No
    host->whileMessageOpen = nullptr;
    std::cout << ticksBehindTheBox << " ticks during the connect wait, the longest " << longestTick << " us"
              << std::endl;
    EXPECT_GT(ticksBehindTheBox, 0);
    EXPECT_EQ(boxesWhileOpen, 1U);
    EXPECT_GE(host->tickRequests.load(), 1) << "the end of the wait asked for no tick";
    EXPECT_TRUE(alive(pid)) << "a stand-in that was not connected to is left running until the close";

    tickCounting([&] { return host->messages.size() > 1; }, 10s);
    ASSERT_EQ(host->messages.size(), 2U);
    const MessageBoxRequest& box = host->messages[1];
    EXPECT_EQ(box.title, kEngineStartFailureCaption);
    EXPECT_EQ(box.text, EngineStartFailureText(ETIMEDOUT));
    EXPECT_EQ(box.icon, MessageIcon::Error);
    EXPECT_FALSE(box.ownedByDialog);
    // Said once: the ticks after it open no other box.
    for (int i = 0; i < 3; ++i) {
        controller->OnStatusTick();
    }
    EXPECT_EQ(host->messages.size(), 2U);
    EXPECT_EQ(system.sleepRequests,
              (std::vector<std::string>{"inhibit: downloading", "allow: the engine did not start"}));

    closeAnsweringYes();
    EXPECT_EQ(host->exitCode, 0);
    EXPECT_FALSE(alive(pid));
    EXPECT_FALSE(logHas("engine launched"));
    expectNoEngineLeft();
}

// Closed while the engine is still being connected to: the program ends at once, with no "错误" box, and neither
// the engine nor the connection's thread is left.
TEST_F(SlowEngineFlow, CloseWhileTheEngineIsBeingConnectedEndsCleanly) {
    useStandIn("exec sleep 600");
    pointEndpointsAt("http://127.0.0.1:9");
    initWithDownloadFolder();
    pressStartTimed();
    ASSERT_TRUE(test::waitFor([&] { return standInPids().size() == 1; }, 10s));
    const int pid = standInPids()[0];
    ASSERT_TRUE(alive(pid));
    std::cout << "the close during the connect wait took " << heldFor([&] { closeAnsweringYes(); }) << " us"
              << std::endl;
    EXPECT_EQ(host->exitCode, 0);
    EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kCloseQuestion});
    EXPECT_FALSE(alive(pid));
    EXPECT_NE(settingsText().find("PauseDownLoad = 1"), std::string::npos) << settingsText();
    expectNoEngineLeft();
}

// A pause pressed while the engine is still being connected to holds the download once the engine answers: the
// package list reaches the engine paused. The resume then runs the download to its end on the one engine started.
TEST_F(SlowEngineFlow, APauseDuringTheConnectWaitHoldsTheEngineOnceItAnswers) {
    const std::string engine = FindEngineProgram();
    ASSERT_FALSE(engine.empty());
    startMirror(2 * kMiB, 2, {"--rate", "2000000"});
    const fs::path gate = sandbox / "work" / "go";
    useStandIn("while [ ! -e '" + gate.string() + "' ]; do sleep 0.05; done\nexec '" + engine + "' \"$@\"");
    initWithDownloadFolder();
    pressStartTimed();
    EXPECT_TRUE(host->messages.empty());
    ASSERT_EQ(controller->Mode(), ControllerMode::Downloading);
    controller->OnStartButton(); // the pause, before the engine listens
    ASSERT_EQ(controller->Mode(), ControllerMode::Paused);
    EXPECT_FALSE(host->timerRunning);

    const int requestsBefore = host->tickRequests.load();
    writeFile(gate, "");
    // The connection is made behind the paused window and asks for a tick, delivered with the timer stopped.
    ASSERT_TRUE(test::waitFor([&] { return host->tickRequests.load() > requestsBefore; }, 30s));
    controller->OnStatusTick();
    EXPECT_TRUE(host->messages.empty());
    test::EngineProbe probe(controller->Engine().Secret(), controller->Engine().Address());
    ASSERT_TRUE(probe.open());
    EXPECT_TRUE(test::waitFor(
        [&] {
            const Json waiting = probe.call("aria2.tellWaiting", Json::array({0, 10}));
            return waiting["result"].size() == 1 && waiting["result"][0]["status"] == "paused";
        },
        10s))
        << probe.call("aria2.tellWaiting", Json::array({0, 10})).dump();
    EXPECT_EQ(probe.call("aria2.tellActive")["result"].size(), 0U);

    controller->OnStartButton(); // the resume
    ASSERT_EQ(controller->Mode(), ControllerMode::Downloading);
    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall; }))
        << "last status: " << host->statusText << " stage " << controller->Status().P2PState;
    expectFilesIdentical();
    EXPECT_TRUE(logHas("engine launched: pid " + std::to_string(standInPids().at(0)) + ", version "));
    EXPECT_EQ(standInPids().size(), 1U) << "the engine was started more than once";
    controller->OnClose();
    EXPECT_EQ(host->exitCode, 0);
    EXPECT_FALSE(alive(standInPids().at(0)));
    expectNoEngineLeft();
}

} // namespace
} // namespace morvel
