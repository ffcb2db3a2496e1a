// Downloads through a real engine started by StartEngine and a local mirror, driven only through the public
// engine-control functions, and the two engine faults the user must hear about.
#include "controller/download_stages.h"
#include "log/diagnostic_log.h"
#include "platform/process.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <thread>

using namespace morvel;
using namespace morvel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class EngineDownloadTest : public EngineFixture {};

// Twelve files through the configuration's five at a time: the engine never holds more than five of the queue's
// files, they are handed over in list order, once each, several run together, the figures over the whole
// download never go backwards, the stages keep their sequence, and every file arrives byte-identical.
TEST_F(EngineDownloadTest, QueuedFilesRunFiveAtATimeInListOrderByteIdentical) {
    ServePackage(12 * 512 * 1024, 12, {"--rate", "3M"});
    std::uint64_t total = 0;
    for (const auto& file : files) {
        total += file.size;
    }
    ASSERT_TRUE(Start(FileUrl(files[0]))) << ::testing::PrintToString(ui.texts);
    for (std::size_t i = 1; i < files.size(); ++i) {
        session.EnqueueUrl(FileUrl(files[i]));
    }
    session.SetStatusValue("TotalByte", std::to_string(total));

    EngineProbe probe(session.Secret(), session.Address());
    ASSERT_TRUE(probe.open());
    std::size_t mostInFlight = 0;
    std::size_t mostActive = 0;
    float lastPercentage = 0;
    std::uint64_t lastIncomplete = total;
    int backwards = 0;
    std::vector<QueueEvent> events;
    ASSERT_TRUE(TickUntil(
        [&](const EngineStatus& s) {
            mostInFlight = std::max(mostInFlight, session.Snapshot().queue.inFlight.size());
            const Json active = probe.call("aria2.tellActive", Json::array({Json::array({"gid"})}));
            if (active.is_object() && active["result"].is_array()) {
                mostActive = std::max(mostActive, active["result"].size());
            }
            if (s.Percentage < lastPercentage || s.IncompleteByte > lastIncomplete) {
                ++backwards;
            }
            lastPercentage = s.Percentage;
            lastIncomplete = s.IncompleteByte;
            for (QueueEvent& event : session.TakeQueueEvents()) {
                events.push_back(std::move(event));
            }
            return s.P2PState == kStageComplete;
        },
        120s));
    for (QueueEvent& event : session.TakeQueueEvents()) {
        events.push_back(std::move(event));
    }
    EXPECT_LE(mostInFlight, 5U);
    EXPECT_LE(mostActive, 5U);
    EXPECT_GT(mostInFlight, 1U) << "the files went one at a time";
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(lastPercentage, 100.0F);
    std::vector<std::string> handed;
    for (const QueueEvent& event : events) {
        if (event.kind == QueueEvent::Kind::Handed) {
            handed.push_back(event.fileName);
        }
    }
    std::vector<std::string> listed;
    for (const auto& file : files) {
        listed.push_back(file.name);
    }
    EXPECT_EQ(handed, listed);
    EXPECT_EQ(session.Snapshot().queue.currentFileName, files.back().name);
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

// Everything that reached a listener of ours so far, from every connection it has taken.
std::string ReceivedByListener(int listener) {
    std::string received;
    for (int connection; (connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
        char buffer[4096];
        for (long n; (n = ::recv(connection, buffer, sizeof buffer, 0)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(connection);
    }
    return received;
}

// Another program on the session's port: a bare launch there is refused before anything runs, and the start moves
// the engine to a free port instead of failing, which the configuration's port line, the connection and the log
// all name; the download runs there, and the other program is never spoken to.
TEST_F(EngineDownloadTest, APortHeldByAnotherProgramMovesTheEngineToAFreePort) {
    const int held = session.Address().port;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(held));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "port busy";
    ASSERT_EQ(::listen(listener, 8), 0);
    const auto log = std::make_shared<DiagnosticLog>((sandbox / "log").string());
    session.SetLog(log);
    ServePackage(1024 * 1024, 1);
    const std::string configBefore = readFile(configPath);

    EXPECT_FALSE(session.LaunchEngineProcess(
        {enginePath, "--conf-path=" + configPath, "--rpc-listen-port=" + std::to_string(held)}));
    EXPECT_EQ(session.LastEngineErrorCode(), EADDRINUSE);
    EXPECT_FALSE(session.PollEngineProcess());
    EXPECT_EQ(readFile(configPath), configBefore);

    ASSERT_TRUE(Start(FileUrl(files[0]))) << ::testing::PrintToString(ui.texts);
    EXPECT_TRUE(ui.texts.empty());
    const int moved = session.Address().port;
    EXPECT_NE(moved, held);
    EXPECT_GT(moved, 0);
    // Only the port line changed; it keeps its CR LF.
    std::string expected = configBefore;
    const std::string portLine = "\nrpc-listen-port=" + std::to_string(kEngineRpcPort) + "\r\n";
    const std::size_t at = expected.find(portLine);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, portLine.size(), "\nrpc-listen-port=" + std::to_string(moved) + "\r\n");
    EXPECT_EQ(readFile(configPath), expected);

    EngineProbe probe(session.Secret(), session.Address());
    ASSERT_TRUE(probe.open());
    EXPECT_EQ(probe.globalOption("rpc-listen-port"), std::to_string(moved));
    session.SetStatusValue("TotalByte", std::to_string(files[0].size));
    ASSERT_TRUE(TickUntil([](const EngineStatus& s) { return s.P2PState == kStageComplete; }, 60s));
    EXPECT_EQ(readFile(downloadDir / files[0].name), readFile(mirror.packageDir() / files[0].name));

    const std::string logText = readFile(log->FilePath());
    const std::string heldText = "port " + std::to_string(held);
    const std::string movedText = "port " + std::to_string(moved);
    bool logged = false;
    for (std::size_t lineStart = 0; lineStart < logText.size();) {
        const std::size_t lineEnd = std::min(logText.find('\n', lineStart), logText.size());
        const std::string line = logText.substr(lineStart, lineEnd - lineStart);
        logged =
            logged || (line.find(heldText + " ") != std::string::npos && line.find(movedText) != std::string::npos);
        lineStart = lineEnd + 1;
    }
    EXPECT_TRUE(logged) << logText;

    // Only the silent looks that found the port taken reached it: no upgrade request, let alone the token.
    EXPECT_EQ(ReceivedByListener(listener), "");
    ::close(listener);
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
