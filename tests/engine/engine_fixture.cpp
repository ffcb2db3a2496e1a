/*
 * Runs the setup and the probing that the engine tests share. Each test gets a sandbox with its
 * own launch, runtime and download folders, into which the engine and its configuration are
 * unpacked; the session then starts that engine, which fetches from a local mirror. TickUntil
 * stands in for the controller's timer by polling the session's status. The probe opens its own
 * WebSocket to an engine and asks it directly, without going through the session.
 */
#include "tests/engine/engine_fixture.h"

#include "app/shared_secret.h"
#include "app/string_table.h"
#include "app/working_folder.h"
#include "controller/download_stages.h"
#include "engine/websocket/easywsclient.h"
#include "platform/process.h"

#include <unistd.h>

#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace morvel::test {

EngineProbe::EngineProbe(std::string secret, EngineAddress address)
    : secret_(std::move(secret)), address_(std::move(address)) {}
EngineProbe::~EngineProbe() = default;

// False when no socket was made or it is not open yet. With no socket, call() answers null at
// once.
bool EngineProbe::open() {
    ws_ = easywsclient::WebSocket::openUrl(EngineRpcUrl(address_));
    return ws_ && ws_->readyState() == easywsclient::WebSocket::Open;
}

// Sends one request and waits up to 20 seconds for its answer. The parameters must be a JSON
// array, as the secret goes in front: ["g1", ["status"]] is sent as ["token:...", "g1",
// ["status"]]. The result is null on timeout or a closed socket.
Json EngineProbe::call(const std::string& method, Json params) {
    if (!ws_) {
        return {};
    }
    const std::string id = "probe-" + std::to_string(++nextId_);
    params.insert(params.begin(), Json("token:" + secret_));
    ws_->sendText(Json{{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump());
    Json reply;
    waitFor(
        [&] {
            ws_->poll(10);
            ws_->dispatch([&](const std::string& message) {
                Json parsed = Json::parse(message, nullptr, false);
                // The engine also sends notifications on this socket. They carry no id, so they
                // compare as "" and are dropped, as are late answers to earlier calls.
                if (!parsed.is_discarded() && parsed.is_object() && parsed.value("id", "") == id) {
                    reply = std::move(parsed);
                }
            });
            return !reply.is_null() || ws_->readyState() == easywsclient::WebSocket::Closed;
        },
        20s);
    return reply;
}

// An error answer has no "result", so it gives an empty string just as no answer does.
std::string EngineProbe::status(const std::string& gid) {
    const Json reply = call("aria2.tellStatus", Json::array({gid, Json::array({"status"})}));
    return reply.contains("result") ? reply["result"].value("status", "") : std::string();
}

std::string EngineProbe::globalOption(const std::string& key) {
    const Json reply = call("aria2.getGlobalOption");
    return reply.contains("result") ? reply["result"].value(key, "<unset>") : std::string("<no reply>");
}

void EngineFixture::SetUp() {
    session.SetStageTable(kStageTable);
    fs::create_directory(sandbox / "tmp");
    fs::create_directory(sandbox / "runtime");
    // Both variables are set before PrepareLaunchFolder, so whatever it looks up through them
    // lands in the sandbox.
    tmpdir.emplace("TMPDIR", (sandbox / "tmp").string());
    runtimeDir.emplace("XDG_RUNTIME_DIR", (sandbox / "runtime").string());
    downloadDir = sandbox / "down load";
    fs::create_directory(downloadDir);
    // The start handler's order: each step only after the one before succeeded.
    int error = 0;
    ASSERT_TRUE(session.PrepareLaunchFolder(error)) << error;
    std::string ignored;
    ASSERT_TRUE(UnpackProgramResource(IDR_PROGRAM_COPYING, session.LaunchFolder(), kCopyingFileName, session.Secret(),
                                      ignored));
    ASSERT_TRUE(UnpackProgramResource(IDR_PROGRAM_LICENSE_OPENSSL, session.LaunchFolder(), kLicenseOpenSslFileName,
                                      session.Secret(), ignored));
    // The skip leaves SetUp with enginePath and configPath not filled in, and the test body does
    // not run. TearDown still does.
    if (FindEngineProgram().empty()) {
        GTEST_SKIP() << "no aria2c on PATH (Debian package aria2)";
    }
    ASSERT_TRUE(UnpackProgramResource(IDR_PROGRAM_ENGINE, session.LaunchFolder(),
                                      LoadResourceString(IDS_ENGINE_FILE_NAME), session.Secret(), enginePath));
    ASSERT_TRUE(UnpackProgramResource(IDR_PROGRAM_ENGINE_CONFIG, session.LaunchFolder(),
                                      LoadResourceString(IDS_ENGINE_CONFIG_NAME), session.Secret(), configPath));
}

void EngineFixture::TearDown() {
    // The engine stops first, so it is not left fetching from a mirror that has gone.
    session.ShutdownEngine();
    mirror.stop();
}

void EngineFixture::ServePackage(std::uint64_t totalSize, unsigned count, const std::vector<std::string>& mirrorArgs) {
    const fs::path root = sandbox / "mirror";
    std::string output;
    ASSERT_TRUE(generatePackage(root, totalSize, count, {"--subdir", ""}, &output)) << output;
    ASSERT_TRUE(mirror.start(root, mirrorArgs)) << mirror.output();
    files = mirror.files();
    // The manifest ends with the installer; the tests want only the parts.
    std::erase_if(files, [](const MirrorFile& file) { return !file.name.ends_with(".bin"); });
    ASSERT_EQ(files.size(), count);
}

bool EngineFixture::Start(const std::string& firstUrl) {
    return session.StartEngine(enginePath, configPath, EngineStartParams{firstUrl, downloadDir.string()}, &ui);
}

// Waits before each look, so the predicate sees a status at most once per 50 ms, and a state that
// comes and goes between two ticks is not recorded.
bool EngineFixture::TickUntil(const std::function<bool(const EngineStatus&)>& predicate,
                              std::chrono::milliseconds timeout) {
    EngineStatus status;
    return waitFor(
        [&] {
            std::this_thread::sleep_for(50ms);
            session.GetEngineStatus(status);
            // Only changes are kept: states 1, 1, 2, 2, 1 are stored as 1, 2, 1. The list carries
            // on over several calls within a test.
            if (statesSeen.empty() || statesSeen.back() != status.P2PState) {
                statesSeen.push_back(status.P2PState);
            }
            return predicate(status);
        },
        timeout);
}

} // namespace morvel::test
