// A real full disk: a small tmpfs holds the download folder and the configuration folder. The free-space figure
// the checks read is injected (100 G), so the download starts and the disk runs out under the engine.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "engine/engine_process.h"
#include "engine/engine_rpc.h"
#include "settings/app_settings.h"
#include "support/controller_world.h"

namespace morvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FullDisk : public ControllerWorld {
protected:
    void SetUp() override {
        ControllerWorld::SetUp();
        full = sandbox / "full";
        fs::create_directories(full);
        if (::mount("tmpfs", full.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                         << "); the full-disk case needs root or a user namespace";
        }
        mounted = true;
        fs::create_directories(full / "config");
        fs::create_directories(full / "dl");
        setEnv("XDG_CONFIG_HOME", (full / "config").string());
        downloads = (full / "dl").string();
    }

    void TearDown() override {
        ControllerWorld::TearDown();
        if (mounted) {
            ::umount2(full.c_str(), MNT_DETACH);
        }
    }

    fs::path configSettingsPath() const { return full / settingsPath().lexically_relative(sandbox.path()); }

    // Takes whatever room the engine left, so that no settings write can squeeze in.
    void fillUp() {
        std::ofstream filler(full / "filler", std::ios::binary);
        const std::string block(64 * 1024, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
        std::ofstream small(full / "filler-small", std::ios::binary);
        while (small.put('f') && small.flush()) {
        }
    }

    fs::path full;
    bool mounted = false;
};

// What the user sees: the engine's write error as the fatal message "下载时发生错误，…" and the end of the program;
// at the next start, closing with the disk still full keeps the old settings file whole and shows nothing.
TEST_F(FullDisk, EngineErrorReachesTheUserAndTheSettingsFileSurvives) {
    startMirror(12 * kMiB, 3);

    // An earlier run left its settings on the small disk.
    initWithDownloadFolder();
    controller->OnClose();
    ASSERT_EQ(host->exitCode, 0);
    const std::string oldSettings = readFile(configSettingsPath());
    ASSERT_NE(oldSettings.find("TargetDir = " + downloads), std::string::npos) << oldSettings;

    initWithDownloadFolder();
    pressStart();
    ASSERT_TRUE(tickUntil(
        [&] { return host->exitCode.has_value() || controller->Mode() == ControllerMode::ReadyToInstall; }, 60s))
        << "line " << host->statusText << "; engine said " << controller->Engine().Snapshot().statusReply;
    EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kFatalEngineText})
        << "mode " << static_cast<int>(controller->Mode()) << "; " << fatalContext;
    expectNoEngineLeft();
    EXPECT_EQ(readFile(configSettingsPath()), oldSettings);

    // The next start, with the disk still full: a close in the middle of a download writes the settings twice
    // and the autostart entry; every write fails silently and leaves the old file as it was.
    initWithDownloadFolder();
    NetworkSettingValues changed = NetworkSettingValuesOf(controller->Settings());
    changed.EnableAutoRun = true;
    changed.UploadSpeed = 1234;
    controller->ApplyNetworkSettings(changed);
    pressStart();
    ASSERT_EQ(controller->Mode(), ControllerMode::Downloading);
    // Filled after the start, which removes the last run's package list and so frees a page.
    fillUp();
    closeAnsweringYes();
    EXPECT_EQ(host->exitCode, 0);
    EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kCloseQuestion});
    EXPECT_EQ(readFile(configSettingsPath()), oldSettings);
    for (const auto& entry : fs::recursive_directory_iterator(full / "config")) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path(), configSettingsPath()) << "left behind on the full disk";
        }
    }
    expectNoEngineLeft();
}

// The disk fills in the middle of a file: the fatal message, and the engine may leave a broken control file
// beside the partial file. Once the space is freed, a plain new start in the same folder ends complete and
// verified, without anybody deleting files by hand.
TEST_F(FullDisk, ANewStartAfterTheSpaceIsFreedEndsComplete) {
    startMirror(12 * kMiB, 3);
    initWithDownloadFolder();
    pressStart();
    ASSERT_TRUE(tickUntil(
        [&] { return host->exitCode.has_value() || controller->Mode() == ControllerMode::ReadyToInstall; }, 60s));
    ASSERT_EQ(host->messageTexts(), std::vector<std::string>{kFatalEngineText});
    expectNoEngineLeft();

    // The space comes back: the tmpfs grows to hold the whole package.
    ASSERT_EQ(::mount("tmpfs", full.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, "size=64m"), 0)
        << std::strerror(errno);
    initWithDownloadFolder();
    pressStart();
    ASSERT_TRUE(tickUntil(
        [&] { return host->exitCode.has_value() || controller->Mode() == ControllerMode::ReadyToInstall; }, 60s))
        << ::testing::PrintToString(host->messageTexts());
    ASSERT_EQ(controller->Mode(), ControllerMode::ReadyToInstall) << ::testing::PrintToString(host->messageTexts());
    expectFilesIdentical();
    expectDownloadFolderHoldsOnlyThePackage();
    controller->OnClose();
    expectNoEngineLeft();
}

} // namespace
} // namespace morvel::test
