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
