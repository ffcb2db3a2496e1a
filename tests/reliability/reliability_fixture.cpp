/*
 * Gives each reliability test its own directory tree, environment variables that point into it, a
 * local mirror serving a package, and a DownloadController driven through a FakeHost. Control runs
 * from the mirror, whose start also sets the endpoint variables, through makeController and
 * pressStart to tickUntil, which delivers the status ticks. The checks then compare the downloaded
 * files, the process table, the thread count and the sandbox's paths with what is expected. Engine
 * state belongs to the process, not to the fixture, so SetUp resets it and TearDown shuts the
 * engine down.
 */
#include "reliability/reliability_fixture.h"

#include <algorithm>
#include <cstdlib>

#include "app/string_table.h"
#include "controller/package_documents.h"
#include "engine/engine_process.h"
#include "engine/engine_rpc.h"
#include "engine/status_record.h"

namespace morvel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::chrono::milliseconds timed(const std::function<void()>& fn) {
    // The steady clock keeps changes of the system time out of the result. The cast truncates: 1.9
    // ms is reported as 1.
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

void ReliabilityTest::SetUp() {
    for (const char* dir : {"home", "config", "tmp", "downloads", "mirror", "runtime", "work"}) {
        fs::create_directories(sandbox / dir);
    }
    downloads = (sandbox / "downloads").string();
    setEnv("HOME", (sandbox / "home").string());
    setEnv("XDG_CONFIG_HOME", (sandbox / "config").string());
    setEnv("XDG_RUNTIME_DIR", (sandbox / "runtime").string());
    setEnv("TMPDIR", (sandbox / "tmp").string());
    setEnv("MORVEL_REPORT_ADDRESS", "127.0.0.1");
    // The engine modules keep their state per process; a failed launch does not reach the point that empties the
    // reply buffers, so an earlier test's last replies would otherwise be read as this test's.
    ClearReplyBuffers();
    ResetDownloadQueue();
    ResetEngineStatus();
}

void ReliabilityTest::TearDown() {
    // Users go before what they use: the controller, then the engine process, then the mirror it
    // downloads from.
    controller.reset();
    ShutdownEngineProcess();
    mirror.stop();
}

void ReliabilityTest::setEnv(const std::string& name, const std::string& value) {
    // The guard is stored in env instead of being a local, so it outlives this call.
    env.push_back(std::make_unique<ScopedEnv>(name, value));
}

void ReliabilityTest::startMirror(std::uint64_t size, unsigned files, const std::vector<std::string>& serveArgs) {
    std::string output;
    // A fatal assertion returns from this helper only: the mirror is then not started, but the
    // calling test runs on unless it checks for the failure itself.
    ASSERT_TRUE(generatePackage(sandbox / "mirror", size, files, {"--subdir", ""}, &output)) << output;
    startPreparedMirror(serveArgs);
}

void ReliabilityTest::startPreparedMirror(const std::vector<std::string>& serveArgs) {
    ASSERT_TRUE(mirror.start(sandbox / "mirror", serveArgs)) << mirror.output();
    pointEndpointsAt(mirror.baseUrl());
}

void ReliabilityTest::pointEndpointsAt(const std::string& baseUrl) {
    setEnv("MORVEL_PACKAGE_LIST_URL", baseUrl + "/qd_setup.exe.data");
    setEnv("MORVEL_PLAN_SERVER", baseUrl);
    setEnv("MORVEL_STATISTICS_HOST", baseUrl.substr(baseUrl.find("://") + 3));
    setEnv("MORVEL_GIFT_PAGE_BASE", baseUrl);
}

std::size_t ReliabilityTest::threadCount() {
    std::size_t n = 0;
    std::error_code ec;
    // Linux lists one entry per thread here. An error ends the loop, so the result is then the
    // count so far, or 0 if the directory cannot be opened.
    for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        ++n;
    }
    return n;
}

void ReliabilityTest::makeController(bool autostart) {
    // The old controller was built on *host, so it has to go before host is replaced below.
    controller.reset();
    // Taken once per test: at a second controller, threads of an engine already started would be
    // counted into the baseline.
    if (!threadBaseline) {
        threadBaseline = threadCount(); // before any engine of this test (servers of the test included)
    }
    host = std::make_unique<FakeHost>();
    controller = std::make_unique<DownloadController>(*host, system, autostart);
    // The callbacks capture the fixture and look up controller when they run, so they reach the
    // current one and must not fire while it is reset.
    host->onClose = [this] { controller->OnClose(); };
    host->onFolderEditChanged = [this](const std::string& text) { controller->OnFolderEditChanged(text); };
    // What the engine said when the fatal message came up, for the failure output.
    host->whileMessageOpen = [this](const MessageBoxRequest& request) {
        if (request.text == kFatalText) {
            fatalContext = std::string("engine lost: ") + (IsEngineLost() ? "yes" : "no") +
                           ", last status reply: " + CopyStatusReplyBuffer();
        }
    };
}

void ReliabilityTest::initWithDownloadFolder() {
    makeController(false);
    controller->OnInitDialog();
    // Set after OnInitDialog, so nothing the initialisation writes there can replace the test's
    // folder.
    host->SetFolderEditText(downloads);
}

void ReliabilityTest::pressStart() {
    longestCall = std::max(longestCall, timed([&] { controller->OnStartButton(); }));
}

bool ReliabilityTest::tickUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                                std::chrono::milliseconds period) {
    // Starting one second in the past makes the first tick due at once for periods up to 1 s; with
    // a 3 s period it comes after about 2 s.
    auto last = std::chrono::steady_clock::now() - 1s;
    return waitFor(
        [&] {
            // Asked before the tick, so a condition that already holds costs no tick, and again
            // after it, so the tick's effect is seen in the same round.
            if (done()) {
                return true;
            }
            const auto now = std::chrono::steady_clock::now();
            // Plays the window timer: no ticks go out while the host's timer is stopped or after
            // the controller has ended. From then on the loop just polls the condition until the
            // timeout.
            if (host->timerRunning && !controller->HasEnded() && now - last >= period) {
                last = now;
                longestCall = std::max(longestCall, timed([&] { controller->OnStatusTick(); }));
            }
            return done();
        },
        timeout);
}

void ReliabilityTest::closeAnsweringYes() {
    // Assigning drops answers left over from earlier steps, so this close starts with exactly one
    // Yes.
    host->answers = {MessageAnswer::Yes};
    controller->OnClose();
}

void ReliabilityTest::expectFilesIdentical() {
    const auto files = mirror.files();
    // With an empty list the loop below would pass without comparing anything.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        // The mirror's subfolders are dropped locally: "data/part1.bin" is expected as "part1.bin"
        // directly in the download folder.
        const fs::path local = fs::path(downloads) / fs::path(file.name).filename();
        ASSERT_TRUE(fs::exists(local)) << local;
        // Comparing inside EXPECT_TRUE keeps whole file contents out of the failure message, which
        // EXPECT_EQ would print.
        EXPECT_TRUE(readFile(local) == readFile(mirror.packageDir() / file.name)) << file.name << " differs";
    }
}

void ReliabilityTest::expectDownloadFolderHoldsOnlyThePackage() {
    std::set<std::string> expected{"qd_setup.exe.data", "seed.gz"};
    for (const auto& file : mirror.files()) {
        expected.insert(fs::path(file.name).filename().string());
    }
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(downloads)) {
        present.insert(entry.path().filename().string());
    }
    // Equality of the sets catches leftovers, such as temporary files, as well as missing files.
    EXPECT_EQ(present, expected);
}

std::vector<int> ReliabilityTest::ourEngineProcesses() const {
    // Other engines may run on this machine; ours are the ones started from this sandbox's temporary folder.
    const std::string ownEngine =
        fs::weakly_canonical(sandbox / "tmp" / LoadResourceString(IDS_ENGINE_FILE_NAME)).string();
    std::vector<int> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names are processes: "1234" passes, "self" and "meminfo" do not. The
        // std::stoi below relies on this.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code linkError;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
        // The link cannot be read for a process that has just ended or that this user may not
        // inspect; such entries are passed over.
        if (linkError) {
            continue;
        }
        std::string target = exe.string();
        // Linux adds this suffix to the link once the executable has been unlinked. Without
        // stripping it, an engine still running from a removed file would be missed.
        const std::string deleted = " (deleted)";
        if (target.size() > deleted.size() && target.ends_with(deleted)) {
            target.resize(target.size() - deleted.size());
        }
        if (target == ownEngine) {
            // A zombie no one reaps yet is not running; its state letter is Z.
            const std::string stat = readFile(entry.path() / "stat");
            // The program name stands in parentheses and may itself contain spaces or ")", so the
            // last ")" is the anchor. In "42 (a) b) Z 1" the state letter is two places after it.
            const auto close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') {
                continue;
            }
            pids.push_back(std::stoi(name));
        }
    }
    return pids;
}

void ReliabilityTest::expectNoEngineLeft() {
    EXPECT_FALSE(IsEngineProcessAlive());
    EXPECT_TRUE(waitFor([&] { return ourEngineProcesses().empty(); }, 10s))
        << "engine processes left: " << ourEngineProcesses().size();
    // Without a baseline no controller was made in this test, so there is nothing to compare with.
    // Fewer threads than before are accepted, since threads counted in the baseline may have ended
    // as well.
    if (threadBaseline) {
        // The receive thread and the console reader are gone too.
        EXPECT_TRUE(waitFor([&] { return threadCount() <= *threadBaseline; }, 10s))
            << threadCount() << " threads, " << *threadBaseline << " before the first start";
    }
}

Snapshot ReliabilityTest::snapshot() const {
    Snapshot paths;
    const fs::path root = sandbox.path();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(root);
        const std::string top = relative.begin()->string();
        if (top == "downloads" || top == "mirror" || top == "work") {
            // Stops the iterator from entering the folder at the next increment; the folder itself
            // is left out of the snapshot too.
            it.disable_recursion_pending();
            continue;
        }
        paths.insert(relative.string());
    }
    return paths;
}

void ReliabilityTest::expectOnlyProgramFilesAdded(const Snapshot& before) {
    const Snapshot after = snapshot();
    std::vector<std::string> removed;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(removed.empty()) << "removed outside the download folder: " << removed.front();
    const std::string engine = LoadResourceString(IDS_ENGINE_FILE_NAME);
    // Directories are listed along with files because the snapshot records both. An entry that was
    // not created is no failure; this is a permission list, not a list of requirements.
    const std::set<std::string> allowed{"config/Kestrune",
                                        "config/Kestrune/1.0.66",
                                        "config/Kestrune/1.0.66/p2pupdater",
                                        "config/Kestrune/1.0.66/p2pupdater/" + engine,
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

fs::path ReliabilityTest::settingsPath() const {
    // The same path is spelled out in the allowed list of expectOnlyProgramFilesAdded; the two
    // have to change together.
    return sandbox / "config" / "Kestrune" / "1.0.66" / "p2pupdater" / LoadResourceString(IDS_ENGINE_FILE_NAME);
}

std::string ReliabilityTest::settingsText() const {
    return readFile(settingsPath());
}

int ReliabilityTest::countLog(const std::string& needle) const {
    int n = 0;
    for (const std::string& line : mirror.logLines()) {
        // Counts lines, not occurrences: a line that holds the needle twice adds 1.
        n += line.find(needle) != std::string::npos ? 1 : 0;
    }
    return n;
}

} // namespace morvel::test
