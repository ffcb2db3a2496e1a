// Working folder, settings path and the unpacked files, in a sandboxed XDG_CONFIG_HOME and TMPDIR.
#include "app/shared_secret.h"
#include "app/string_table.h"
#include "app/working_folder.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using morvel::test::readFile;
using morvel::test::Sandbox;
using morvel::test::ScopedEnv;
using morvel::test::writeFile;

namespace {

// The engine configuration as shipped, line by line; only line 41 carries the secret.
const char* const kConfigLines[] = {
    "dir=./Download",
    "disk-cache=64M",
    "file-allocation=none",
    "no-file-allocation-limit=64M",
    "continue=true",
    "always-resume=false",
    "max-resume-failure-tries=0",
    "remote-time=true",
    "save-session-interval=1",
    "auto-save-interval=20",
    "force-save=false",
    "max-file-not-found=10",
    "max-tries=0",
    "retry-wait=10",
    "connect-timeout=10",
    "timeout=10",
    "max-concurrent-downloads=5",
    "max-connection-per-server=16",
    "split=64",
    "min-split-size=4M",
    "piece-length=1M",
    "allow-piece-length-change=true",
    "lowest-speed-limit=0",
    "max-overall-download-limit=0",
    "max-download-limit=0",
    "disable-ipv6=true",
    "http-accept-gzip=true",
    "reuse-uri=false",
    "no-netrc=true",
    "allow-overwrite=false",
    "auto-file-renaming=true",
    "content-disposition-default-utf8=true",
    "user-agent=Mozilla/5.0 (Windows NT 10.0; Win64; Qd; KST; v1.0.001)",
    "#user-agent=Deluge 1.3.15",
    "peer-agent=Deluge 1.3.15",
    "peer-id-prefix=-DE13F0-",
    "enable-rpc=true",
    "rpc-allow-origin-all=true",
    "rpc-listen-all=false",
    "rpc-listen-port=6800",
    "rpc-secret=QMRTZ",
    "rpc-max-request-size=10M",
    "#rpc-secure=false",
    "#event-poll=select",
    "#async-dns=true",
    nullptr, // "#async-dns-server=" and four addresses of our choice
    "#multiple-interface=",
    "#log=",
    "#log-level=warn",
    "console-log-level=notice",
    "quiet=true",
    "summary-interval=0",
};

// Only a CR LF pair ends a line, so a lone CR or LF stays inside the text and shows up as a
// mismatch. A final pair adds no empty entry: "a\r\nb\r\n" and "a\r\nb" both give {"a", "b"}, so a
// caller that cares about the last line ending has to check it separately.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        // Steps over both bytes of the pair. When the pair was the last thing in the text, pos now
        // equals the size and the loop ends.
        pos = end + 2;
    }
    return lines;
}

std::string VersionFolder() {
    return morvel::LoadResourceString(morvel::IDS_VERSION_FOLDER);
}

// The member order matters: both environment values are built from the sandbox's path, so the
// sandbox has to be declared, and thus constructed, before them.
class WorkingFolderTest : public ::testing::Test {
protected:
    Sandbox sandbox;
    ScopedEnv config{"XDG_CONFIG_HOME", (sandbox / "config").string()};
    ScopedEnv temp{"TMPDIR", (sandbox / "tmp").string()};

    // Makes only the temporary folder. The config folder is left to the code under test, since
    // SettingsFilePath is expected to create the whole chain itself.
    void SetUp() override { fs::create_directory(sandbox / "tmp"); }
    // The folder the tests unpack into, standing for a launch folder.
    std::string Tmp() const { return (sandbox / "tmp").string(); }
};

} // namespace

TEST_F(WorkingFolderTest, SettingsFilePathCreatesTheThreeFoldersOnFirstUse) {
    const std::string path = morvel::SettingsFilePath();
    const fs::path folder = sandbox / "config" / "Kestrune" / VersionFolder() / "p2pupdater";
    EXPECT_EQ(path, (folder / "kestrune-morvel.exe").string());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(path)); // the file itself is the settings store's
    // The second call meets folders that already exist, which must count as success and give the
    // same path.
    EXPECT_EQ(morvel::SettingsFilePath(), path);
}

TEST_F(WorkingFolderTest, AFileInPlaceOfAFolderStopsTheChainAndCreatesNothingBeyond) {
    const fs::path version = sandbox / "config" / "Kestrune" / VersionFolder();
    fs::create_directories(version);
    // A regular file takes the name of the last folder in the settings chain, so nothing can be
    // created below it.
    writeFile(version / "p2pupdater", "not a folder");
    EXPECT_FALSE(morvel::CreateDirectoryChain((version / "p2pupdater" / "deeper").string()));
    EXPECT_FALSE(fs::exists(version / "p2pupdater" / "deeper"));
    // The settings path is still returned; the store then fails on its own.
    EXPECT_FALSE(morvel::SettingsFilePath().empty());
    // The obstacle must survive both calls: it is neither deleted nor replaced by a folder.
    EXPECT_TRUE(fs::is_regular_file(version / "p2pupdater"));
}

TEST_F(WorkingFolderTest, SeparatorsOfEitherKindAndRepeatsCreateTheSameFolders) {
    const std::string base = sandbox.path().string();
    struct Case {
        std::string path;
        bool ok;
    };
    // The cases share one sandbox and run in order. The first makes a/b/c, the second names the
    // same folders with doubled separators, and the third only has d left to add. Reordering them
    // changes which case does the creating.
    const Case cases[] = {
        {base + "/a/b/c", true},
        {base + "//a\\\\b//c//", true},
        {base + "\\a/b\\c\\d", true},
        {base + "/a/b/c", true}, // everything exists already
        {"", false},
        {base + "/" + std::string(morvel::kMaxPathLength, 'x'), false}, // refused, not cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morvel::CreateDirectoryChain(c.path), c.ok) << c.path;
    }
    EXPECT_TRUE(fs::is_directory(sandbox / "a" / "b" / "c" / "d"));
    // Looks for one shortened form of the refused name. It stays at 200 characters because common
    // Linux file systems allow 255 bytes in a name, and this form of fs::exists throws on a longer
    // one instead of answering false.
    EXPECT_FALSE(fs::exists(sandbox / std::string(morvel::kMaxPathLength, 'x').substr(0, 200)));
    EXPECT_FALSE(fs::exists(sandbox / "a\\b")); // a backslash separates, it is no part of a name
}

TEST_F(WorkingFolderTest, UnpackedConfigurationIsTheShippedTableByteForByte) {
    std::string path;
    ASSERT_TRUE(morvel::UnpackProgramResource(morvel::IDR_PROGRAM_ENGINE_CONFIG, Tmp(),
                                              morvel::LoadResourceString(morvel::IDS_ENGINE_CONFIG_NAME), "QMRTZ",
                                              path));
    EXPECT_EQ(path, (sandbox / "tmp").string() + "/morvel.conf");
    const std::string bytes = readFile(path);
    ASSERT_GE(bytes.size(), 2U);
    // Checked on the raw bytes because SplitCrLf gives the same result with or without the last
    // line ending.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    const auto lines = SplitCrLf(bytes);
    // Has to be an ASSERT: the loop below indexes kConfigLines by the same position, and that
    // table has exactly 52 entries, so a longer file would read past its end.
    ASSERT_EQ(lines.size(), 52U);
    std::string expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const char* line = kConfigLines[i];
        if (line == nullptr) {
            EXPECT_TRUE(lines[i].starts_with("#async-dns-server=")) << lines[i];
            EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 3) << lines[i];
            expected += lines[i] + "\r\n";
        } else {
            EXPECT_EQ(lines[i], line) << "line " << i + 1;
            expected += std::string(line) + "\r\n";
        }
    }
    EXPECT_EQ(bytes, expected);
    // Apart from line endings only 0x20 to 0x7e may appear. A byte of 0x80 or more fails whether
    // char is signed (it is negative, below 0x20) or unsigned (it is above 0x7e). The cast prints
    // the code instead of a raw character.
    for (const char c : bytes) {
        EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
    }

    // Another secret changes line 41 and nothing else.
    ASSERT_TRUE(morvel::UnpackProgramResource(morvel::IDR_PROGRAM_ENGINE_CONFIG, Tmp(), "morvel.conf",
                                              "Other-Secret_42", path));
    const auto changed = SplitCrLf(readFile(path));
    ASSERT_EQ(changed.size(), 52U);
    for (std::size_t i = 0; i < changed.size(); ++i) {
        EXPECT_EQ(changed[i], i == 40 ? std::string("rpc-secret=Other-Secret_42") : lines[i]) << "line " << i + 1;
    }
}

TEST_F(WorkingFolderTest, SecretsThatCouldBreakTheConfigurationAreRefused) {
    // The list covers an empty secret, a space, a line break, non-ASCII bytes and a trailing tab.
    // The line break is the telling one: written after "rpc-secret=", it would end that line and
    // make "log=/tmp/x" a setting of its own. LoadSettings applies the same check to a stored
    // secret and treats a refused one as absent.
    for (const std::string& bad : {std::string(), std::string("a b"), std::string("a\r\nlog=/tmp/x"),
                                   std::string("\xe5\xaf\x86"), std::string("tab\t")}) {
        EXPECT_FALSE(morvel::IsUsableSecret(bad)) << bad;
    }
}

TEST_F(WorkingFolderTest, LicenceTextsAreUnpackedWhole) {
    std::string copying;
    std::string openssl;
    ASSERT_TRUE(
        morvel::UnpackProgramResource(morvel::IDR_PROGRAM_COPYING, Tmp(), morvel::kCopyingFileName, "QMRTZ", copying));
    ASSERT_TRUE(morvel::UnpackProgramResource(morvel::IDR_PROGRAM_LICENSE_OPENSSL, Tmp(),
                                              morvel::kLicenseOpenSslFileName, "QMRTZ", openssl));
    const std::string gpl = readFile(copying);
    EXPECT_NE(gpl.find("GNU GENERAL PUBLIC LICENSE"), std::string::npos);
    EXPECT_NE(gpl.find("Version 2, June 1991"), std::string::npos);
    EXPECT_NE(gpl.find("END OF TERMS AND CONDITIONS"), std::string::npos);
    // The system's copy of the licence exists only on some distributions, so the exact comparison
    // is made where it is present; elsewhere the three phrases above have to do.
    if (fs::exists("/usr/share/common-licenses/GPL-2")) {
        EXPECT_EQ(gpl, readFile("/usr/share/common-licenses/GPL-2"));
    }
    EXPECT_NE(readFile(openssl).find("link the code of portions of this program with the OpenSSL library"),
              std::string::npos);
}

TEST_F(WorkingFolderTest, EngineIsCopiedExecutableAndOverwrittenAtEveryStart) {
    const fs::path fake = sandbox / "fake-engine";
    writeFile(fake, "#!/bin/true\nfirst build\n");
    fs::permissions(fake, fs::perms::owner_all);
    // This variable decides which program is unpacked as the engine, so the test needs no real
    // one.
    ScopedEnv program("MORVEL_ARIA2C", fake.string());

    const std::string name = morvel::LoadResourceString(morvel::IDS_ENGINE_FILE_NAME);
    // The old copy is 100000 bytes and the new one a few dozen. If the file were overwritten
    // without being truncated, a tail of "o" would remain and the comparison below would fail.
    writeFile(sandbox / "tmp" / name, std::string(100000, 'o')); // an older, longer copy
    std::string path;
    ASSERT_TRUE(morvel::UnpackProgramResource(morvel::IDR_PROGRAM_ENGINE, Tmp(), name, "QMRTZ", path));
    EXPECT_EQ(readFile(path), readFile(fake));
    EXPECT_EQ(::access(path.c_str(), X_OK), 0);
}

// On Linux a launch runs a copy of the engine with its licence texts beside it and the configuration.
TEST_F(WorkingFolderTest, LaunchFilesCopyTheEngineWithItsLicencesAndTheConfiguration) {
    const fs::path fake = sandbox / "fake-engine";
    writeFile(fake, "#!/bin/true\n");
    fs::permissions(fake, fs::perms::owner_all);
    ScopedEnv program("MORVEL_ARIA2C", fake.string());
    std::string engine;
    std::string configPath;
    ASSERT_TRUE(morvel::PrepareLaunchFiles(Tmp(), "engine-copy", "morvel.conf", "QMRTZ", engine, configPath));
    EXPECT_EQ(engine, Tmp() + "/engine-copy");
    EXPECT_EQ(readFile(engine), readFile(fake));
    EXPECT_EQ(configPath, Tmp() + "/morvel.conf");
    EXPECT_NE(readFile(configPath).find("rpc-secret=QMRTZ"), std::string::npos);
    EXPECT_TRUE(fs::exists(sandbox / "tmp" / morvel::kCopyingFileName));
    EXPECT_TRUE(fs::exists(sandbox / "tmp" / morvel::kLicenseOpenSslFileName));

    // Replaces the value set above while that object is still alive. The engine copied by the
    // first call is still in the folder, so the failure expected next also shows that a leftover
    // copy does not stand in for a missing program.
    ScopedEnv missing("MORVEL_ARIA2C", (sandbox / "no-such-program").string());
    EXPECT_FALSE(morvel::PrepareLaunchFiles(Tmp(), "engine-copy", "morvel.conf", "QMRTZ", engine, configPath));
}

// The output path follows a rule: it keeps its old value when the call fails before there is a
// file to write, and holds the full target path when the writing itself fails. The path starts as
// "untouched" to tell the two apart.
TEST_F(WorkingFolderTest, UnpackFailuresReportFalseAndSayWhereTheyWrote) {
    std::string path = "untouched";
    {
        // No engine program: the resource is missing, the output path is left alone.
        ScopedEnv program("MORVEL_ARIA2C", (sandbox / "no-such-program").string());
        EXPECT_FALSE(morvel::UnpackProgramResource(morvel::IDR_PROGRAM_ENGINE, Tmp(), "engine", "QMRTZ", path));
        EXPECT_EQ(path, "untouched");
    }
    EXPECT_FALSE(morvel::UnpackProgramResource(999, Tmp(), "x", "QMRTZ", path));
    EXPECT_EQ(path, "untouched");
    // The folder alone is already one character over kMaxPathLength, so the call must refuse it
    // before composing a target, and the path stays as it was.
    EXPECT_FALSE(morvel::UnpackProgramResource(
        morvel::IDR_PROGRAM_COPYING, "/" + std::string(morvel::kMaxPathLength, 't'), "COPYING", "QMRTZ", path));
    EXPECT_EQ(path, "untouched");

    // A folder in the way: writing fails, the path is reported.
    fs::create_directory(sandbox / "tmp" / "COPYING");
    EXPECT_FALSE(morvel::UnpackProgramResource(morvel::IDR_PROGRAM_COPYING, Tmp(), "COPYING", "QMRTZ", path));
    EXPECT_EQ(path, (sandbox / "tmp").string() + "/COPYING");

    // A link planted in the shared temporary folder is not written through.
    writeFile(sandbox / "victim", "keep me");
    fs::create_symlink(sandbox / "victim", sandbox / "tmp" / "morvel.conf");
    // The target name is a symbolic link to a file outside the folder. The call must fail, and the
    // next line confirms that the linked file was not changed.
    EXPECT_FALSE(morvel::UnpackProgramResource(morvel::IDR_PROGRAM_ENGINE_CONFIG, Tmp(), "morvel.conf", "QMRTZ", path));
    EXPECT_EQ(readFile(sandbox / "victim"), "keep me");
}

// Each launch gets a new private folder; whatever another user or a planted file occupies cannot stand in for it.
TEST_F(WorkingFolderTest, LaunchFoldersArePrivateNewAndFoundOnlyWhenTheirOwnerHasEnded) {
    // Has to be set before the first MakeLaunchFolder call, because the launch folders are
    // expected directly under this directory.
    ScopedEnv runtime("XDG_RUNTIME_DIR", (sandbox / "run").string());
    fs::create_directory(sandbox / "run");
    int error = 0;
    const std::string first = morvel::MakeLaunchFolder(error);
    const std::string second = morvel::MakeLaunchFolder(error);
    ASSERT_FALSE(first.empty()) << error;
    ASSERT_FALSE(second.empty()) << error;
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), sandbox / "run");
    // Owner-only access, 0700. The mask drops the set-id and sticky bits, which are not part of
    // what is being checked.
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_all);
    // The configuration with its secret is for the user alone.
    std::string configPath;
    ASSERT_TRUE(
        morvel::UnpackProgramResource(morvel::IDR_PROGRAM_ENGINE_CONFIG, first, "morvel.conf", "s", configPath));
    EXPECT_EQ(fs::status(configPath).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // This program's own folders are never "ended"; one of a gone owner is, a link or a live owner's is not.
    pid_t gone = ::fork();
    // The child leaves through _exit so that it runs none of the exit handlers or static
    // destructors inherited from the test process. The parent then waits for it: until it is
    // reaped, a finished child still occupies its process id and would look alive.
    if (gone == 0) {
        ::_exit(0);
    }
    ::waitpid(gone, nullptr, 0);
    // The owner's process id is part of the folder name: a child with id 4321 gives
    // "morvel-engine-4321-abc". That process is gone by now, so this folder counts as ended.
    const fs::path ended = sandbox / "run" / ("morvel-engine-" + std::to_string(gone) + "-abc");
    fs::create_directory(ended);
    fs::create_directory_symlink(ended, sandbox / "run" / ("morvel-engine-" + std::to_string(gone) + "-link"));
    // Process 1 is always running on Linux, so this folder has a live owner that is not the test
    // itself.
    fs::create_directory(sandbox / "run" / "morvel-engine-1-init");
    // Exactly one result is expected out of five entries. The two folders made above belong to
    // this running process, the link is left out although its name carries the ended id and its
    // target is a real folder, and process 1 is alive.
    EXPECT_EQ(morvel::EndedLaunchFolders(), std::vector<std::string>{ended.string()});

    // A FIFO in the way fails the unpacking at once instead of blocking the window.
    ASSERT_EQ(::mkfifo((fs::path(second) / "morvel.conf").c_str(), 0600), 0);
    // Opening a FIFO for writing normally waits for a reader, and there is none here, so an
    // ordinary open would hang the test instead of failing it.
    EXPECT_FALSE(
        morvel::UnpackProgramResource(morvel::IDR_PROGRAM_ENGINE_CONFIG, second, "morvel.conf", "s", configPath));
    // Neither folder is empty: the first holds the configuration and the second the FIFO, so
    // removal has to take the contents along.
    morvel::RemoveLaunchFolder(first);
    morvel::RemoveLaunchFolder(second);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}
