#include "support/controller_world.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "app/string_table.h"
#include "controller/package_documents.h"

namespace morvel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kLogTailLines = 60;

// The names of this process's threads, for a failure message.
std::string ThreadNames() {
    std::string names;
    // Linux lists one folder per thread here, and the comm file in it holds the thread's name
    // followed by a newline, which is cut off below.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name = readFile(task.path() / "comm");
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        names += " " + name;
    }
    return names;
}

std::chrono::milliseconds timed(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    // The cast drops fractions, so a call of 1.9 ms counts as 1 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

void ControllerWorld::SetUp() {
    for (const char* dir : {"home", "config", "tmp", "bin", "downloads", "mirror", "runtime", "work"}) {
        fs::create_directories(sandbox / dir);
    }
    downloads = (sandbox / "downloads").string();
    openerLog = sandbox / "work" / "opener.log";
    // Records its argument and working folder instead of opening anything.
    writeFile(sandbox / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" + openerLog.string() +
                                                "\"\npwd >> \"" + openerLog.string() + "\"\nexit 0\n");
    // writeFile creates the script without execute permission, and a PATH search passes over files
    // that cannot be run.
    fs::permissions(sandbox / "bin" / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The sandbox's bin folder goes in front so that its xdg-open is found before an installed
    // one, while the other folders still supply the ordinary commands.
    setEnv("PATH", (sandbox / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    setEnv("HOME", (sandbox / "home").string());
    setEnv("XDG_CONFIG_HOME", (sandbox / "config").string());
    setEnv("XDG_RUNTIME_DIR", (sandbox / "runtime").string());
    // The sandbox itself was created with the fixture object, so it lies under the former
    // temporary folder and not inside this one.
    setEnv("TMPDIR", (sandbox / "tmp").string());
    setEnv("MORVEL_REPORT_ADDRESS", "127.0.0.1");
    // Outside the snapshot of what a test may leave behind, and shared with the programs a test starts.
    setEnv("XDG_STATE_HOME", (sandbox / "work" / "state").string());
    // Has to follow the XDG_STATE_HOME line above, because the default folder is looked up at this
    // moment.
    diagnosticLog = std::make_shared<DiagnosticLog>(DiagnosticLog::DefaultFolder());
}

// The program goes first, while its host and the mirror still exist; it owns the controller, so
// the raw pointer is cleared with it. The log is read last and therefore includes what was written
// during the shutdown.
void ControllerWorld::TearDown() {
    // The controller's engine session stops its engine as it goes.
    programObject.reset();
    controller = nullptr;
    mirror.stop();
    if (HasFailure() && diagnosticLog) {
        std::vector<std::string> lines;
        std::istringstream text(diagnosticText());
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        // With 75 lines, first is 15 and the last 60 are printed; with 40 lines it is 0 and the
        // whole log is printed, without the unsigned subtraction wrapping.
        const std::size_t first = lines.size() > kLogTailLines ? lines.size() - kLogTailLines : 0;
        std::cout << "--- last " << lines.size() - first << " lines of the diagnostic log " << diagnosticLog->FilePath()
                  << ":\n";
        for (std::size_t i = first; i < lines.size(); ++i) {
            std::cout << "    " << lines[i] << "\n";
        }
        std::cout << "---" << std::endl;
    }
}

void ControllerWorld::setEnv(const std::string& name, const std::string& value) {
    // The object stays alive until the fixture is destroyed, so the value is still in force during
    // TearDown.
    env.push_back(std::make_unique<ScopedEnv>(name, value));
}

void ControllerWorld::startMirror(std::uint64_t size, unsigned files, const std::vector<std::string>& serveArgs) {
    std::string output;
    // A failed ASSERT leaves only this function, so nothing is served, but the calling test goes
    // on unless it checks for a fatal failure itself.
    ASSERT_TRUE(generatePackage(sandbox / "mirror", size, files, {"--subdir", ""}, &output)) << output;
    startPreparedMirror(serveArgs);
}

void ControllerWorld::startPreparedMirror(const std::vector<std::string>& serveArgs) {
    ASSERT_TRUE(mirror.startSigned(sandbox / "mirror", serveArgs)) << mirror.output();
    setEnv("MORVEL_PACKAGE_PUBLIC_KEY", mirror.publicKeyHex());
    pointEndpointsAt(mirror.baseUrl());
}

void ControllerWorld::pointEndpointsAt(const std::string& baseUrl) {
    setEnv("MORVEL_PACKAGE_LIST_URL", baseUrl + "/qd_setup.exe.data");
    setEnv("MORVEL_PLAN_SERVER", baseUrl);
    setEnv("MORVEL_STATISTICS_HOST", baseUrl.substr(baseUrl.find("://") + 3));
    setEnv("MORVEL_GIFT_PAGE_BASE", baseUrl);
}

void ControllerWorld::makeController(bool autostart) {
    // The old program has to go before the host is replaced further down, because its controller
    // was attached to that host.
    programObject.reset();
    controller = nullptr;
    // Taken once per test, so a second controller is still measured against the state before the
    // first one.
    if (!threadBaseline) {
        threadBaseline = ThreadBaseline(); // before any engine of this test (servers of the test included)
    }
    host = std::make_unique<FakeHost>();
    programObject = std::make_unique<Program>(autostart, sharedSystem, diagnosticLog);
    controller = &programObject->Controller();
    controller->AttachHost(*host);
    // An engine port of its own, so no test waits for another's engine.
    controller->Engine().SetAddress(EngineAddress{kEngineRpcHost, FreeLoopbackPort()});
    // The callbacks look up the controller member when they run, so they have to be set after it
    // points at the new program's controller.
    host->onClose = [this] { controller->OnClose(); };
    host->onFolderEditChanged = [this](const std::string& text) { controller->OnFolderEditChanged(text); };
    // What the engine said when the fatal message came up, for the failure output.
    host->whileMessageOpen = [this](const MessageBoxRequest& request) {
        if (request.text == kFatalEngineText) {
            fatalContext = std::string("engine lost: ") + (controller->Engine().IsEngineLost() ? "yes" : "no") +
                           ", last status reply: " + controller->Engine().Snapshot().statusReply;
        }
    };
}

void ControllerWorld::initWithDownloadFolder() {
    makeController(false);
    controller->OnInitDialog();
    // Goes through the host and its change callback, so the controller learns the folder the same
    // way as from typing. The callback is set in makeController, which therefore comes first.
    host->SetFolderEditText(downloads);
}

void ControllerWorld::pressStart() {
    // Keeps the maximum over button presses and ticks alike, so a test can check once at its end
    // that no such call blocked for long.
    longestCall = std::max(longestCall, timed([&] { controller->OnStartButton(); }));
}

bool ControllerWorld::tickUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                                std::chrono::milliseconds period) {
    // Starting one second in the past makes the first tick due at once for periods of up to a
    // second.
    auto last = std::chrono::steady_clock::now() - 1s;
    return waitFor(
        [&] {
            // Checked before and after the tick: a condition that already holds causes no further
            // tick, and one the tick fulfils ends the wait without another poll. The predicate may
            // thus run twice per poll.
            if (done()) {
                return true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (host->timerRunning && !controller->HasEnded() && now - last >= period) {
                // Set before the tick, so the period counts from start to start. With a period of
                // 100 ms, a tick that takes 150 ms is followed by the next one at the next poll.
                last = now;
                longestCall = std::max(longestCall, timed([&] { controller->OnStatusTick(); }));
            }
            return done();
        },
        timeout);
}

void ControllerWorld::closeAnsweringYes() {
    // Replaces the whole script, so an answer left over from earlier cannot be taken for the close
    // question.
    host->answers = {MessageAnswer::Yes};
    controller->OnClose();
}

void ControllerWorld::expectFilesIdentical() {
    const auto files = mirror.files();
    // An empty or absent manifest would otherwise let the loop pass without comparing anything.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        if (!IsSafeRelativeName(file.name)) {
            continue;
        }
        // Subfolders of the mirror are flattened: "parts/a.bin" is expected as "a.bin" directly in
        // the download folder.
        const fs::path local = fs::path(downloads) / fs::path(file.name).filename();
        ASSERT_TRUE(fs::exists(local)) << local;
        // Compared inside EXPECT_TRUE so that a mismatch prints the file name and not the contents
        // of both files.
        EXPECT_TRUE(readFile(local) == readFile(mirror.packageDir() / file.name)) << file.name << " differs";
    }
}

void ControllerWorld::expectDownloadFolderHoldsOnlyThePackage() {
    std::set<std::string> expected{"qd_setup.exe.data", "seed.gz"};
    for (const auto& file : mirror.files()) {
        expected.insert(fs::path(file.name).filename().string());
    }
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(downloads)) {
        present.insert(entry.path().filename().string());
    }
    // Comparing whole sets reports missing names as well as extra ones.
    EXPECT_EQ(present, expected);
}

std::vector<int> ControllerWorld::ourEngineProcesses() const {
    // Other engines may run on this machine; ours are the ones started from this sandbox.
    return RunningEngines(sandbox.path());
}

void ControllerWorld::expectNoEngineLeft() {
    if (controller) {
        EXPECT_FALSE(controller->Engine().PollEngineProcess());
    }
    // An ended program waits for its reports next, as the entry points do; then its sender's thread is gone too.
    if (controller != nullptr && controller->HasEnded()) {
        EXPECT_TRUE(programObject->Finish()) << "reports given up at exit";
    }
    // A process that was told to stop needs a moment to vanish, so the check polls for up to ten
    // seconds.
    EXPECT_TRUE(waitFor([&] { return ourEngineProcesses().empty(); }, 10s))
        << "engine processes left: " << ourEngineProcesses().size();
    // Empty when the test made no controller; then there is nothing to compare with.
    if (threadBaseline) {
        // The engine loop and the console reader are gone too.
        EXPECT_TRUE(waitFor([&] { return ThreadCount() <= *threadBaseline; }, 10s))
            << ThreadCount() << " threads, " << *threadBaseline << " before the first start:" << ThreadNames();
    }
}

Snapshot ControllerWorld::snapshot() const {
    Snapshot paths;
    const fs::path root = sandbox.path();
    std::error_code ec;
    // Any error ends the walk without throwing, and the paths gathered so far are returned.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(root);
        const std::string top = relative.begin()->string();
        if (top == "downloads" || top == "mirror" || top == "work" || top == "bin") {
            // A folder is visited before its contents, so stopping the descent here leaves out the
            // whole subtree, and continue leaves out the folder itself.
            it.disable_recursion_pending();
            continue;
        }
        paths.insert(relative.string());
    }
    return paths;
}

void ControllerWorld::expectOnlyProgramFilesAdded(const Snapshot& before) {
    const Snapshot after = snapshot();
    std::vector<std::string> removed;
    // set_difference needs both ranges sorted, which std::set guarantees.
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
    // The streamed message is evaluated only when the check fails, so front() is not reached with
    // an empty vector.
    EXPECT_TRUE(removed.empty()) << "removed outside the download folder: " << removed.front();
    const std::string engine = LoadResourceString(IDS_ENGINE_FILE_NAME);
    const std::string version = LoadResourceString(IDS_VERSION_FOLDER);
    // The snapshot lists folders as entries of their own, so each parent folder needs its own line
    // beside the files. Being listed allows a path but does not require it.
    const std::set<std::string> allowed{"config/Kestrune",
                                        "config/Kestrune/" + version,
                                        "config/Kestrune/" + version + "/p2pupdater",
                                        "config/Kestrune/" + version + "/p2pupdater/" + engine,
                                        "config/autostart",
                                        "config/autostart/" + LoadResourceString(IDS_WINDOW_TITLE) + ".desktop",
                                        "tmp/COPYING",
                                        "tmp/LICENSE.OpenSSL",
                                        "tmp/" + engine,
                                        "tmp/" + LoadResourceString(IDS_ENGINE_CONFIG_NAME)};
    for (const std::string& path : after) {
        if (before.count(path) == 0) {
            EXPECT_TRUE(allowed.count(path) != 0) << "created outside the download folder: " << path;
        }
    }
}

fs::path ControllerWorld::settingsPath() const {
    return sandbox / "config" / LoadResourceString(IDS_MAKER_FOLDER) / LoadResourceString(IDS_VERSION_FOLDER) /
           "p2pupdater" / LoadResourceString(IDS_ENGINE_FILE_NAME);
}

std::string ControllerWorld::settingsText() const {
    // Gives an empty string while the settings file does not exist, because readFile does not
    // report a failed open.
    return readFile(settingsPath());
}

std::string ControllerWorld::diagnosticText() const {
    return readFile(diagnosticLog->FilePath());
}

int ControllerWorld::countLog(const std::string& needle) const {
    int n = 0;
    for (const std::string& line : mirror.logLines()) {
        // Counts lines, not occurrences: a line that contains the text twice adds one.
        n += line.find(needle) != std::string::npos ? 1 : 0;
    }
    return n;
}

} // namespace morvel::test
