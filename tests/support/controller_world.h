// The one world of the controller tests (the flow tests and the reliability cases): the real controller with the
// recording host, the real engine and the local mirror (or a scripted server), all inside a private sandbox
// (home, config, temporary folder, runtime folder, and a PATH whose xdg-open only records its argument and
// working folder). Besides driving the controller it checks what a user would call "nothing lost": the
// downloaded files against the mirror's, the sandbox outside the download folder against a snapshot, and the
// engine processes of this sandbox. Files of the test itself go to the sandbox's "work" folder. Every controller
// writes one diagnostic log in "work/state/morvel" (also the default folder of programs the test starts), whose
// last lines a failed test prints. The controller is the one of a program object (program/program.h), built as
// the entry points build it. Test thread only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "controller/download_controller.h"
#include "controller/download_stages.h"
#include "log/diagnostic_log.h"
#include "program/program.h"
#include "support/fake_host.h"
#include "support/fixtures.h"
#include "support/mirror_process.h"
#include "support/processes.h"

namespace morvel::test {

inline constexpr std::uint64_t kMiB = 1048576ULL;

// Relative paths of every file and folder under a root, with the size of each file.
using Snapshot = std::set<std::string>;

class ControllerWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void setEnv(const std::string& name, const std::string& value);

    // Generates a flat package of `files` parts and serves it with `serveArgs`; points every endpoint at it.
    void startMirror(std::uint64_t size, unsigned files, const std::vector<std::string>& serveArgs = {});
    // Serves the package generated before (again, for example on the same port after a stall), its list signed
    // with the mirror's key pair made for this test; the program is given the public half
    // (MORVEL_PACKAGE_PUBLIC_KEY).
    void startPreparedMirror(const std::vector<std::string>& serveArgs = {});
    // Points the package list, plan, statistics and gift page at `baseUrl` ("http://127.0.0.1:PORT").
    void pointEndpointsAt(const std::string& baseUrl);

    // A fresh program object with its controller, and a fresh host; the previous program (an ended one) is
    // dropped first.
    void makeController(bool autostart);
    // A fresh controller, initialised, with the sandbox download folder typed into the edit.
    void initWithDownloadFolder();
    // Starts with the start button and records how long the press took.
    void pressStart();

    // Ticks every `period` while the status timer runs, until `done` holds or the time is up. Every tick's
    // duration goes into longestCall.
    bool tickUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(300),
                   std::chrono::milliseconds period = std::chrono::milliseconds(100));
    // Closes through the close handler, answering the close question with Yes.
    void closeAnsweringYes();

    // Every package file of the mirror arrived byte for byte (names that could leave the folder aside).
    void expectFilesIdentical();
    // The download folder holds exactly the package list, the seed and the package files: no control files of
    // the engine, no renamed copies.
    void expectDownloadFolderHoldsOnlyThePackage();
    // No engine process started from this sandbox runs any more, the controller's session holds none, and this
    // process has no more threads than before its first controller (no engine loop, no console reader, and once
    // an ended program has waited for its reports, no report sender).
    void expectNoEngineLeft();
    // Compared with `before`, nothing outside the download folder, the mirror's root and the test's own "work" folder
    // was removed, and what was
    // added is the program's own: the settings file, the autostart entry and the four unpacked files.
    void expectOnlyProgramFilesAdded(const Snapshot& before);

    Snapshot snapshot() const;
    std::vector<int> ourEngineProcesses() const;
    std::string settingsText() const;
    std::filesystem::path settingsPath() const;
    int countLog(const std::string& needle) const;
    // The diagnostic log file's text so far (the current file, not the rotated one).
    std::string diagnosticText() const;

    std::vector<std::unique_ptr<ScopedEnv>> env;
    Sandbox sandbox;
    std::string downloads;
    std::filesystem::path openerLog; // what the recording xdg-open was given: the argument, then its folder
    MirrorProcess mirror;
    // Shared with every program object the test makes.
    std::shared_ptr<FakeSystem> sharedSystem = std::make_shared<FakeSystem>();
    FakeSystem& system = *sharedSystem;
    std::shared_ptr<DiagnosticLog> diagnosticLog;
    std::unique_ptr<FakeHost> host;
    // The program object and its controller.
    std::unique_ptr<Program> programObject;
    DownloadController* controller = nullptr;
    std::chrono::milliseconds longestCall{0};
    std::optional<int> threadBaseline;
    // Set when the fatal message was shown: whether the engine was lost and its last status reply.
    std::string fatalContext;
};

// Runs `fn` and returns how long it took.
std::chrono::milliseconds timed(const std::function<void()>& fn);

} // namespace morvel::test
