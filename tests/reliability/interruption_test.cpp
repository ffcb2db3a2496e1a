// Close and resume at random points of a multi-file download. What the user sees: the close question, answered
// Yes; the next start from the autostart entry continues in the same folder without a click; at the end
// "下载完成，请开始安装。" and a package identical to the mirror's, however often it was interrupted.
//
// The points are drawn from a seed printed with the test's output. MORVEL_RELIABILITY_SEED repeats a run;
// MORVEL_RELIABILITY_INTERRUPTIONS sets how many points one download gets (the long script raises it).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>

#include "controller/download_controller.h"
#include "engine/status_record.h"
#include "support/controller_world.h"

namespace morvel::test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kParts = 6;

enum class PointKind { PackageList, Seed, InFile, BetweenFiles, SeveralPartial };

struct Point {
    PointKind kind = PointKind::PackageList;
    int value = 0; // InFile: the package percentage; BetweenFiles: files already finished (1-based)

    std::string describe() const {
        switch (kind) {
        case PointKind::PackageList:
            return "during the package list";
        case PointKind::Seed:
            return "during the seed";
        case PointKind::InFile:
            return "in a package file at " + std::to_string(value) + "%";
        case PointKind::BetweenFiles:
            return "between files " + std::to_string(value) + " and " + std::to_string(value + 1);
        case PointKind::SeveralPartial:
            return "with several files partly downloaded";
        }
        return "?";
    }
};

unsigned EnvNumber(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

// Every download meets each kind of place at least once when it has four points or more: the first point is
// early (package list or seed, drawn), the second while several files are partly on disk (while more than two
// are left to fetch), the third inside a file, the fourth between files; further points are of any kind. Points
// need not be in download order: each resumed run starts again from the package list.
std::vector<Point> DrawPoints(std::mt19937& random, unsigned count) {
    std::vector<Point> points;
    for (unsigned i = 0; i < count; ++i) {
        constexpr unsigned kFirstKinds[] = {0, 3, 1, 2};
        const unsigned kind = i < 4 ? kFirstKinds[i] : std::uniform_int_distribution<unsigned>(0, 3)(random);
        Point point;
        if (kind == 0) {
            point.kind =
                std::uniform_int_distribution<int>(0, 1)(random) == 0 ? PointKind::PackageList : PointKind::Seed;
        } else if (kind == 1) {
            point.kind = PointKind::InFile;
            point.value = std::uniform_int_distribution<int>(3, 90)(random);
        } else if (kind == 2) {
            point.kind = PointKind::BetweenFiles;
            point.value = std::uniform_int_distribution<int>(1, static_cast<int>(kParts))(random);
        } else {
            point.kind = PointKind::SeveralPartial;
        }
        points.push_back(point);
    }
    return points;
}

class Interruptions : public ControllerWorld {
protected:
    // True on the first tick at which the download stands at `point`.
    bool reached(const Point& point, const std::vector<MirrorFile>& files) const {
        const EngineStatus& status = controller->Status();
        switch (point.kind) {
        case PointKind::PackageList:
            return status.P2PState == kStagePackageList;
        case PointKind::Seed:
            return status.P2PState == kStageSeedFile;
        case PointKind::InFile:
            return status.P2PState == kStageDownloading && status.Percentage >= static_cast<float>(point.value);
        case PointKind::BetweenFiles: {
            // The first tick after that file was handed over. Files are handed over without waiting for a tick
            // (and a resumed start runs through those already on disk), so the tick may find a later file
            // current.
            const std::string current = controller->Engine().Snapshot().queue.currentFileName;
            const auto at =
                std::find_if(files.begin(), files.end(), [&](const MirrorFile& file) { return file.name == current; });
            return status.P2PState == kStageDownloading && at != files.end() && at - files.begin() >= point.value;
        }
        case PointKind::SeveralPartial: {
            // Several files in flight, each with bytes on disk and the engine's control file beside it; a
            // download with two files or fewer left to fetch (they may finish between two ticks) is taken as it is.
            int partial = 0;
            int left = 0;
            for (const MirrorFile& file : files) {
                const std::filesystem::path local =
                    std::filesystem::path(downloads) / std::filesystem::path(file.name).filename();
                std::error_code error;
                const bool control = std::filesystem::exists(local.string() + ".aria2", error);
                partial += control ? 1 : 0;
                left += control || std::filesystem::file_size(local, error) != file.size ? 1 : 0;
            }
            return status.P2PState == kStageDownloading && (partial >= 2 || left <= 2);
        }
        }
        return false;
    }
};

TEST_F(Interruptions, ResumesAfterCloseWithIdenticalBytes) {
    std::random_device device;
    const unsigned seed = EnvNumber("MORVEL_RELIABILITY_SEED", device());
    const unsigned count = EnvNumber("MORVEL_RELIABILITY_INTERRUPTIONS", 4);
    std::mt19937 random(seed);
    const std::vector<Point> points = DrawPoints(random, count);
    std::ostringstream plan;
    plan << "interruption seed " << seed << " (MORVEL_RELIABILITY_SEED repeats it):";
    for (const Point& point : points) {
        plan << " [" << point.describe() << "]";
    }
    std::cout << plan.str() << std::endl;
    RecordProperty("interruption_seed", std::to_string(seed));

    startMirror(8 * kMiB, kParts, {"--rate", "2500000"});
    const std::vector<MirrorFile> files = mirror.files(); // the parts in order, then the installer
    ASSERT_EQ(files.size(), kParts + 1);
    const Snapshot before = snapshot();

    initWithDownloadFolder();
    NetworkSettingValues autorun = NetworkSettingValuesOf(controller->Settings());
    autorun.EnableAutoRun = true;
    controller->ApplyNetworkSettings(autorun);
    pressStart();
    ASSERT_EQ(controller->Mode(), ControllerMode::Downloading);

    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE("interruption " + std::to_string(i + 1) + " " + points[i].describe() + ", seed " +
                     std::to_string(seed));
        ASSERT_TRUE(tickUntil([&] { return reached(points[i], files) || host->exitCode.has_value(); }))
            << "stage " << controller->Status().P2PState << ", line " << host->statusText;
        ASSERT_FALSE(host->exitCode.has_value())
            << "ended before the point: " << ::testing::PrintToString(host->messageTexts()) << "; " << fatalContext;
        closeAnsweringYes();
        ASSERT_EQ(host->exitCode, 0);
        EXPECT_EQ(host->messages.back().text, kCloseQuestion);
        expectNoEngineLeft();
        EXPECT_NE(settingsText().find("PauseDownLoad = 1"), std::string::npos);

        // The next logon: the autostart entry starts the program with "autorun".
        makeController(true);
        controller->OnInitDialog();
        ASSERT_EQ(controller->Mode(), ControllerMode::Downloading) << ::testing::PrintToString(host->messageTexts());
        EXPECT_EQ(controller->Settings().TargetDir, downloads);
    }

    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall || host->exitCode; }))
        << "stage " << controller->Status().P2PState << ", line " << host->statusText;
    ASSERT_EQ(controller->Mode(), ControllerMode::ReadyToInstall)
        << ::testing::PrintToString(host->messageTexts()) << "; " << fatalContext;
    EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kCompleteText});
    expectFilesIdentical();
    expectDownloadFolderHoldsOnlyThePackage();
    // Counted once, however many starts it took (the completion's goes out from the report sender).
    EXPECT_TRUE(waitFor([&] { return countLog("/dlstat?type=23") == 1; }, 20s));
    EXPECT_EQ(countLog("/dlstat?type=22"), 1);

    controller->OnClose();
    EXPECT_EQ(host->exitCode, 0);
    expectNoEngineLeft();
    expectOnlyProgramFilesAdded(before);
    EXPECT_EQ(settingsText().find("PauseDownLoad"), std::string::npos);
}

} // namespace
} // namespace morvel::test
