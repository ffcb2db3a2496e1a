// The status record and the request texts, with no engine: the loop's snapshots are made by hand from a queue
// and the answers, and each refresh is stepped by hand.
#include "app/shared_secret.h"
#include "controller/download_stages.h"
#include "engine/engine_session.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using morvel::FileInFlight;
using morvel::Json;
using morvel::kStageComplete;
using morvel::kStageDownloading;
using morvel::kStagePackageList;
using morvel::kStageSeedFile;

namespace {

std::string Stage(int stage) {
    return std::to_string(stage);
}

std::string StatusReply(const std::string& gid, const std::string& path, const std::string& status,
                        std::uint64_t completed, std::uint64_t speed, const std::string& errorCode = "0") {
    Json result = {{"gid", gid},
                   {"status", status},
                   {"completedLength", std::to_string(completed)},
                   {"totalLength", "1000"},
                   {"downloadSpeed", std::to_string(speed)},
                   {"errorCode", errorCode},
                   {"files", Json::array({Json{{"path", path}, {"index", "1"}}})}};
    return Json{{"id", "nnnd"}, {"jsonrpc", "2.0"}, {"result", result}}.dump();
}

// The loop's side of the refreshes, played by hand: the queue, the add answers and the status answers.
class StatusRecordTest : public ::testing::Test {
protected:
    void Enqueue(const std::string& url) { queue.Enqueue({url, morvel::platform::LastPathComponent(url), {}}); }
    morvel::EngineSnapshot Snapshot() const {
        morvel::EngineSnapshot snapshot;
        snapshot.queue = queue.State();
        snapshot.connected = true;
        return snapshot;
    }
    // An answer arriving at the loop.
    void Answer(const std::string& text) { queue.OnStatus(morvel::ReadStatusAnswer(text), text, ++answers); }
    // One refresh, then the loop's part of it.
    void Refresh() {
        const morvel::RefreshRequest request = morvel::RefreshStatusMap(Snapshot(), false, morvel::kStageTable, map);
        queue.NoteRefresh(request.seenHandOver, request.seenDrained);
    }
    std::string Value(const std::string& key) {
        const auto it = map.find(key);
        return it == map.end() ? "<none>" : it->second;
    }

    struct Step;
    void RunSteps(const std::vector<Step>& steps);

    morvel::DownloadQueue queue;
    std::uint64_t answers = 0;
    morvel::StatusMapType map;
};

// One refresh: the answers that arrived since the previous one, then the expected entries afterwards.
struct StatusRecordTest::Step {
    std::string gid;                                      // the answer to the newest file's add request, or empty
    std::string status;                                   // a status answer, or empty
    std::vector<std::pair<std::string, std::string>> map; // entries expected after the refresh
    std::string currentFileName;
};

void StatusRecordTest::RunSteps(const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (!step.gid.empty()) {
            queue.NoteAddedGid(queue.State().handOver, step.gid);
        }
        if (!step.status.empty()) {
            Answer(step.status);
        }
        Refresh();
        for (const auto& [key, value] : step.map) {
            EXPECT_EQ(Value(key), value) << "refresh " << i + 1 << ", key " << key;
        }
        EXPECT_EQ(queue.State().currentFileName, step.currentFileName) << "refresh " << i + 1;
    }
}

} // namespace

TEST(ParseDecimalU64, AcceptsOnlyWholeDigitTexts) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"0", 0},
        {"007", 7},
        {"1500", 1500},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", 0}, // wraps modulo 2^64
        {"", 0},
        {"12a", 0},
        {"+1", 0},
        {"-1", 0},
        {" 1", 0},
        {"1.5", 0},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(morvel::ParseDecimalU64(text), value) << '"' << text << '"';
    }
}

TEST(EngineRequests, TextsCarryTheTokenFirstAndTheFixedMembers) {
    EXPECT_EQ(morvel::BuildRequest("aria2.pauseAll", Json::array(), "QMRTZ", "morvel-7"),
              R"({"id":"morvel-7","jsonrpc":"2.0","method":"aria2.pauseAll","params":["token:QMRTZ"]})");
    const Json option = Json::parse(morvel::BuildRequest(
        "aria2.changeGlobalOption", morvel::ChangeGlobalOptionParams("max-overall-download-limit", "0"), "QMRTZ", "1"));
    EXPECT_EQ(option["params"], Json::parse(R"(["token:QMRTZ", {"max-overall-download-limit": "0"}])"));
    EXPECT_EQ(Json::parse(morvel::BuildRequest("aria2.addUri", morvel::AddUriParams("http://h/a b", ""), "S3cret",
                                               "1"))["params"],
              Json::parse(R"(["token:S3cret", ["http://h/a b"],
                             {"allow-overwrite": "true", "auto-file-renaming": "false"}])"));
    // A file under the name is replaced, never kept beside the new one; with a digest the engine checks it.
    EXPECT_EQ(morvel::AddUriParams("http://h/a", "b.bin")[1],
              Json::parse(R"({"out": "b.bin", "allow-overwrite": "true", "auto-file-renaming": "false"})"));
    const std::string digest(64, 'a');
    EXPECT_EQ(morvel::AddUriParams("http://h/a", "b.bin", digest)[1],
              Json::parse(R"({"out": "b.bin", "allow-overwrite": "true", "auto-file-renaming": "false",
                              "checksum": "sha-256=)" +
                          digest + R"(", "check-integrity": "true"})"));
    EXPECT_EQ(morvel::TellStatusParams("g")[1].size(), 8U);
    // Bytes that are not UTF-8 must not throw.
    EXPECT_NE(morvel::BuildRequest("aria2.addUri", morvel::AddUriParams("http://h/\xff\xfe", ""), "S", "1"), "");
    // A secret that would break the configuration line is refused and the old one stays.
    morvel::EngineSession session;
    EXPECT_TRUE(session.SetSecret("S3cret"));
    for (const char* bad : {"", "a b", "new\nline", "\x7f"}) {
        EXPECT_FALSE(session.SetSecret(bad)) << bad;
    }
    EXPECT_EQ(session.Secret(), "S3cret");
}

TEST(EngineSession, CommandsWithoutAConnectionDoNothing) {
    morvel::EngineSession session;
    session.EnqueueUrl("http://127.0.0.1:1/x");
    EXPECT_TRUE(session.PauseAll());
    EXPECT_TRUE(session.UnpauseAll());
    EXPECT_TRUE(session.ChangeGlobalOption("max-overall-download-limit", "0"));
    morvel::EngineStatus status;
    session.GetEngineStatus(status);
    EXPECT_EQ(status.Status, "");
    EXPECT_TRUE(session.Snapshot().urls.empty());
    EXPECT_FALSE(session.IsEngineLost());
}

TEST_F(StatusRecordTest, FilesFollowOneAnotherWithFiguresOneRefreshLate) {
    map["TotalByte"] = "200";
    Enqueue("http://mirror/package/a.bin");
    Enqueue("http://mirror/package/b.bin");
    RunSteps({
        // No answers yet: no word, the first URL is with the engine.
        {"", "", {{"Status", ""}, {"P2PState", Stage(kStagePackageList)}, {"Percentage", "0"}}, "a.bin"},
        // 999 B/s truncates to 0 kB/s.
        {"ga",
         StatusReply("ga", "/dl/a.bin", "active", 20, 999),
         {{"DownloadBandWidth", "0"},
          {"IncompleteByte", "180"},
          {"Percentage", "10"},
          {"FileName", "a.bin"},
          {"Status", "active"},
          {"P2PState", Stage(kStagePackageList)}},
         "a.bin"},
        // Complete: the next URL is handed over at once; its bytes count from its first answer.
        {"",
         StatusReply("ga", "/dl/a.bin", "complete", 50, 1500),
         {{"DownloadBandWidth", "0"}, {"IncompleteByte", "150"}, {"Percentage", "25"}, {"Status", ""}},
         "b.bin"},
        // An answer about a download the queue does not hold changes nothing.
        {"",
         StatusReply("gx", "/dl/x.bin", "active", 99, 5000),
         {{"Status", ""}, {"Percentage", "25"}, {"FileName", "b.bin"}, {"P2PState", Stage(kStagePackageList)}},
         "b.bin"},
        // (50 + 49) / 200 = 49.5 % truncates to 49.
        {"gb",
         StatusReply("gb", "/dl/b.bin", "active", 49, 1500),
         {{"Percentage", "49"},
          {"IncompleteByte", "101"},
          {"DownloadBandWidth", "1"},
          {"FileName", "b.bin"},
          {"Status", "active"}},
         "b.bin"},
        {"",
         StatusReply("gb", "/dl/b.bin", "complete", 150, 0),
         {{"Percentage", "100"},
          {"IncompleteByte", "0"},
          {"Status", "complete"},
          {"P2PState", Stage(kStagePackageList)}},
         "b.bin"},
        // Drained: the stage moves one refresh later, then once per refresh, and stays at 15.
        {"", "", {{"P2PState", Stage(kStageSeedFile)}}, "b.bin"},
        {"", "", {{"P2PState", Stage(kStageDownloading)}}, "b.bin"},
        {"", "", {{"P2PState", Stage(kStageComplete)}}, "b.bin"},
        {"", "", {{"P2PState", Stage(kStageComplete)}}, "b.bin"},
    });
    EXPECT_TRUE(queue.Urls().empty());

    // Queuing more does not lower the stage, and the new file is handed over at once.
    Enqueue("http://mirror/package/c.bin");
    RunSteps({{"", "", {{"P2PState", Stage(kStageComplete)}, {"Status", ""}}, "c.bin"}});
}

// Three files in flight: the figures are the finished files plus every file's completed part, the speed their
// sum; completions in any order move bytes from one to the other without a step back; one paused file makes the
// download paused, one failed file makes it an error; the stage steps only once all are complete.
TEST_F(StatusRecordTest, SeveralFilesInFlightAddUpAndCompleteInAnyOrder) {
    queue.SetLimit(3);
    map["TotalByte"] = "1000";
    for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
        Enqueue(std::string("http://mirror/package/") + name);
    }
    for (const FileInFlight& file : queue.State().inFlight) {
        queue.NoteAddedGid(file.handOver, "g" + file.fileName.substr(0, 1));
    }
    ASSERT_EQ(queue.State().inFlight.size(), 3U);
    Answer(StatusReply("ga", "/dl/a.bin", "active", 100, 2000));
    Answer(StatusReply("gb", "/dl/b.bin", "active", 200, 3000));
    Refresh();
    EXPECT_EQ(Value("Percentage"), "30");
    EXPECT_EQ(Value("DownloadBandWidth"), "5");
    EXPECT_EQ(Value("FileName"), "c.bin");
    EXPECT_EQ(Value("Status"), "active");

    // c completes first (250 bytes), then b: d is handed over; the figures never drop.
    Answer(StatusReply("gc", "/dl/c.bin", "complete", 250, 0));
    Refresh();
    EXPECT_EQ(Value("Percentage"), "55");
    EXPECT_EQ(Value("FileName"), "d.bin");
    queue.NoteAddedGid(queue.State().handOver, "gd");
    Answer(StatusReply("gb", "/dl/b.bin", "paused", 250, 0));
    Refresh();
    EXPECT_EQ(Value("Status"), "paused");
    EXPECT_EQ(Value("Percentage"), "60");
    Answer(StatusReply("gb", "/dl/b.bin", "complete", 250, 0));
    Answer(StatusReply("gd", "/dl/d.bin", "active", 10, 0));
    Refresh();
    EXPECT_EQ(Value("Percentage"), "61");
    EXPECT_EQ(Value("IncompleteByte"), "390");
    EXPECT_EQ(Value("Status"), "active");

    Answer(StatusReply("gd", "/dl/d.bin", "error", 10, 0, "32"));
    Refresh();
    EXPECT_EQ(Value("Status"), "error");
    EXPECT_EQ(Value("Percentage"), "61");
    Answer(StatusReply("ga", "/dl/a.bin", "complete", 250, 0));
    ASSERT_TRUE(queue.Retry("d.bin"));
    queue.NoteAddedGid(queue.State().handOver, "gd2");
    Answer(StatusReply("gd2", "/dl/d.bin", "complete", 250, 0));
    for (const int stage : {kStagePackageList, kStageSeedFile, kStageDownloading}) {
        Refresh();
        EXPECT_EQ(Value("P2PState"), Stage(stage));
        EXPECT_EQ(Value("Status"), "complete");
        EXPECT_EQ(Value("Percentage"), "100");
    }
}

TEST_F(StatusRecordTest, AnEngineErrorCodeReportsErrorAndFreezesEverythingElse) {
    map["TotalByte"] = "100";
    Enqueue("http://mirror/a.bin");
    Enqueue("http://mirror/b.bin");
    RunSteps({
        {"", "", {}, "a.bin"},
        {"ga", StatusReply("ga", "/dl/a.bin", "active", 10, 0, ""), {{"Percentage", "10"}}, "a.bin"},
        // Even a "complete" status does not advance the queue while an error code is set.
        {"",
         StatusReply("ga", "/dl/a.bin", "complete", 100, 0, "3"),
         {{"Status", "error"}, {"Percentage", "10"}, {"P2PState", Stage(kStagePackageList)}},
         "a.bin"},
        {"",
         StatusReply("ga", "/dl/a.bin", "active", 30, 0, "0"),
         {{"Status", "active"}, {"Percentage", "30"}},
         "a.bin"},
    });
    morvel::EngineStatus status;
    Answer(StatusReply("ga", "/dl/a.bin", "error", 30, 0, "22"));
    Refresh();
    morvel::ParseStatusMap(map, status);
    EXPECT_EQ(status.Status, "error");
    EXPECT_EQ(status.Percentage, 30.0F);
    EXPECT_EQ(status.FileName, "a.bin");
}

TEST(StatusMap, ParseStatusMapReadsLeadingNumbersAndIgnoresTheColonFileName) {
    morvel::StatusMapType map{{"FileName", "first.bin"},
                              {"Percentage", " 42.9xyz"},
                              {"P2PState", "14"},
                              {"DownloadBandWidth", "abc"},
                              {"TotalByte", "18446744073709551615"},
                              {"IncompleteByte", "-5"}, // a total set too small
                              {"Status", "active"},
                              {"UploadBandWidth", "9"}}; // a key nothing writes is not read
    morvel::EngineStatus record;
    morvel::ParseStatusMap(map, record);
    EXPECT_EQ(record.FileName, "first.bin");
    EXPECT_FLOAT_EQ(record.Percentage, 42.9F);
    EXPECT_EQ(record.P2PState, 14);
    EXPECT_EQ(record.DownloadBandWidth, 0.0F);
    EXPECT_EQ(record.TotalByte, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(record.IncompleteByte, 0U);
    EXPECT_EQ(record.Status, "active");
    EXPECT_EQ(record.UploadBandWidth, 0.0F);

    map["FileName"] = ":";
    map["DownloadBandWidth"] = "7";
    map["Percentage"] = "n/a";
    morvel::ParseStatusMap(map, record);
    EXPECT_EQ(record.FileName, "first.bin");
    EXPECT_EQ(record.DownloadBandWidth, 7.0F);
    EXPECT_FLOAT_EQ(record.Percentage, 42.9F);
}

// Status replies found by fuzz_status_record that once broke the status refresh: one file handed over with
// `totalByte` as the announced total, `statusReply` the answer to the first status request, and the record of
// the refreshes that read it.
morvel::EngineStatus RunOneFile(const std::string& totalByte, const std::string& statusReply) {
    morvel::DownloadQueue queue;
    queue.Enqueue({"http://mirror/pkg1.bin", "pkg1.bin", {}});
    queue.NoteAddedGid(queue.State().handOver, "add4ae4397a70a84");
    queue.OnStatus(morvel::ReadStatusAnswer(statusReply), statusReply, 1);
    morvel::EngineSnapshot snapshot;
    snapshot.queue = queue.State();
    morvel::StatusMapType map{{"TotalByte", totalByte}};
    morvel::EngineStatus status;
    for (int i = 0; i < 2; ++i) {
        morvel::RefreshStatusMap(snapshot, false, morvel::kStageTable, map);
        morvel::ParseStatusMap(map, status);
    }
    return status;
}

// A completed length near 2^64 against a total of 1 byte made the percentage a double far beyond the range of
// the integer it was truncated into (undefined behaviour; on x86 the record showed a huge negative percentage).
// A package list announcing a total far below the real files (1 byte against 1 GiB done) gave about 1e11.
TEST(StatusRecordRegression, PercentageStaysInRangeWhateverTheReplySays) {
    const std::string replies[] = {
        R"({"id":"nnnd","jsonrpc":"2.0","result":{"completedLength":"18446744073709551615",)"
        R"("downloadSpeed":"99999999999999999999999","files":[{"path":"\/tmp\/morvel\/pkg1.bin"}],)"
        R"("gid":"add4ae4397a70a84","status":"active","totalLength":"3000000"}})",
        R"({"id":"nnnd","jsonrpc":"2.0","result":{"completedLength":"1073741824",)"
        R"("downloadSpeed":"863014","files":[{"path":"\/tmp\/morvel\/pkg1.bin"}],)"
        R"("gid":"add4ae4397a70a84","status":"active","totalLength":"3000000"}})",
    };
    for (const std::string& reply : replies) {
        const morvel::EngineStatus status = RunOneFile("1", reply);
        EXPECT_EQ(status.FileName, "pkg1.bin");
        EXPECT_TRUE(std::isfinite(status.Percentage));
        EXPECT_GE(status.Percentage, 0.0F);
        EXPECT_LE(status.Percentage, 100.0F);
    }
}
