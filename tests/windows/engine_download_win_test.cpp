// The Windows engine downloading under Wine from the Linux mirror running natively on loopback, started and
// driven by the program's engine session, into a folder whose name has CJK characters, a blank and "#": every
// file, paused and resumed on the way; then the same after the engine is ended mid-file and started again.
// scripts/test-windows.sh starts the mirror and names it in MORVEL_TEST_MIRROR_URL and MORVEL_TEST_MIRROR_ROOT
// (its folder as Wine sees it).
#include "app/string_table.h"
#include "app/working_folder.h"
#include "controller/download_stages.h"
#include "engine/engine_session.h"
#include "engine/websocket/easywsclient.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/socket.h"
#include "windows/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace morvel {
namespace {

using namespace std::chrono_literals;

struct PackageFile {
    std::uint64_t size = 0;
    std::string name; // relative to the mirror's package folder, "/"-separated
};

// Maps an unset variable to an empty string, since a std::string must not be built from a null
// pointer. SetUp treats unset and empty alike.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Reads pairs of size and name parted by white space, such as "1024 bin/a.dat", and stops at the
// first pair that does not parse. A name therefore cannot contain a blank. An unreadable manifest
// gives an empty list, which SetUp rejects.
std::vector<PackageFile> ReadManifest(const std::string& root) {
    std::string text;
    EXPECT_TRUE(platform::ReadWholeFile(root + "\\manifest.txt", text));
    std::vector<PackageFile> files;
    std::istringstream in(text);
    for (PackageFile file; in >> file.size >> file.name;) {
        files.push_back(file);
    }
    return files;
}

// "bin/a.dat" gives "a.dat". Without a slash find_last_of returns npos, and npos + 1 wraps to 0,
// so the whole name comes back.
std::string BaseName(const std::string& name) {
    return name.substr(name.find_last_of('/') + 1);
}

class RecordingUi : public EngineUi {
public:
    void ShowEngineStartFailure(const std::string& text, const std::string& /*caption*/) override {
        texts.push_back(text);
    }
    std::vector<std::string> texts;
};

// A connection of the test's own, to ask the engine what it really did.
class EngineProbe {
public:
    EngineProbe(const EngineAddress& address, std::string secret)
        : socket_(easywsclient::WebSocket::openUrl(EngineRpcUrl(address))), secret_(std::move(secret)) {}
    EngineProbe(const EngineProbe&) = delete;
    EngineProbe& operator=(const EngineProbe&) = delete;

    bool IsOpen() const { return socket_ != nullptr; }

    // One request and its answer's "result" (null on error or time-out).
    Json Call(const std::string& method, Json params) {
        if (!socket_) {
            return nullptr;
        }
        params.insert(params.begin(), "token:" + secret_);
        const std::string id = std::to_string(++lastId_);
        socket_->sendText(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
        Json result = nullptr;
        bool answered = false;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            socket_->poll(20);
            socket_->dispatch([&](const std::string& message) {
                const Json reply = Json::parse(message, nullptr, false);
                if (reply.is_object() && reply.value("id", "") == id) {
                    answered = true;
                    result = reply.value("result", Json());
                }
            });
        }
        return result;
    }

    // The downloads the engine has finished or given up on: status and the file it wrote, one each.
    std::vector<std::pair<std::string, std::string>> Stopped() {
        std::vector<std::pair<std::string, std::string>> stopped;
        const Json list = Call("aria2.tellStopped", Json::array({0, 1000, Json::array({"status", "files"})}));
        for (const Json& entry : list.is_array() ? list : Json::array()) {
            const Json& files = entry.value("files", Json::array());
            stopped.emplace_back(entry.value("status", ""),
                                 files.empty() ? std::string() : files[0].value("path", std::string()));
        }
        return stopped;
    }

private:
    easywsclient::WebSocket::pointer socket_;
    std::string secret_;
    int lastId_ = 0;
};

// The session's status ticks until `predicate` holds or `limit` passes.
bool TickUntil(EngineSession& session, const std::function<bool(const EngineStatus&)>& predicate,
               std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    EngineStatus status;
    while (std::chrono::steady_clock::now() < deadline) {
        session.GetEngineStatus(status);
        if (predicate(status)) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

bool Complete(const EngineStatus& status) {
    return status.P2PState == kStageComplete;
}

// A failed ASSERT here leaves this function but not the test that called it. The contents are
// compared with EXPECT_TRUE, so a mismatch does not print two whole files.
void ExpectSameBytes(const std::vector<PackageFile>& files, const std::string& root, const std::string& folder) {
    for (const PackageFile& file : files) {
        std::string expected;
        std::string got;
        std::string source = root + "\\package\\" + file.name;
        std::replace(source.begin(), source.end(), '/', '\\');
        ASSERT_TRUE(platform::ReadWholeFile(source, expected)) << source;
        ASSERT_TRUE(platform::ReadWholeFile(folder + "\\" + BaseName(file.name), got)) << file.name;
        EXPECT_EQ(got.size(), file.size) << file.name;
        EXPECT_TRUE(got == expected) << file.name << " differs";
    }
}

// Every file the engine stopped on is complete, and each of `files` is among them, in `folder`.
void ExpectEngineCompleted(EngineProbe& probe, const std::vector<PackageFile>& files, const std::string& folder) {
    const auto stopped = probe.Stopped();
    for (const auto& [status, path] : stopped) {
        EXPECT_EQ(status, "complete") << path;
    }
    for (const PackageFile& file : files) {
        const std::string path = folder + "\\" + BaseName(file.name);
        EXPECT_TRUE(std::any_of(stopped.begin(), stopped.end(), [&](const auto& entry) {
            std::string written = entry.second;
            std::replace(written.begin(), written.end(), '/', '\\');
            return written == path;
        })) << path;
    }
}

class WindowsEngineDownloadTest : public testing::Test {
protected:
    void SetUp() override {
        mirror_ = Env("MORVEL_TEST_MIRROR_URL");
        root_ = Env("MORVEL_TEST_MIRROR_ROOT");
        if (mirror_.empty() || root_.empty()) {
            GTEST_SKIP() << "no mirror named (scripts/test-windows.sh starts one)";
        }
        // The engine is shipped beside the program; here, beside the test.
        const std::string program = platform::ExecutablePath();
        const std::string engine = program.substr(0, program.find_last_of('\\') + 1) + "aria2c.exe";
        ASSERT_EQ(::_putenv_s("MORVEL_ARIA2C", engine.c_str()), 0);
        folder_.emplace("下载 #游戏 ");
        files_ = ReadManifest(root_);
        ASSERT_FALSE(files_.empty());
    }

    std::string Url(const PackageFile& file) const { return mirror_ + "/package/" + file.name; }
    const std::string& Folder() const { return folder_->path(); }

    // As the start handler does it: the engine and its configuration unpacked into the session's launch folder,
    // then StartEngine on a free port with `files` queued, the first as the start's own.
    void Start(EngineSession& session, const std::vector<PackageFile>& files) {
        std::uint16_t port = 0;
        ASSERT_TRUE(platform::PickFreeLoopbackPort(port)) << platform::LastSocketError();
        session.SetAddress(EngineAddress{kEngineRpcHost, port});
        session.SetStageTable(kStageTable);
        int error = 0;
        ASSERT_TRUE(session.PrepareLaunchFolder(error)) << error;
        std::string engine;
        std::string config;
        ASSERT_TRUE(UnpackProgramResource(IDR_PROGRAM_ENGINE, session.LaunchFolder(),
                                          LoadResourceString(IDS_ENGINE_FILE_NAME), session.Secret(), engine));
        ASSERT_TRUE(UnpackProgramResource(IDR_PROGRAM_ENGINE_CONFIG, session.LaunchFolder(),
                                          LoadResourceString(IDS_ENGINE_CONFIG_NAME), session.Secret(), config));
        RecordingUi ui;
        ASSERT_TRUE(session.StartEngine(engine, config, EngineStartParams{Url(files.front()), Folder()}, &ui))
            << (ui.texts.empty() ? std::string() : ui.texts.front());
        std::uint64_t total = 0;
        for (const PackageFile& file : files) {
            total += file.size;
            if (&file != &files.front()) {
                session.EnqueueUrl(Url(file), BaseName(file.name));
            }
        }
        session.SetStatusValue("TotalByte", std::to_string(total));
    }

    std::string mirror_;
    std::string root_;
    std::optional<test::ScratchFolder> folder_;
    std::vector<PackageFile> files_;
};

// Paused on the way: the engine holds every file in flight paused and the queue hands nothing over until the
// download is resumed.
TEST_F(WindowsEngineDownloadTest, FetchesEveryFileByteIdenticalIntoACjkFolderPausedOnTheWay) {
    EngineSession session;
    Start(session, files_);
    EngineProbe probe(session.Address(), session.Secret());
    ASSERT_TRUE(probe.IsOpen());

    // The mirror sends slowly (--rate): bytes have come, the download is not done.
    ASSERT_TRUE(TickUntil(
        session, [](const EngineStatus& s) { return s.Percentage > 0; }, 60s));
    session.PauseAll();
    // The engine's own word on every file in flight (the queue hands over nothing new while paused).
    const auto allPaused = [&](const EngineStatus&) {
        for (const FileInFlight& file : session.Snapshot().queue.inFlight) {
            const Json status = probe.Call("aria2.tellStatus", Json::array({file.gid, Json::array({"status"})}));
            if (!status.is_object() || status.value("status", "") != kEngineStatusPaused) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(TickUntil(session, allPaused, 30s));
    const EngineSnapshot paused = session.Snapshot();
    ASSERT_FALSE(paused.queue.inFlight.empty()) << "the download ended before the pause";
    EXPECT_TRUE(probe.Call("aria2.tellActive", Json::array({Json::array({"gid"})})).empty());
    // The record the window shows reads the same, once the file handed over last is among them.
    if (std::any_of(paused.queue.inFlight.begin(), paused.queue.inFlight.end(),
                    [&](const FileInFlight& file) { return file.fileName == paused.queue.currentFileName; })) {
        EXPECT_TRUE(TickUntil(
            session, [](const EngineStatus& s) { return s.Status == kEngineStatusPaused; }, 10s));
    }
    session.UnpauseAll();

    ASSERT_TRUE(TickUntil(session, Complete, 120s));
    ExpectEngineCompleted(probe, files_, Folder());
    ExpectSameBytes(files_, root_, Folder());
}

TEST_F(WindowsEngineDownloadTest, ResumesAfterTheEngineIsEndedMidFile) {
    const PackageFile& largest = *std::max_element(
        files_.begin(), files_.end(), [](const PackageFile& a, const PackageFile& b) { return a.size < b.size; });
    const std::vector<PackageFile> one = {largest};
    const std::string target = Folder() + "\\" + BaseName(largest.name);
    {
        EngineSession session;
        // The mirror sends slowly (--rate), so the file is still incomplete when the engine is ended.
        Start(session, one);
        std::string partial;
        TickUntil(
            session,
            [&](const EngineStatus&) {
                return platform::KindOf(target + ".aria2") == platform::PathKind::Other &&
                       platform::ReadWholeFile(target, partial) && partial.find_first_not_of('\0') != std::string::npos;
            },
            30s);
        EXPECT_TRUE(session.ShutdownEngine());
    }
    ASSERT_EQ(platform::KindOf(target + ".aria2"), platform::PathKind::Other) << "no control file: not mid-file";
    EngineSession session;
    Start(session, one);
    ASSERT_TRUE(TickUntil(session, Complete, 120s));
    EngineProbe probe(session.Address(), session.Secret());
    ASSERT_TRUE(probe.IsOpen());
    ExpectEngineCompleted(probe, one, Folder());
    ExpectSameBytes(one, root_, Folder());
    EXPECT_EQ(platform::KindOf(target + ".aria2"), platform::PathKind::Missing);
    // Resumed, not started afresh: no renamed second copy beside it.
    EXPECT_EQ(platform::FolderNames(Folder()).size(), 1U);
}

} // namespace
} // namespace morvel
