// LoadSettings and SaveSettings against real files: file text -> record, record -> exact bytes.
#include "settings/app_settings.h"

#include "app/string_table.h"
#include "support/fixtures.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/resource.h>

namespace morvel {
namespace {

using test::readFile;
using test::Sandbox;
using test::writeFile;

// Lower-case hex digits only, in groups of 8-4-4-4-12.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");

// Everything but the UUID, which is checked apart.
auto Fields(const AppSettings& s) {
    // The tuple makes one EXPECT_EQ compare all these fields. A new setting has to be added here
    // too, or the tests will not notice when it is lost.
    return std::tuple(s.TargetDir, s.EnableUploadSpeed, s.EnableDownloadSpeed, s.EnableAutoRun, s.UploadSpeed,
                      s.DownloadSpeed, s.PauseDownLoad, s.PlanValue, s.EngineSecret);
}

// What LoadSettings is expected to give when the file supplies nothing. The cases change only the
// fields in which they differ; the switches keep the values a new AppSettings has.
AppSettings Defaults() {
    AppSettings s;
    s.TargetDir = "请选择保存路径";
    s.UploadSpeed = 4096;
    s.DownloadSpeed = 100000;
    s.PlanValue = -1;
    s.EngineSecret = ""; // none stored: every launch makes its own
    return s;
}

TEST(LoadSettingsTest, FileTextGivesRecord) {
    struct Case {
        const char* name;
        std::optional<std::string> file; // nullopt: no file at all
        std::function<void(AppSettings&)> expect;
        std::optional<std::string> uuid; // nullopt: a fresh one
    };
    // Each case lists only its differences from Defaults(). In "bad line stops the parse",
    // PlanValue = 5 comes before the line without '=' and is kept, while UploadSpeed stays 4096
    // and the UUID is fresh because both come after it. The ';' line stops the parse in the same
    // way, so PlanValue stays -1 there. "2048abc" gives 2048, but "abc" has no leading number and
    // leaves DownloadSpeed at 100000.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, [](AppSettings&) {}, std::nullopt},
        {"full file",
         "[Setting]\r\nDownloadSpeed = 512\r\nEnableAutoRun = 1\r\nEnableDownloadSpeed = 1\r\nEnableUploadSpeed = 1\r\n"
         "PauseDownLoad = 1\r\nPlanValue = 37\r\nTargetDir = /home/u/下载 游戏\r\nUUID = error_uuID\r\n"
         "UploadSpeed = 64\r\n\r\n",
         [](AppSettings& s) {
             s.DownloadSpeed = 512;
             s.EnableAutoRun = s.EnableDownloadSpeed = s.EnableUploadSpeed = s.PauseDownLoad = true;
             s.PlanValue = 37;
             s.TargetDir = "/home/u/下载 游戏";
             s.UploadSpeed = 64;
         },
         "error_uuID"},
        {"bad line stops the parse", "[Setting]\nPlanValue = 5\nno equals sign\nUploadSpeed = 1\nUUID = kept?\n",
         [](AppSettings& s) { s.PlanValue = 5; }, std::nullopt},
        {"semicolon is no comment", "[Setting]\n; a note\nPlanValue = 5\n", [](AppSettings&) {}, std::nullopt},
        {"number then letters", "[Setting]\nUploadSpeed = 2048abc\nDownloadSpeed = abc\n",
         [](AppSettings& s) { s.UploadSpeed = 2048; }, std::nullopt},
        {"booleans 2 and 1", "[Setting]\nEnableUploadSpeed = 2\nEnableDownloadSpeed = 1\n",
         [](AppSettings& s) { s.EnableDownloadSpeed = true; }, std::nullopt},
        {"other section ignored", "[Other]\nPlanValue = 9\n", [](AppSettings&) {}, std::nullopt},
        {"engine secret", "[Setting]\nRpcSecret = s3cr3t\nUUID = x\n",
         [](AppSettings& s) { s.EngineSecret = "s3cr3t"; }, "x"},
        {"unusable engine secret", "[Setting]\nRpcSecret = a b\nUUID = x\n", [](AppSettings&) {}, "x"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so that "no file" does not find the file of an earlier one.
        Sandbox sandbox;
        const auto path = sandbox / "kestrune-morvel.exe";
        if (c.file) {
            writeFile(path, *c.file);
        }
        AppSettings loaded;
        // A value from before the load must not survive: each case expects either the placeholder
        // or the path from its file.
        loaded.TargetDir = "stale";
        LoadSettings(loaded, path.string());
        AppSettings expected = Defaults();
        c.expect(expected);
        EXPECT_EQ(Fields(loaded), Fields(expected)) << c.name;
        // A case without a UUID expects a generated one, which can only be checked by its form.
        if (c.uuid) {
            EXPECT_EQ(loaded.UUID, *c.uuid) << c.name;
        } else {
            EXPECT_TRUE(std::regex_match(loaded.UUID, kUuid)) << c.name << ": " << loaded.UUID;
        }
    }
}

// A fixed UUID makes the written bytes predictable. The engine secret stays empty, so no RpcSecret
// line is expected unless a case sets one.
AppSettings KnownRecord() {
    AppSettings s = Defaults();
    s.TargetDir = "/home/u/游戏 下载";
    s.EnableUploadSpeed = true;
    s.UploadSpeed = 64;
    s.DownloadSpeed = 2048;
    s.PlanValue = 42;
    s.UUID = "0f8e2c1a-1111-4222-8333-944455556666";
    return s;
}

TEST(SaveSettingsTest, RecordGivesExactBytes) {
    // Keys are written in byte order. The ones that vary between cases (PauseDownLoad, PlanValue,
    // RpcSecret, TargetDir) sort between EnableUploadSpeed and UUID, so each case only supplies
    // the lines between head and tail.
    const std::string head = "[Setting]\r\nDownloadSpeed = 2048\r\nEnableAutoRun = 0\r\nEnableDownloadSpeed = 0\r\n"
                             "EnableUploadSpeed = 1\r\n";
    const std::string tail = "UUID = 0f8e2c1a-1111-4222-8333-944455556666\r\nUploadSpeed = 64\r\n\r\n";
    struct Case {
        const char* name;
        std::function<void(AppSettings&)> change;
        // The second argument of SaveSettings, separate from the PauseDownLoad field in the
        // record: it alone decides whether the key is written.
        bool pause;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"known record", [](AppSettings&) {}, false,
         head + "PlanValue = 42\r\nTargetDir = /home/u/游戏 下载\r\n" + tail},
        {"pause writes PauseDownLoad", [](AppSettings&) {}, true,
         head + "PauseDownLoad = 1\r\nPlanValue = 42\r\nTargetDir = /home/u/游戏 下载\r\n" + tail},
        {"PauseDownLoad in memory is dropped without pause", [](AppSettings& s) { s.PauseDownLoad = true; }, false,
         head + "PlanValue = 42\r\nTargetDir = /home/u/游戏 下载\r\n" + tail},
        {"TargetDir trimmed", [](AppSettings& s) { s.TargetDir = "  /data/dl \t "; }, false,
         head + "PlanValue = 42\r\nTargetDir = /data/dl\r\n" + tail},
        {"empty TargetDir left out", [](AppSettings& s) { s.TargetDir = ""; }, false,
         head + "PlanValue = 42\r\n" + tail},
        {"changed engine secret", [](AppSettings& s) { s.EngineSecret = "s3cr3t"; }, false,
         head + "PlanValue = 42\r\nRpcSecret = s3cr3t\r\nTargetDir = /home/u/游戏 下载\r\n" + tail},
    };
    for (const auto& c : cases) {
        Sandbox sandbox;
        const auto path = sandbox / "kestrune-morvel.exe";
        // The old file holds a key unknown to the record and a pause mark. Both must be gone
        // afterwards unless the save writes them itself, which shows that the file is replaced and
        // not merged.
        writeFile(path, "[Setting]\r\nPauseDownLoad = 1\r\nStale = yes\r\n");
        AppSettings s = KnownRecord();
        c.change(s);
        const bool pausedBefore = s.PauseDownLoad;
        EXPECT_TRUE(SaveSettings(s, c.pause, path.string())) << c.name;
        EXPECT_EQ(readFile(path), c.bytes) << c.name;
        // Saving with pause also sets the field in the caller's record; saving without it leaves
        // the field alone. In the "dropped" case the file has no PauseDownLoad line, yet the
        // record still says true.
        EXPECT_EQ(s.PauseDownLoad, c.pause || pausedBefore) << c.name;
        // Exactly one entry in the folder means that no temporary file stayed behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sandbox.path()), {}), 1) << c.name;
    }
}

TEST(SaveSettingsTest, RoundTripsAndEmptyTargetDirComesBackAsThePlaceholder) {
    Sandbox sandbox;
    const auto path = (sandbox / "settings").string();
    AppSettings saved = KnownRecord();
    saved.EnableAutoRun = true;
    // Saving with pause sets saved.PauseDownLoad as well, so the comparison after the load also
    // covers that field.
    ASSERT_TRUE(SaveSettings(saved, true, path));
    AppSettings loaded;
    LoadSettings(loaded, path);
    EXPECT_EQ(Fields(loaded), Fields(saved));
    EXPECT_EQ(loaded.UUID, saved.UUID);

    // A blank path is trimmed to nothing and its key left out, so the load falls back to the
    // placeholder. `loaded` still has PauseDownLoad true from the first load, so the last check
    // shows that a missing key resets it.
    saved.TargetDir = " ";
    ASSERT_TRUE(SaveSettings(saved, false, path));
    LoadSettings(loaded, path);
    EXPECT_EQ(loaded.TargetDir, "请选择保存路径");
    EXPECT_FALSE(loaded.PauseDownLoad);
}

TEST(SaveSettingsTest, FailedWriteLeavesTheOldFileWhole) {
    Sandbox sandbox;
    const auto path = sandbox / "kestrune-morvel.exe";
    const std::string old = "[Setting]\r\nPlanValue = 7\r\n\r\n";
    writeFile(path, old);

    // A file-size limit below the new text stands in for a full disk.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // The limit and the signal handling apply to the whole process, so both are remembered and put
    // back. With SIGXFSZ ignored, a write beyond the limit fails with an error and does not kill
    // the test.
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit tiny = previous;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard one
    // again. The header line takes 11 bytes, so the text passes 16 within the next line.
    tiny.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    AppSettings s = KnownRecord();
    // The result is kept until the limit is lifted, so that the checks and any output they write
    // do not run under it.
    const bool saved = SaveSettings(s, false, path.string());
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sandbox.path()), {}), 1) << "temporary file left";

    // A folder that cannot hold the file fails the same quiet way.
    EXPECT_FALSE(SaveSettings(s, false, (sandbox / "missing" / "file").string()));
}

TEST(SaveSettingsTest, DefaultLocationIsUnderTheConfigFolder) {
    Sandbox sandbox;
    test::ScopedEnv config("XDG_CONFIG_HOME", sandbox.path().string());
    AppSettings s = KnownRecord();
    // No path is given here or in the load below, so both have to work out the same default. The
    // variable must be set before the first of them.
    ASSERT_TRUE(SaveSettings(s, false));
    const auto path =
        sandbox / "Kestrune" / LoadResourceString(IDS_VERSION_FOLDER) / "p2pupdater" / "kestrune-morvel.exe";
    // 11 is the length of "[Setting]\r\n".
    EXPECT_EQ(readFile(path).substr(0, 11), "[Setting]\r\n");
    AppSettings loaded;
    LoadSettings(loaded);
    EXPECT_EQ(loaded.UUID, s.UUID);
}

} // namespace
} // namespace morvel
