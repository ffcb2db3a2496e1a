// DiagnosticLog on real files in a sandbox: line form, private modes, planted names, rotation, redaction, write
// failures and writers on several threads.
#include "log/diagnostic_log.h"
#include "platform/uuid.h"
#include "reporting/machine_identity.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace morvel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::readFile;
using test::Sandbox;
using test::ScopedUmask;
using test::writeFile;

const std::regex kStamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
// Must change together with kStamp, since Body cuts exactly this many characters: 10 for the date,
// 1 blank, 12 for the time with milliseconds and 1 blank after it.
constexpr std::size_t kStampLength = 24;

// The newline that ends a file adds no empty last element, so the size equals the number of
// finished lines. A last line without a newline is still returned, which the full-disk test relies
// on being true of any fragment.
std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The text of a line after its time stamp, or "<no stamp>" when it does not start with one.
std::string Body(const std::string& line) {
    // A line that matches the stamp has at least 24 characters, so substr cannot throw. A line
    // holding nothing but the stamp gives "", the expected body for an empty text.
    return std::regex_search(line, kStamp) ? line.substr(kStampLength) : "<no stamp>";
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. A path that cannot be
// examined gives 0, which fails any comparison with 0600 or 0700.
mode_t Mode(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        // tolower is defined for values of unsigned char and EOF; a byte of UTF-8 text can be
        // negative as a plain char, hence the inner cast.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(DiagnosticLogTest, OneCallIsOneStampedLine) {
    Sandbox sandbox;
    DiagnosticLog log((sandbox / "morvel").string());
    EXPECT_FALSE(fs::exists(sandbox / "morvel")) << "constructing the log must not touch the disk";
    // Line breaks and control characters come out as visible escapes, so one call cannot produce
    // two lines, while tabs and UTF-8 text pass unchanged. The s suffix on the third text matters:
    // without it the string would end at the embedded null.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"engine started, pid 4242", "engine started, pid 4242"},
        {"box: 下载时发生错误\n请重试\r\n", "box: 下载时发生错误\\n请重试\\r\\n"},
        {"nul\0bell\a\ttab\x7f"s, "nul\\x00bell\\x07\ttab\\x7f"},
        {"", ""},
    };
    for (const auto& [text, body] : cases) {
        LogLine(&log, text);
    }
    // A null log is an accepted argument. The line count checked below does not include this call.
    LogLine(nullptr, "nobody hears this");
    EXPECT_EQ(log.FilePath(), (sandbox / "morvel" / "morvel.log").string());
    EXPECT_EQ(log.Folder(), (sandbox / "morvel").string());
    const auto lines = Lines(log.FilePath());
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Body(lines[i]), cases[i].second) << lines[i];
    }
}

TEST(DiagnosticLogTest, FolderAndFileArePrivateWhateverTheUmask) {
    Sandbox sandbox;
    // With a umask of 0 nothing is stripped from the modes the log asks for. Under a strict umask
    // a folder requested with 0777 could still end up as 0700 and the test would prove nothing.
    const ScopedUmask umask(0);
    const fs::path folder = sandbox / "state" / "deep" / "morvel";
    DiagnosticLog log(folder.string());
    log.Write("first");
    // Parents that the log had to create are checked too, not just the last folder.
    for (const fs::path& made : {sandbox / "state", sandbox / "state" / "deep", folder}) {
        EXPECT_EQ(Mode(made), 0700U) << made;
    }
    const fs::path file = folder / "morvel.log";
    EXPECT_EQ(Mode(file), 0600U);

    // An existing file with a wider mode is narrowed; a deleted one is made again, as private.
    ::chmod(file.c_str(), 0666);
    // This write has to narrow the mode and still append: two lines must remain, so replacing the
    // file with a new private one would fail.
    log.Write("second");
    EXPECT_EQ(Mode(file), 0600U);
    EXPECT_EQ(Lines(file).size(), 2U);
    fs::remove(file);
    // A log that kept writing through a descriptor opened earlier would put this line into the
    // deleted file, and the name would stay missing.
    log.Write("third");
    EXPECT_EQ(Mode(file), 0600U);
    ASSERT_EQ(Lines(file).size(), 1U);
    EXPECT_EQ(Body(Lines(file)[0]), "third");

    // The window's entry creates the folder before there is anything in it.
    DiagnosticLog fresh((sandbox / "other" / "morvel").string());
    EXPECT_TRUE(fresh.CreateFolder());
    EXPECT_EQ(Mode(sandbox / "other" / "morvel"), 0700U);
    EXPECT_FALSE(fs::exists(fresh.FilePath()));
}

TEST(DiagnosticLogTest, PlantedNamesAreNeitherFollowedNorWritten) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& log, const fs::path& victim)> plant;
    };
    const std::vector<Case> cases{
        {"symbolic link to a file",
         [](const fs::path& log, const fs::path& victim) { fs::create_symlink(victim, log); }},
        {"dangling symbolic link",
         [](const fs::path& log, const fs::path& victim) {
             // With the victim gone, an open that follows the link and creates files would bring
             // it back. The check after the writes is therefore that it is still missing.
             fs::remove(victim);
             fs::create_symlink(victim, log);
         }},
        {"hard link to a file", [](const fs::path& log, const fs::path& victim) { fs::create_hard_link(victim, log); }},
        {"FIFO", [](const fs::path& log, const fs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        // The folder has to exist before the log runs, so that the obstacle can take the log's
        // name ahead of the first write.
        fs::create_directory(sandbox / "morvel");
        const fs::path victim = sandbox / "victim";
        writeFile(victim, "keep me\n");
        ::chmod(victim.c_str(), 0644);
        c.plant(sandbox / "morvel" / "morvel.log", victim);
        // Read after planting, because the dangling case removes the victim. The later checks
        // compare with this state and not with the file written above.
        const bool victimExisted = fs::exists(victim);

        DiagnosticLog log((sandbox / "morvel").string());
        // In the FIFO case nobody reads the other end, so a blocking open for writing would hang
        // here. Coming back from both calls is part of what is tested.
        log.Write("must go nowhere");
        log.Write("nor this");

        EXPECT_EQ(fs::exists(victim), victimExisted);
        if (victimExisted) {
            EXPECT_EQ(readFile(victim), "keep me\n");
            // The log narrows the mode of its own existing file to 0600; that must not reach the
            // victim through a link.
            EXPECT_EQ(Mode(victim), 0644U);
        }
        // symlink_status does not follow links, so a symbolic link or FIFO is not a regular file,
        // and the hard link has a count of 2. A regular file with a count of 1 would mean the log
        // had put its own file there. The order also keeps hard_link_count, which throws on a
        // dangling link, from being called for one.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(sandbox / "morvel" / "morvel.log")) &&
                     fs::hard_link_count(sandbox / "morvel" / "morvel.log") == 1)
            << "the planted name was replaced";
    }
}

TEST(DiagnosticLogTest, RotationKeepsEachFileUnderTheLimit) {
    Sandbox sandbox;
    const fs::path folder = sandbox / "morvel";
    fs::create_directory(folder);
    // A leftover from an earlier rotation must be replaced, not appended to; the search for
    // "stale" below checks that.
    writeFile(folder / "morvel.log.1", "stale\n");
    // Two objects on one file, taking turns: each sees the size the other left and the rotation the other made.
    DiagnosticLog first(folder.string());
    DiagnosticLog second(folder.string());
    // With a four-digit number a line takes 24 + 10 + 1000 + 1 = 1035 bytes, so the loop writes
    // about 3.1 million bytes. That total has to stay above the limit, or no rotation happens and
    // the checks on the old file fail.
    const std::string padding(1000, 'x');
    constexpr int kLines = 3000;
    for (int i = 0; i < kLines; ++i) {
        (i % 2 == 0 ? first : second).Write("line " + std::to_string(i) + " " + padding);
        ASSERT_LT(fs::file_size(folder / "morvel.log"), kDiagnosticLogLimit) << "after line " << i;
    }
    const fs::path old = folder / "morvel.log.1";
    ASSERT_TRUE(fs::exists(old));
    EXPECT_LT(fs::file_size(old), kDiagnosticLogLimit);
    // The old file may fall short of the limit by less than two lines, here 2 * (1000 + 64) = 2128
    // bytes. The 64 leaves room for the stamp, the number and the newline.
    EXPECT_GT(fs::file_size(old), kDiagnosticLogLimit - 2 * (padding.size() + 64)) << "rotated far too early";
    EXPECT_EQ(readFile(old).find("stale"), std::string::npos);
    EXPECT_EQ(Mode(folder / "morvel.log"), 0600U);
    EXPECT_EQ(Mode(old), 0600U);

    // Rotation loses nothing between the two files: the old one ends where the current one begins.
    const auto current = Lines(folder / "morvel.log");
    const auto previous = Lines(old);
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(previous.empty());
    EXPECT_EQ(Body(current.back()), "line " + std::to_string(kLines - 1) + " " + padding);
    const int lastOld = std::stoi(Body(previous.back()).substr(5));
    EXPECT_EQ(Body(current.front()), "line " + std::to_string(lastOld + 1) + " " + padding);
    for (const auto& line : current) {
        ASSERT_EQ(Body(line).size(), std::string("line 0000 ").size() + padding.size()) << line;
    }

    // One huge text is cut rather than allowed past the bound.
    first.Write(std::string(3 * kDiagnosticLogLimit, 'y'));
    EXPECT_LT(fs::file_size(folder / "morvel.log"), kDiagnosticLogLimit);
    // The newline in the searched text shows that a cut line is still properly ended.
    EXPECT_NE(readFile(folder / "morvel.log").find(" [cut]\n"), std::string::npos);
    // The old file cannot be moved aside (a folder has its name): the current one starts over instead of growing.
    fs::remove(old);
    fs::create_directory(old);
    // These lines take 24 + 1000 + 1 = 1025 bytes, 1.23 million in all. After a large rise of the
    // limit, this count may no longer reach the blocked rotation.
    for (int i = 0; i < 1200; ++i) {
        first.Write(padding);
    }
    EXPECT_LT(fs::file_size(folder / "morvel.log"), kDiagnosticLogLimit);
}

TEST(DiagnosticLogTest, RegisteredSecretsNeverReachTheFile) {
    Sandbox sandbox;
    DiagnosticLog log((sandbox / "morvel").string());
    const std::string rpcSecret = "b51d6be0c1a2cf51";
    const std::string mac = "0A:1B:2C:3D:4E:5F";
    const std::string uuid = MakeUuidText();
    // An error text in place of a UUID would be registered and searched for like a real one, and
    // the test would pass without having covered UUIDs.
    ASSERT_NE(uuid, "error_uuID");
    std::vector<std::string> secrets{rpcSecret, mac, uuid};
    // This machine's own identity too, when it has one.
    if (const std::string machine = GetMachineId(); !machine.empty()) {
        // An empty identity must stay out of the list: find reports an empty string at position 0,
        // so the final search would fail.
        secrets.push_back(machine);
    }
    for (const auto& secret : secrets) {
        log.AddSecret(secret);
    }
    log.AddSecret("ab");                   // too short to redact: would mangle words
    log.AddSecret(rpcSecret.substr(0, 6)); // inside a longer secret: must not leave a piece of the longer visible

    // If the six-character piece were replaced before the whole token, ten characters of the token
    // would stay visible. Two tokens side by side give two markers, matching ignores case, and
    // "about" keeps its "ab" although that text was added as a secret.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"rpc token:" + rpcSecret + " sent", "rpc token:*** sent"},
        {R"({"params":["token:)" + rpcSecret + rpcSecret + R"("]})", R"({"params":["token:******"]})"},
        {"machine=" + Lower(mac) + ";", "machine=***;"},
        {"uuid " +
             [&] {
                 std::string upper = uuid;
                 for (char& c : upper) {
                     c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                 }
                 return upper;
             }() +
             "\nnext",
         "uuid ***\\nnext"},
        {"about " + rpcSecret.substr(0, 6) + "!", "about ***!"},
    };
    for (const auto& [text, body] : cases) {
        log.Write(text);
    }
    // Covers the values exactly as registered, including the machine's identity, which none of the
    // cases above contains.
    for (const auto& secret : secrets) {
        log.Write("again " + secret);
    }

    // Both sides are put in lower case, so a secret that slipped through in another case is found
    // as well.
    const std::string written = Lower(readFile(log.FilePath()));
    for (const auto& secret : secrets) {
        EXPECT_EQ(written.find(Lower(secret)), std::string::npos) << secret;
    }
    const auto lines = Lines(log.FilePath());
    ASSERT_EQ(lines.size(), cases.size() + secrets.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Body(lines[i]), cases[i].second);
    }
}

TEST(DiagnosticLogTest, FailuresToWriteChangeNothingElse) {
    struct Case {
        const char* name;
        // Runs against a new sandbox for each case. Files it plants must contain "a file\n", the
        // content that the final scan compares with.
        std::function<std::string(const Sandbox&)> folder; // prepares the obstacle, gives the log's folder
    };
    const std::vector<Case> cases{
        {"no folder at all (no home)", [](const Sandbox&) { return std::string(); }},
        {"the folder is a file",
         [](const Sandbox& s) {
             writeFile(s / "morvel", "a file\n");
             return (s / "morvel").string();
         }},
        {"a file above the folder",
         [](const Sandbox& s) {
             writeFile(s / "state", "a file\n");
             return (s / "state" / "morvel").string();
         }},
        {"the log's name is a folder",
         [](const Sandbox& s) {
             fs::create_directories(s / "morvel" / "morvel.log");
             return (s / "morvel").string();
         }},
        // A folder nobody may create files in, root included.
        {"read-only folder", [](const Sandbox&) { return std::string("/proc"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        DiagnosticLog log(c.folder(sandbox));
        log.AddSecret("secret value");
        // Several writes, so that a first failure followed by another attempt is covered too.
        for (int i = 0; i < 3; ++i) {
            log.Write("dropped");
        }
        if (!log.FilePath().empty()) {
            EXPECT_FALSE(fs::is_regular_file(log.FilePath()));
        }
        // The obstacles are the only regular files that may exist here, so a log file made
        // elsewhere or a line added to an obstacle shows up as different content. /proc lies
        // outside the sandbox and is covered by the check above alone.
        for (const auto& entry : fs::recursive_directory_iterator(sandbox.path())) {
            if (entry.is_regular_file()) {
                EXPECT_EQ(readFile(entry.path()), "a file\n") << entry.path();
            }
        }
    }
}

TEST(DiagnosticLogTest, FullDiskDropsLinesAndTheNextLineStartsWhole) {
    Sandbox sandbox;
    DiagnosticLog log((sandbox / "morvel").string());
    log.Write("before");
    const auto size = fs::file_size(log.FilePath());

    // A file-size limit stands in for a full disk: the next line is cut part way, the one after refused.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit tiny = previous;
    // Leaves room for 30 bytes: the 24 of the stamp and the first 6 of the text, "a line". The
    // hard limit stays as it was, so the soft one can be raised again without privileges.
    tiny.rlim_cur = size + 30;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    log.Write("a line far longer than the room that is left on the disk");
    log.Write("refused");
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    // The fragment has no newline of its own. Unless the log ends it first, "after" would be glued
    // to it and there would be two lines instead of three.
    log.Write("after");
    const auto lines = Lines(log.FilePath());
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(Body(lines[0]), "before");
    EXPECT_EQ(lines[1].size(), 30U) << "the partly written line";
    EXPECT_EQ(Body(lines[2]), "after");
}

TEST(DiagnosticLogTest, LinesFromManyThreadsStayWhole) {
    Sandbox sandbox;
    DiagnosticLog log((sandbox / "morvel").string());
    constexpr int kThreads = 6;
    constexpr int kLinesEach = 300;
    const std::string padding(200, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLinesEach; ++i) {
                LogLine(&log, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + padding);
            }
        });
    }
    // Secrets arrive while others write, as the engine's secret does once the engine is up.
    threads.emplace_back([&] {
        // None of these texts occurs in the lines being written, so the bodies must stay unchanged
        // while the list of secrets grows under the writers.
        for (int i = 0; i < 50; ++i) {
            log.AddSecret("never-" + std::to_string(i));
        }
    });
    // The threads use the log and the padding by reference, and the file is complete only after
    // all of them have ended.
    for (auto& thread : threads) {
        thread.join();
    }

    // The exact count of 200 and both anchors reject a line that was cut, or that has part of
    // another one mixed in.
    const std::regex whole(R"(^thread (\d+) line (\d+) p{200}$)");
    std::set<std::pair<int, int>> seen;
    const auto lines = Lines(log.FilePath());
    for (const auto& line : lines) {
        std::smatch match;
        // Needs a name, because match keeps iterators into this string and is read after the
        // comparison.
        const std::string body = Body(line);
        ASSERT_TRUE(std::regex_match(body, match, whole)) << line;
        EXPECT_TRUE(seen.emplace(std::stoi(match[1]), std::stoi(match[2])).second) << line;
    }
    // Together with the check for duplicates, 6 * 300 = 1800 distinct pairs mean that no line was
    // lost.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLinesEach));
}

TEST(DiagnosticLogTest, DefaultFolderFollowsTheStateHome) {
    struct Case {
        // No value stands for an unset variable, as opposed to an empty one; the cases expect the
        // same fallback for both.
        std::optional<std::string> stateHome;
        std::optional<std::string> home;
        std::string folder;
    };
    // An absolute state home is used directly. If it is unset, empty or relative, the folder goes
    // under .local/state in the home folder.
    const std::vector<Case> cases{
        {"/srv/state", "/home/ann", "/srv/state/morvel"},
        {std::nullopt, "/home/ann", "/home/ann/.local/state/morvel"},
        {"", "/home/ann", "/home/ann/.local/state/morvel"},
        {"relative/state", "/home/ann", "/home/ann/.local/state/morvel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stateHome.value_or("<unset>"));
        const test::ScopedEnv state("XDG_STATE_HOME", c.stateHome);
        const test::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(DiagnosticLog::DefaultFolder(), c.folder);
    }
}

} // namespace
} // namespace morvel
