// Downloads through a real engine started by StartEngine and a local mirror, driven only through the public
// engine-control functions, and the two engine faults the user must hear about.
#include "controller/download_stages.h"
#include "platform/process.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <thread>

using namespace morvel;
using namespace morvel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class EngineDownloadTest : public EngineFixture {};

TEST_F(EngineDownloadTest, ThreeQueuedFilesArriveOneAfterAnotherByteIdentical) {
    ServePackage(3 * 1024 * 1024, 3, {"--rate", "4M"});
    std::uint64_t total = 0;
    for (const auto& file : files) {
        total += file.size;
    }
    ASSERT_TRUE(Start(FileUrl(files[0]))) << ::testing::PrintToString(ui.texts);
    session.EnqueueUrl(FileUrl(files[1]));
    session.EnqueueUrl(FileUrl(files[2]));
    session.SetStatusValue("TotalByte", std::to_string(total));

    // At every tick: a file is on disk only once the one before it is complete (no control file left).
    const auto complete = [&](const MirrorFile& file) {
        std::error_code error;
        return fs::file_size(downloadDir / file.name, error) == file.size &&
               !fs::exists(downloadDir / (file.name + ".aria2"));
    };
    int overlaps = 0;
    ASSERT_TRUE(TickUntil(
        [&](const EngineStatus& s) {
            for (std::size_t i = 1; i < files.size(); ++i) {
                if (fs::exists(downloadDir / files[i].name) && !complete(files[i - 1])) {
                    ++overlaps;
                }
            }
            return s.P2PState == kStageComplete;
        },
        120s));
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(statesSeen, (std::vector<int>{kStagePackageList, kStageSeedFile, kStageDownloading, kStageComplete}));
    for (const auto& file : files) {
        EXPECT_EQ(readFile(downloadDir / file.name), readFile(mirror.packageDir() / file.name)) << file.name;
    }
}

TEST_F(EngineDownloadTest, AnEngineKilledMidDownloadReportsError) {
    ServePackage(16 * 1024 * 1024, 1, {"--rate", "128K"});
    ASSERT_TRUE(Start(FileUrl(files[0]))) << ::testing::PrintToString(ui.texts);
    session.SetStatusValue("TotalByte", std::to_string(files[0].size));
    ASSERT_TRUE(TickUntil([](const EngineStatus& s) { return s.Status == "active"; }, 30s));
    ASSERT_TRUE(platform::KillProcess(session.EngineProcessId()));
    EXPECT_TRUE(TickUntil([](const EngineStatus& s) { return s.Status == "error"; }, 20s));
    EXPECT_TRUE(session.IsEngineLost());
}

TEST_F(EngineDownloadTest, APortHeldByAnotherProgramFailsTheStartWithTheMessage) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(session.Address().port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "port busy";
    ASSERT_EQ(::listen(listener, 4), 0);

    EXPECT_FALSE(Start("http://127.0.0.1:9/list"));
    ::close(listener);
    ASSERT_EQ(ui.texts.size(), 1U);
    EXPECT_EQ(ui.texts[0], "启动下载器内核进程失败, 错误码: " + std::to_string(EADDRINUSE));
    EXPECT_EQ(ui.captions[0], "错误");
    EXPECT_FALSE(session.PollEngineProcess());
    EXPECT_FALSE(session.Snapshot().connected);
    EXPECT_TRUE(session.Snapshot().urls.empty());

    // The controller carries on ticking; the missing engine is not reported as a lost one.
    EngineStatus status;
    session.GetEngineStatus(status);
    EXPECT_EQ(status.Status, "");
}

TEST_F(EngineDownloadTest, AnEngineThatCannotRunFailsTheStartWithItsErrorCode) {
    const std::pair<std::string, int> cases[] = {
        {(sandbox / "missing-engine").string(), ENOENT}, {"/bin/false", ECHILD}, // ends before it listens
    };
    for (const auto& [path, code] : cases) {
        ui.texts.clear();
        EXPECT_FALSE(
            session.StartEngine(path, configPath, EngineStartParams{"http://127.0.0.1:9/list", downloadDir}, &ui));
        ASSERT_EQ(ui.texts.size(), 1U) << path;
        EXPECT_EQ(ui.texts[0], "启动下载器内核进程失败, 错误码: " + std::to_string(code)) << path;
        EXPECT_EQ(session.LastEngineErrorCode(), code);
        EXPECT_TRUE(session.Snapshot().urls.empty());
        EXPECT_TRUE(session.ShutdownEngine());
    }
}

// Bytes of the package files on disk so far.
std::uint64_t BytesOnDisk(const fs::path& folder, const std::vector<MirrorFile>& files) {
    std::uint64_t bytes = 0;
    for (const MirrorFile& file : files) {
        std::error_code error;
        const auto size = fs::file_size(folder / file.name, error);
        bytes += error ? 0 : size;
    }
    return bytes;
}

// Paused at many points of a many-file download, half of them the moment a file has been handed over (a file
// boundary): after a settling second no byte arrives while paused, no file is handed over, and in the end every
// file arrives byte-identical, each handed over exactly once.
TEST_F(EngineDownloadTest, PausedAtManyPointsNoByteArrivesAndEveryFileIsHandedOverOnce) {
    constexpr unsigned kFiles = 24;
    ServePackage(kFiles * 256 * 1024, kFiles, {"--rate", "1500K"});
    std::uint64_t total = 0;
    for (const auto& file : files) {
        total += file.size;
    }
    ASSERT_TRUE(Start(FileUrl(files[0]))) << ::testing::PrintToString(ui.texts);
    for (std::size_t i = 1; i < files.size(); ++i) {
        session.EnqueueUrl(FileUrl(files[i]));
    }
    session.SetStatusValue("TotalByte", std::to_string(total));

    std::vector<QueueEvent> events;
    const auto take = [&] {
        for (QueueEvent& event : session.TakeQueueEvents()) {
            events.push_back(std::move(event));
        }
    };
    int pauses = 0;
    for (int round = 0; round < 8; ++round) {
        const std::uint64_t handOver = session.Snapshot().queue.handOver;
        if (round % 2 == 0) {
            // A file boundary: pause the moment the next file has been handed over.
            if (!waitFor([&] { return session.Snapshot().queue.handOver != handOver; }, 20s)) {
                break;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(150 + 90 * round));
        }
        if (session.Snapshot().urls.empty()) {
            break;
        }
        session.PauseAll();
        ++pauses;
        std::this_thread::sleep_for(1s); // the engine settles and flushes what it holds
        const std::uint64_t settled = BytesOnDisk(downloadDir, files);
        const std::uint64_t handOverPaused = session.Snapshot().queue.handOver;
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(BytesOnDisk(downloadDir, files), settled) << "bytes arrived while paused, pause " << pauses;
        EXPECT_EQ(session.Snapshot().queue.handOver, handOverPaused) << "a file was handed over while paused";
        session.UnpauseAll();
        take();
    }
    EXPECT_GE(pauses, 4);
    ASSERT_TRUE(TickUntil([](const EngineStatus& s) { return s.P2PState == kStageComplete; }, 120s));
    take();
    std::map<std::string, int> handed;
    for (const QueueEvent& event : events) {
        handed[event.fileName] += event.kind == QueueEvent::Kind::Handed ? 1 : 0;
    }
    for (const auto& file : files) {
        EXPECT_EQ(handed[file.name], 1) << file.name;
        EXPECT_EQ(readFile(downloadDir / file.name), readFile(mirror.packageDir() / file.name)) << file.name;
    }
}
