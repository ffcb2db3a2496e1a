// The Windows engine downloading under Wine from the Linux mirror running natively on loopback, into a folder
// whose name has CJK characters, a blank and "#", with the configuration the program unpacks; then the same
// after the engine is killed mid-file and started again. scripts/test-windows.sh starts the mirror and names it
// in MORVEL_TEST_MIRROR_URL and MORVEL_TEST_MIRROR_ROOT (its folder as Wine sees it).
#include "app/working_folder.h"
#include "engine/websocket/easywsclient.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/uuid.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace morvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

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

// Leaves sin_port at 0, so that bind lets the system pick a port, then reads the choice back with
// getsockname. The probe is closed so that the engine can bind the same number. Winsock has to be
// started before the first socket call.
int FreePort() {
    EXPECT_TRUE(platform::StartSocketLibrary());
    const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(probe);
    return ::ntohs(address.sin_port);
}

// One engine as the program runs it: unpacked with its configuration into a launch folder, started hidden with
// its streams on pipes, spoken to over the WebSocket.
class Engine {
public:
    // Works in a fixed order: unpack the engine and its configuration, make the pipes, start the
    // process, drain its output, then connect. Failures are recorded with EXPECT because a
    // constructor cannot use the ASSERT macros. If the connection fails, socket_ stays null and
    // Call answers null.
    Engine(const std::string& downloadFolder, int port) {
        int error = 0;
        folder_ = MakeLaunchFolder(error);
        EXPECT_FALSE(folder_.empty()) << error;
        std::string engine;
        std::string config;
        EXPECT_TRUE(UnpackProgramResource(IDR_PROGRAM_ENGINE, folder_, "kestrune-morvel.exe", secret_, engine));
        EXPECT_TRUE(UnpackProgramResource(IDR_PROGRAM_ENGINE_CONFIG, folder_, "morvel.conf", secret_, config));
        platform::PipeHandle inputRead = platform::kInvalidPipe;
        platform::PipeHandle outputWrite = platform::kInvalidPipe;
        EXPECT_TRUE(platform::CreatePipe(inputRead, input_, error));
        EXPECT_TRUE(platform::CreatePipe(output_, outputWrite, error));
        // The engine gets the read end of one pipe and the write end of the other, the latter for
        // both output streams. This object keeps the opposite ends.
        EXPECT_TRUE(platform::SpawnProcess(
            {engine, "--conf-path=" + config, "-d", downloadFolder, "--rpc-listen-port=" + std::to_string(port)},
            inputRead, outputWrite, outputWrite, pid_, error))
            << error;
        // The engine holds its own copies of these ends by now. If the write end stayed open here,
        // the reader thread would never see the pipe end after the engine exits, and the join in
        // the destructor would hang.
        platform::ClosePipe(inputRead);
        platform::ClosePipe(outputWrite);
        // The engine is nearly silent; its output is drained so it never blocks on a full pipe.
        reader_ = std::thread([this] {
            char buffer[256];
            while (platform::ReadPipe(output_, buffer, sizeof buffer) > 0) {
            }
        });
        // The engine needs a moment before it listens, so connecting is retried every 100 ms for
        // up to 20 seconds.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!socket_ && std::chrono::steady_clock::now() < deadline) {
            socket_ = easywsclient::WebSocket::openUrl("ws://127.0.0.1:" + std::to_string(port) + "/jsonrpc");
            if (!socket_) {
                std::this_thread::sleep_for(100ms);
            }
        }
        EXPECT_TRUE(socket_) << "the engine never listened";
    }
    // The order matters. Killing the engine closes the last write end of the output pipe, which
    // ends the reader's loop and lets join return. Only then may output_ be closed, as the reader
    // uses it until that point. The launch folder goes last, since Windows does not delete the
    // file of a running program.
    ~Engine() {
        socket_.reset();
        Kill();
        platform::ClosePipe(input_);
        reader_.join();
        platform::ClosePipe(output_);
        RemoveLaunchFolder(folder_);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // One request and its answer's "result" (null on error or time-out).
    json Call(const std::string& method, json params) {
        if (!socket_) {
            return nullptr;
        }
        // aria2 expects the secret as the first parameter, in the form "token:testSecret42".
        // params must be an array, and as it is passed by value the caller's copy stays without
        // the token.
        params.insert(params.begin(), "token:" + secret_);
        // A new id for each request keeps a late answer to a timed-out call from being taken for
        // the answer to this one.
        const std::string id = std::to_string(++lastId_);
        socket_->sendText(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
        json result = nullptr;
        bool answered = false;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            socket_->poll(20);
            // The engine also sends notifications over this socket. They carry no id, so they
            // compare as "" and are passed over. Text that is not JSON parses to a discarded value
            // instead of throwing, and is passed over too. An error reply has the right id but no
            // "result", so it ends the wait with null.
            socket_->dispatch([&](const std::string& message) {
                const json reply = json::parse(message, nullptr, false);
                if (reply.is_object() && reply.value("id", "") == id) {
                    answered = true;
                    result = reply.value("result", json());
                }
            });
        }
        return result;
    }

    // Ends the process abruptly, then waits up to 5 seconds (500 times 10 ms) for it to be gone,
    // so that its files and port are free for what follows. Setting pid_ to 0 makes a second call
    // do nothing, which lets a test kill the engine before the destructor does.
    void Kill() {
        if (pid_ != 0 && platform::KillProcess(pid_)) {
            for (int i = 0; i < 500 && platform::IsProcessRunning(pid_); ++i) {
                std::this_thread::sleep_for(10ms);
            }
        }
        pid_ = 0;
    }

private:
    // Goes both into the unpacked configuration and into the token of each call, so the two agree.
    std::string secret_ = "testSecret42";
    std::string folder_;
    platform::ProcessId pid_ = 0;
    platform::PipeHandle input_ = platform::kInvalidPipe;
    platform::PipeHandle output_ = platform::kInvalidPipe;
    std::thread reader_;
    easywsclient::WebSocket::pointer socket_;
    int lastId_ = 0;
};

// Hands every file to the engine at once, one download each, named as on the mirror.
std::vector<std::string> AddAll(Engine& engine, const std::vector<PackageFile>& files, const std::string& mirror) {
    std::vector<std::string> gids;
    // The parameters are the list of addresses for one download, then its options; Call puts the
    // token in front. "out" drops the mirror's subfolders, so files land side by side in the
    // download folder. A refused request adds an empty gid, which keeps the result in step with
    // files.
    for (const PackageFile& file : files) {
        const json gid = engine.Call("aria2.addUri", json::array({json::array({mirror + "/package/" + file.name}),
                                                                  json{{"out", BaseName(file.name)}}}));
        EXPECT_TRUE(gid.is_string()) << file.name;
        gids.push_back(gid.is_string() ? gid.get<std::string>() : "");
    }
    return gids;
}

// Stops at the first download that is not complete. A missing answer counts as not complete, and
// an empty list counts as complete. Naming "status" limits the reply to that one field.
bool AllComplete(Engine& engine, const std::vector<std::string>& gids) {
    for (const std::string& gid : gids) {
        const json status = engine.Call("aria2.tellStatus", json::array({gid, json::array({"status"})}));
        if (!status.is_object() || status.value("status", "") != "complete") {
            return false;
        }
    }
    return true;
}

// A download that ends in an error is not told apart from a running one, so it uses up the whole
// limit before this returns false. The limit is checked between rounds only.
bool WaitAllComplete(Engine& engine, const std::vector<std::string>& gids, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (AllComplete(engine, gids)) {
            return true;
        }
        std::this_thread::sleep_for(200ms);
    }
    return false;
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

class WindowsEngineDownloadTest : public testing::Test {
protected:
    void SetUp() override {
        mirror_ = Env("MORVEL_TEST_MIRROR_URL");
        root_ = Env("MORVEL_TEST_MIRROR_ROOT");
        // Skipping in SetUp keeps the test body from running, but TearDown still runs. It finds
        // folder_ empty then and removes nothing.
        if (mirror_.empty() || root_.empty()) {
            GTEST_SKIP() << "no mirror named (scripts/test-windows.sh starts one)";
        }
        // The engine is shipped beside the program; here, beside the test.
        const std::string program = platform::ExecutablePath();
        const std::string engine = program.substr(0, program.find_last_of('\\') + 1) + "aria2c.exe";
        ASSERT_EQ(::_putenv_s("MORVEL_ARIA2C", engine.c_str()), 0);
        std::string uuid;
        ASSERT_TRUE(platform::CreateUuidText(uuid));
        // Eight characters of the UUID are enough to keep the folders of separate tests apart.
        folder_ = platform::TempDirectory() + "下载 #" + uuid.substr(0, 8) + " 游戏";
        ASSERT_TRUE(CreateDirectoryChain(folder_));
        files_ = ReadManifest(root_);
        ASSERT_FALSE(files_.empty());
    }
    void TearDown() override {
        if (!folder_.empty()) {
            platform::RemoveFolderTree(folder_);
        }
    }

    std::string mirror_;
    std::string root_;
    std::string folder_;
    std::vector<PackageFile> files_;
};

TEST_F(WindowsEngineDownloadTest, FetchesEveryFileByteIdenticalIntoACjkFolder) {
    Engine engine(folder_, FreePort());
    const std::vector<std::string> gids = AddAll(engine, files_, mirror_);
    ASSERT_TRUE(WaitAllComplete(engine, gids, 120s));
    ExpectSameBytes(files_, root_, folder_);
}

TEST_F(WindowsEngineDownloadTest, ResumesAfterTheEngineIsKilledMidFile) {
    // The largest file leaves the most time to kill the engine before it is done. SetUp has made
    // sure that files_ is not empty, which dereferencing max_element requires.
    const PackageFile& largest = *std::max_element(
        files_.begin(), files_.end(), [](const PackageFile& a, const PackageFile& b) { return a.size < b.size; });
    const std::vector<PackageFile> one = {largest};
    const std::string target = folder_ + "\\" + BaseName(largest.name);
    {
        Engine engine(folder_, FreePort());
        // The mirror sends slowly (--rate), so the file is still incomplete when the engine is killed.
        AddAll(engine, one, mirror_);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        std::string partial;
        // Waits until three things hold: the control file exists, the target can be read, and it
        // contains a byte other than zero. The last matters because space reserved in advance
        // reads as zeros, so the file's size alone does not prove that data has arrived.
        while (std::chrono::steady_clock::now() < deadline &&
               (platform::KindOf(target + ".aria2") != platform::PathKind::Other ||
                !platform::ReadWholeFile(target, partial) || partial.find_first_not_of('\0') == std::string::npos)) {
            std::this_thread::sleep_for(100ms);
        }
        engine.Kill();
    }
    // aria2 deletes its control file when a download completes, so its presence after the kill
    // shows that the file was still unfinished.
    ASSERT_EQ(platform::KindOf(target + ".aria2"), platform::PathKind::Other) << "no control file: not mid-file";
    // The same folder and "out" name lead the new engine to the partial file and its control file.
    Engine engine(folder_, FreePort());
    const std::vector<std::string> gids = AddAll(engine, one, mirror_);
    ASSERT_TRUE(WaitAllComplete(engine, gids, 120s));
    ExpectSameBytes(one, root_, folder_);
    EXPECT_EQ(platform::KindOf(target + ".aria2"), platform::PathKind::Missing);
    // Resumed, not started afresh: no renamed second copy beside it.
    EXPECT_EQ(platform::FolderNames(folder_).size(), 1U);
}

} // namespace
} // namespace morvel
