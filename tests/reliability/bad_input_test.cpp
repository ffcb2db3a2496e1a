// Bad input from every side the program reads: package lists and seeds from a scripted server (with the real
// engine), settings files, and engine replies fed straight into the status refresh. Each is handled with the
// designed outcome or a clear message, never a crash (the suite also runs under AddressSanitizer).
//
// Covered elsewhere and not repeated here: seed names that climb out of the folder (controller flow tests),
// HTTP replies without line ends and over the size cap (HTTP client tests), hostile gzip streams (decoder tests),
// WebSocket garbage and oversized frames (WebSocket tests).
#include <httplib.h>
#include <zlib.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "controller/package_documents.h"
#include "engine/engine_session.h"
#include "reliability/scripted_mirror.h"
#include "reporting/gunzip.h"
#include "settings/app_settings.h"
#include "support/controller_world.h"

namespace morvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BadDocuments : public ControllerWorld {
protected:
    void SetUp() override {
        ControllerWorld::SetUp();
        ASSERT_TRUE(server.start());
        pointEndpointsAt(server.baseUrl());
    }

    // Starts a download into an empty folder against the scripted server and ticks until the program ends, the
    // download completes or `until` holds.
    void runUntil(const std::function<bool()>& until = [] { return false; }) {
        fs::remove_all(downloads);
        fs::create_directories(downloads);
        initWithDownloadFolder();
        host->answers = {MessageAnswer::Yes}; // a close question is answered Yes
        pressStart();
        ASSERT_EQ(controller->Mode(), ControllerMode::Downloading);
        ASSERT_TRUE(tickUntil([&] {
            return host->exitCode.has_value() || controller->Mode() == ControllerMode::ReadyToInstall || until();
        })) << "line "
            << host->statusText << "; " << ::testing::PrintToString(host->messageTexts());
    }

    ScriptedMirror server;
};

// A package list the program cannot follow (no markers, a seed location outside the folder) ends with the fatal
// message before anything else is fetched.
TEST_F(BadDocuments, UnusablePackageListEndsWithTheFatalMessage) {
    const std::string lists[] = {
        "<html><body>maintenance</body></html>",
        server.packageList("100", "/../../outside.gz", "10"),
        std::string(1 << 20, '"'),
    };
    for (const std::string& list : lists) {
        SCOPED_TRACE(list.substr(0, 80));
        server.set("/qd_setup.exe.data", list);
        runUntil();
        EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kFatalEngineText});
        EXPECT_EQ(host->exitCode, 0);
        expectNoEngineLeft();
        EXPECT_EQ(server.count("/seed.gz"), 0);
        EXPECT_FALSE(fs::exists(sandbox / "outside.gz"));
    }
}

// Sizes of forty digits: the program asks for an impossible amount of space and closes through the close
// question; nothing beyond the documents is fetched.
TEST_F(BadDocuments, HugeSizesEndInTheSpaceMessage) {
    const std::string huge(40, '9');
    server.set("/seed.gz", Gzip("name=\"a.bin\" size=\"10\"\n"));
    struct Case {
        std::string total;
        std::string seedSize;
        std::string message;
    };
    const Case cases[] = {
        {"100", huge, "磁盘空间不足，获取种子文件失败！"},
        {huge, "10", "磁盘空间不足，最少需要17179869184G空间！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        server.set("/qd_setup.exe.data", server.packageList(c.total, "/seed.gz", c.seedSize));
        runUntil();
        EXPECT_EQ(host->messageTexts(), (std::vector<std::string>{c.message, kCloseQuestion}));
        EXPECT_EQ(host->exitCode, 0);
        expectNoEngineLeft();
        EXPECT_EQ(server.count("/package/a.bin"), 0);
    }
}

// A seed that yields no file names (not gzip at all, or gzip of a text without entries): there is nothing to
// download, so the user is told of an error instead of "下载完成，请开始安装。".
TEST_F(BadDocuments, SeedWithoutNamesEndsWithTheFatalMessage) {
    server.set("/qd_setup.exe.data", server.packageList("100", "/seed.gz", "10"));
    const std::string seeds[] = {"this is not gzip", Gzip("no entries in here"), ""};
    for (const std::string& seed : seeds) {
        SCOPED_TRACE(seed);
        server.set("/seed.gz", seed);
        runUntil();
        EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kFatalEngineText});
        EXPECT_EQ(host->exitCode, 0);
        expectNoEngineLeft();
    }
}

// A seed cut short in transit decodes to the names before the cut; those (and only those) are fetched whole.
TEST_F(BadDocuments, TruncatedSeedFetchesTheNamesBeforeTheCut) {
    std::string text;
    for (int i = 1; i <= 40; ++i) {
        text += "name=\"t" + std::to_string(i) + ".bin\" size=\"20\"\n";
    }
    const std::string whole = Gzip(text);
    const std::string cut = whole.substr(0, whole.size() / 2);
    std::string decoded;
    GunzipText(cut, decoded);
    const std::vector<std::string> names = SeedFileNames(decoded);
    ASSERT_GT(names.size(), 0U);
    ASSERT_LT(names.size(), 40U);
    server.set("/qd_setup.exe.data", server.packageList("1000", "/seed.gz", std::to_string(cut.size())));
    server.set("/seed.gz", cut);
    runUntil();
    ASSERT_EQ(controller->Mode(), ControllerMode::ReadyToInstall) << ::testing::PrintToString(host->messageTexts());
    for (const std::string& name : names) {
        EXPECT_EQ(readFile(fs::path(downloads) / name), ScriptedMirror::PackageBody(name)) << name;
    }
    EXPECT_EQ(server.count("/package/t" + std::to_string(names.size() + 1) + ".bin"), 0);
    controller->OnClose();
    expectNoEngineLeft();
}

// Names a file may have but URL syntax would eat, and a server proposing its own file name: every file is fetched
// from its own path and arrives byte for byte under its own name, and the download completes.
TEST_F(BadDocuments, UnusualNamesArriveUnderTheirOwnNames) {
    const std::vector<std::string> names{"a b.bin", "c#1.bin", "d?x.bin", "中文.bin", "100%.bin", "e+f&g=h.bin"};
    std::string text;
    for (const std::string& name : names) {
        text += "name=\"" + name + "\" size=\"30\"\n";
    }
    server.set("/qd_setup.exe.data", server.packageList("300", "/seed.gz", "100"));
    server.set("/seed.gz", Gzip(text));
    server.proposeOtherNameFor("c#1.bin");
    runUntil();
    ASSERT_EQ(controller->Mode(), ControllerMode::ReadyToInstall) << ::testing::PrintToString(host->messageTexts());
    for (const std::string& name : names) {
        EXPECT_EQ(readFile(fs::path(downloads) / name), ScriptedMirror::PackageBody(name)) << name;
        EXPECT_EQ(server.count("/package/" + name), 1) << name;
    }
    EXPECT_FALSE(fs::exists(fs::path(downloads) / "server-chose-this.bin"));
    controller->OnClose();
    expectNoEngineLeft();
}

// A name no file can have (not UTF-8, a control character) ends with the fatal message instead of a download that
// waits for ever.
TEST_F(BadDocuments, ANameNoFileCanHaveEndsWithTheFatalMessage) {
    for (const std::string& bad : {std::string("bad\xff\xfe.bin"), std::string("tab\x01.bin")}) {
        SCOPED_TRACE(bad);
        server.set("/qd_setup.exe.data", server.packageList("300", "/seed.gz", "100"));
        server.set("/seed.gz", Gzip("name=\"ok.bin\" size=\"30\"\nname=\"" + bad + "\" size=\"30\"\n"));
        runUntil();
        EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kFatalEngineText});
        EXPECT_EQ(host->exitCode, 0);
        expectNoEngineLeft();
    }
}

// A seed of a few hundred KB that decodes to tens of millions of names: the fatal message, without the memory
// such a list would take (the program stays far below 300 MiB).
TEST_F(BadDocuments, ASeedOfTensOfMillionsOfNamesEndsWithTheFatalMessage) {
    // 30 million names, compressed piece by piece so the test itself never holds the list.
    std::string block;
    for (int i = 0; i < 100000; ++i) {
        block += "name=\"x\"\n";
    }
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string seed;
    char out[65536];
    for (int i = 0; i < 300; ++i) {
        stream.next_in = reinterpret_cast<Bytef*>(block.data());
        stream.avail_in = static_cast<uInt>(block.size());
        const int flush = i + 1 == 300 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, flush);
            seed.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    ASSERT_LT(seed.size(), 1000000U);
    server.set("/qd_setup.exe.data", server.packageList("300", "/seed.gz", std::to_string(seed.size())));
    server.set("/seed.gz", seed);
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    runUntil();
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kFatalEngineText});
    // The program's part of this process's peak: reading the seed must stay far below 300 MiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 150L * 1024) << "KiB";
    expectNoEngineLeft();
}

// A seed naming 100 000 files: the tick that reads it stays short, every name is queued, the files come one after
// another, and a close in the middle ends cleanly.
TEST_F(BadDocuments, SeedWithAHundredThousandNamesIsQueuedAndClosable) {
    std::string text;
    for (int i = 1; i <= 100000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%06d.bin", i);
        text += std::string("name=\"") + name + "\" size=\"30\"\n";
    }
    server.set("/qd_setup.exe.data", server.packageList("3000000", "/seed.gz", "100"));
    server.set("/seed.gz", Gzip(text));
    // Files follow one another without waiting for a tick, so the third may already have gone by.
    runUntil([&] {
        const std::string current = controller->Engine().Snapshot().queue.currentFileName;
        return current.starts_with("f") && current >= "f000003.bin";
    });
    ASSERT_FALSE(host->exitCode.has_value()) << ::testing::PrintToString(host->messageTexts());
    // Every name is queued, in order: once the engine loop has taken in the last one, what still waits is exactly
    // what follows the file under way (the engine may have gone through thousands of these tiny files by then).
    EngineSnapshot snapshot;
    ASSERT_TRUE(waitFor(
        [&] {
            snapshot = controller->Engine().Snapshot();
            return !snapshot.urls.empty() && snapshot.urls.back().ends_with("/f100000.bin");
        },
        20s));
    const std::size_t current = std::stoul(snapshot.queue.currentFileName.substr(1, 6));
    EXPECT_EQ(snapshot.urls.size(), 100000U - current);
    EXPECT_LT(longestCall, 20s);
    for (const char* name : {"f000001.bin", "f000002.bin"}) {
        EXPECT_EQ(readFile(fs::path(downloads) / name), ScriptedMirror::PackageBody(name)) << name;
    }
    closeAnsweringYes();
    EXPECT_EQ(host->exitCode, 0);
    expectNoEngineLeft();
}

// --- settings files --------------------------------------------------------------------------------------------

using BadSettings = ControllerWorld;

// Whatever the settings file holds, loading fills the record (defaults for what cannot be read), a start refuses
// a folder that is not one with the folder message, and what is saved loads back unchanged.
TEST_F(BadSettings, AnyFileLoadsSavesAndReloads) {
    std::mt19937 random(7);
    std::string garbage = "\x01\x02\xff binary\n";
    for (int i = 0; i < 64 * 1024; ++i) {
        garbage += static_cast<char>(random());
    }
    struct Case {
        std::string name;
        std::string text;
        int planValue;
        std::string uuid; // empty: a fresh one
    };
    const Case cases[] = {
        {"binary garbage", garbage, -1, ""},
        {"garbage after good lines", "[Setting]\r\nPlanValue = 12\r\nUUID = u-1\r\n" + garbage, 12, "u-1"},
        {"one-megabyte line", "[Setting]\r\nTargetDir = /" + std::string(1 << 20, 'a') + "\r\nPlanValue = 7\r\n", 7,
         ""},
        {"duplicate sections",
         "[Setting]\nPlanValue = 5\n[Other]\nPlanValue = 6\n[Setting]\nPlanValue = 9\nUUID = u-2\n", 9, "u-2"},
        {"numbers out of range", "[Setting]\nPlanValue = 99999999999999999999\nEnableAutoRun = 2\nUUID = u-3\n", -1,
         "u-3"},
        {"empty file", "", -1, ""},
    };
    const std::string path = (sandbox / "work" / "settings.ini").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.text);
        AppSettings loaded;
        LoadSettings(loaded, path);
        EXPECT_EQ(loaded.PlanValue, c.planValue);
        EXPECT_FALSE(loaded.EnableAutoRun);
        if (!c.uuid.empty()) {
            EXPECT_EQ(loaded.UUID, c.uuid);
        } else {
            EXPECT_EQ(loaded.UUID.size(), 36U) << loaded.UUID;
        }
        ASSERT_TRUE(SaveSettings(loaded, false, path));
        AppSettings reloaded;
        LoadSettings(reloaded, path);
        EXPECT_EQ(reloaded.TargetDir, loaded.TargetDir);
        EXPECT_EQ(reloaded.PlanValue, loaded.PlanValue);
        EXPECT_EQ(reloaded.UUID, loaded.UUID);
        EXPECT_EQ(reloaded.UploadSpeed, loaded.UploadSpeed);

        // The program started from the autostart entry with such a file: the folder message, nothing started.
        fs::create_directories(settingsPath().parent_path());
        writeFile(settingsPath(), c.text);
        makeController(true);
        controller->OnInitDialog();
        EXPECT_EQ(host->messageTexts(), std::vector<std::string>{kFolderMissingText});
        EXPECT_EQ(controller->Mode(), ControllerMode::Idle);
        EXPECT_FALSE(host->timerRunning);
    }
}

// --- engine replies ------------------------------------------------------------------------------------------

// Replies that are not JSON or carry members of the wrong type: the record never shows a completion or an error
// it was not given, its figures stay in range, and the file is not taken as finished.
TEST(BadEngineReplies, MalformedStatusRepliesChangeNothingTheyShouldNot) {
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    const std::string replies[] = {
        "result status {{{ not json",
        R"({"result":5,"status":1})",
        R"({"result":{"status":"complete","files":{"path":"/d/a.bin"}}})",
        R"({"result":{"status":"complete","files":[{"path":7}]}})",
        R"({"result":{"status":["complete"],"files":[{"path":"/d/a.bin"}]}})",
        R"({"result":{"status":"complete","files":[{"path":"/d/a.bin\u0000x"}],"completedLength":1e400}})",
        R"({"result":{"status":"complete","files":[]},"status":null})",
        R"({"result":)" + nested + R"(,"status":1})",
        "{\"result\":{\"status\":\"complete\",\"files\":[{\"path\":\"/d/\xff\xfe.bin\"}]}}",
    };
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply.substr(0, 80));
        // The loop has handed a.bin over and its add answer named g1; `reply` is the newest status answer.
        DownloadQueue queue;
        queue.Enqueue({"http://mirror/a.bin", "a.bin", {}});
        queue.NoteAddedGid(queue.State().handOver, "g1");
        EXPECT_TRUE(queue.OnStatus(ReadStatusAnswer(reply), reply, 1).empty());
        EngineSnapshot snapshot;
        snapshot.queue = queue.State();
        snapshot.statusReply = reply;
        StatusMapType map{{"TotalByte", "100"}};
        EngineStatus status;
        for (int i = 0; i < 3; ++i) {
            const RefreshRequest request = RefreshStatusMap(snapshot, false, kStageTable, map);
            EXPECT_FALSE(request.seenDrained);
            ParseStatusMap(map, status);
        }
        EXPECT_EQ(queue.State().inFlight.size(), 1U);
        EXPECT_EQ(status.Status, "");
        EXPECT_EQ(status.P2PState, kStagePackageList);
        EXPECT_GE(status.Percentage, 0.0F);
        EXPECT_LE(status.Percentage, 100.0F);
    }
}

// Malformed add answers: see EngineLinkTest.MalformedAddAnswersGiveNoGid, against a scripted engine peer.

} // namespace
} // namespace morvel::test
