// A real engine for tests: a launch folder in the sandbox's runtime folder with the four unpacked files, a download
// folder with a blank in its name, a local mirror, a fresh engine session on a free port of its own whose
// StartEngine starts the engine, and a second RPC connection of the test's own to ask the engine what it really did.
#pragma once

#include "engine/engine_session.h"
#include "support/fixtures.h"
#include "support/mirror_process.h"
#include "support/processes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace easywsclient {
class WebSocket;
}

namespace morvel::test {

// Records what the engine control wanted to show.
class RecordingEngineUi : public EngineUi {
public:
    void ShowEngineStartFailure(const std::string& text, const std::string& caption) override {
        texts.push_back(text);
        captions.push_back(caption);
    }
    std::vector<std::string> texts;
    std::vector<std::string> captions;
};

// A separate JSON-RPC connection to the engine, used synchronously from the test's thread.
class EngineProbe {
public:
    EngineProbe(std::string secret, EngineAddress address);
    ~EngineProbe();
    EngineProbe(const EngineProbe&) = delete;
    EngineProbe& operator=(const EngineProbe&) = delete;

    bool open();
    // Sends `method` with "token:" + the secret prepended to `params`; returns the whole reply, or null on
    // timeout.
    Json call(const std::string& method, Json params = Json::array());
    // The download's status word from the engine's own tellStatus.
    std::string status(const std::string& gid);
    std::string globalOption(const std::string& key);

private:
    std::string secret_;
    EngineAddress address_;
    std::unique_ptr<easywsclient::WebSocket> ws_;
    int nextId_ = 0;
};

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Generates `files` package files of `totalSize` bytes in all and serves them with `mirrorArgs`.
    void ServePackage(std::uint64_t totalSize, unsigned files, const std::vector<std::string>& mirrorArgs = {});
    std::string FileUrl(const MirrorFile& file) const { return mirror.packageBaseUrl() + "/" + file.name; }
    bool Start(const std::string& firstUrl);
    // Ticks the session's GetEngineStatus until `predicate` holds or `timeout` passes.
    bool TickUntil(const std::function<bool(const EngineStatus&)>& predicate, std::chrono::milliseconds timeout);

    Sandbox sandbox;
    std::optional<ScopedEnv> tmpdir;
    std::optional<ScopedEnv> runtimeDir;
    std::filesystem::path downloadDir;
    std::string enginePath;
    std::string configPath;
    RecordingEngineUi ui;
    EngineSession session{EngineAddress{kEngineRpcHost, FreeLoopbackPort()}};
    MirrorProcess mirror;
    std::vector<MirrorFile> files;
    std::vector<int> statesSeen; // distinct P2PState values in the order TickUntil saw them
};

} // namespace morvel::test
