// The status record and the request texts, with no engine: replies are fed through SortReply as the receive
// thread would, and RefreshStatus is stepped by hand.
#include "app/shared_secret.h"
#include "engine/engine_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using morvel::Json;

namespace {

std::string ResultReply(const std::string& gid) {
    return R"({"id":"nnnd","jsonrpc":"2.0","result":")" + gid + R"("})";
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

class StatusRecordTest : public ::testing::Test {
protected:
    std::string Value(const std::string& key) {
        const auto& map = session.StatusMap();
        const auto it = map.find(key);
        return it == map.end() ? "<none>" : it->second;
    }

    struct Step;
    void RunSteps(const std::vector<Step>& steps);

    morvel::EngineSession session;
};

// One refresh: the replies that arrived since the previous one, then the expected entries afterwards.
struct StatusRecordTest::Step {
    std::string result;                                   // a reply to addUri, or empty
    std::string status;                                   // a reply to tellStatus, or empty
    std::vector<std::pair<std::string, std::string>> map; // entries expected after the refresh
    std::string currentFileName;
};

void StatusRecordTest::RunSteps(const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (!step.result.empty()) {
            session.SortReply(step.result);
        }
        if (!step.status.empty()) {
            session.SortReply(step.status);
        }
        session.RefreshStatus();
        for (const auto& [key, value] : step.map) {
            EXPECT_EQ(Value(key), value) << "refresh " << i + 1 << ", key " << key;
        }
        EXPECT_EQ(session.QueueState().currentFileName, step.currentFileName) << "refresh " << i + 1;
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

TEST_F(StatusRecordTest, RepliesAreSortedByPlainSubstrings) {
    struct Case {
        std::string message;
        std::string status;
        std::string result;
    };
    const std::string gid = ResultReply("2089b05ecca3d829");
    const std::string status = StatusReply("g", "/d/a", "active", 1, 1);
    const Case cases[] = {
        {R"({"id": "nnnd", "jsonrpc": "2.0", "result": "OK"})", "", ""},
        {gid, "", gid},
        {status, status, gid},
        {R"({"jsonrpc":"2.0","method":"aria2.onDownloadStart","params":[{"gid":"2089b05ecca3d829"}]})", status, gid},
        {R"({"id":"nnnd","jsonrpc":"2.0","error":{"code":1,"message":"Unauthorized"}})", status, gid},
        {R"({"result":"OK","status":"x"})", R"({"result":"OK","status":"x"})", gid}, // "status" wins over "OK"
    };
    for (const auto& c : cases) {
        session.SortReply(c.message);
        EXPECT_EQ(session.CopyStatusReplyBuffer(), c.status) << c.message;
        EXPECT_EQ(session.CopyResultReplyBuffer(), c.result) << c.message;
    }
}

TEST_F(StatusRecordTest, RequestTextsCarryTheTokenFirstAndTheFixedMembers) {
    EXPECT_EQ(morvel::BuildRequest("aria2.pauseAll", Json::array(), "QMRTZ"),
              R"({"id":"nnnd","jsonrpc":"2.0","method":"aria2.pauseAll","params":["token:QMRTZ"]})");
    const Json option = Json::parse(morvel::BuildRequest(
        "aria2.changeGlobalOption", Json::array({Json{{"max-overall-download-limit", "0"}}}), "QMRTZ"));
    EXPECT_EQ(option["params"], Json::parse(R"(["token:QMRTZ", {"max-overall-download-limit": "0"}])"));
    EXPECT_EQ(Json::parse(morvel::BuildRequest("aria2.addUri", Json::array({Json::array({"http://h/a b"})}),
                                               "S3cret"))["params"],
              Json::parse(R"(["token:S3cret", ["http://h/a b"]])"));
    // Bytes that are not UTF-8 must not throw.
    EXPECT_NE(morvel::BuildRequest("aria2.addUri", Json::array({Json::array({"http://h/\xff\xfe"})}), "S"), "");
    // A secret that would break the configuration line is refused and the old one stays.
    EXPECT_TRUE(session.SetSecret("S3cret"));
    for (const char* bad : {"", "a b", "new\nline", "\x7f"}) {
        EXPECT_FALSE(session.SetSecret(bad)) << bad;
    }
    EXPECT_EQ(session.Secret(), "S3cret");
}

TEST_F(StatusRecordTest, RequestsWithoutAConnectionDoNothing) {
    EXPECT_FALSE(session.IsEngineConnected());
    session.AddUri("http://127.0.0.1:1/x");
    EXPECT_TRUE(session.PauseAll());
    EXPECT_TRUE(session.UnpauseAll());
    EXPECT_TRUE(session.ChangeGlobalOption("max-overall-download-limit", "0"));
    EXPECT_EQ(session.TellStatus(""), Json(""));
    EXPECT_TRUE(session.TellStatus("abc").is_null()); // nothing received yet
    session.DisconnectEngine();
}

TEST_F(StatusRecordTest, FilesFollowOneAnotherWithFiguresOneRefreshLate) {
    session.SetStatusValue("TotalByte", "200");
    session.EnqueueUrl("http://mirror/package/a.bin");
    session.EnqueueUrl("http://mirror/package/b.bin");
    RunSteps({
        // No replies yet: nothing matches, the first URL goes to the engine.
        {"", "", {{"Status", ""}, {"P2PState", "5"}, {"Percentage", "<none>"}}, "a.bin"},
        // 999 B/s truncates to 0 kB/s.
        {ResultReply("ga"),
         StatusReply("ga", "/dl/a.bin", "active", 20, 999),
         {{"DownloadBandWidth", "0"},
          {"IncompleteByte", "180"},
          {"Percentage", "10"},
          {"FileName", "a.bin"},
          {"Status", "active"},
          {"P2PState", "5"}},
         "a.bin"},
        // Complete: the next URL is handed over.
        {"",
         StatusReply("ga", "/dl/a.bin", "complete", 50, 1500),
         {{"DownloadBandWidth", "1"}, {"IncompleteByte", "150"}, {"Percentage", "25"}, {"Status", "complete"}},
         "b.bin"},
        // The newest reply still names the old file: no match, the figures stay.
        {"", "", {{"Status", ""}, {"Percentage", "25"}, {"FileName", "a.bin"}, {"P2PState", "5"}}, "b.bin"},
        // (50 + 49) / 200 = 49.5 % truncates to 49.
        {ResultReply("gb"),
         StatusReply("gb", "/dl/b.bin", "active", 49, 0),
         {{"Percentage", "49"}, {"IncompleteByte", "101"}, {"FileName", "b.bin"}, {"Status", "active"}},
         "b.bin"},
        {"",
         StatusReply("gb", "/dl/b.bin", "complete", 150, 0),
         {{"Percentage", "100"}, {"IncompleteByte", "0"}, {"P2PState", "5"}},
         "b.bin"},
        // Drained: the stage moves one refresh later, then once per refresh, and stays at 15.
        {"", "", {{"P2PState", "8"}}, "b.bin"},
        {"", "", {{"P2PState", "14"}}, "b.bin"},
        {"", "", {{"P2PState", "15"}}, "b.bin"},
        {"", "", {{"P2PState", "15"}}, "b.bin"},
    });
    EXPECT_TRUE(session.UrlQueue().empty());

    // Queuing more does not lower the stage, and the new file is handed over at once.
    session.EnqueueUrl("http://mirror/package/c.bin");
    RunSteps({{"", "", {{"P2PState", "15"}, {"Status", ""}}, "c.bin"}});
}

TEST_F(StatusRecordTest, AnEngineErrorCodeReportsErrorAndFreezesEverythingElse) {
    session.SetStatusValue("TotalByte", "100");
    session.EnqueueUrl("http://mirror/a.bin");
    session.EnqueueUrl("http://mirror/b.bin");
    RunSteps({
        {"", "", {}, "a.bin"},
        {ResultReply("ga"), StatusReply("ga", "/dl/a.bin", "active", 10, 0, ""), {{"Percentage", "10"}}, "a.bin"},
        // Even a "complete" status does not advance the queue while an error code is set.
        {"",
         StatusReply("ga", "/dl/a.bin", "complete", 100, 0, "3"),
         {{"Status", "error"}, {"Percentage", "10"}, {"P2PState", "5"}},
         "a.bin"},
        {"",
         StatusReply("ga", "/dl/a.bin", "active", 30, 0, "0"),
         {{"Status", "active"}, {"Percentage", "30"}},
         "a.bin"},
    });
    morvel::EngineStatus status;
    session.SortReply(StatusReply("ga", "/dl/a.bin", "error", 30, 0, "22"));
    session.GetEngineStatus(status);
    EXPECT_EQ(status.Status, "error");
    EXPECT_EQ(status.Percentage, 30.0F);
    EXPECT_EQ(status.FileName, "a.bin");
}

TEST_F(StatusRecordTest, ParseStatusMapReadsLeadingNumbersAndIgnoresTheColonFileName) {
    session.SetStatusValue("FileName", "first.bin");
    session.SetStatusValue("Percentage", " 42.9xyz");
    session.SetStatusValue("P2PState", "14");
    session.SetStatusValue("DownloadBandWidth", "abc");
    session.SetStatusValue("TotalByte", "18446744073709551615");
    session.SetStatusValue("IncompleteByte", "-5"); // a total set too small
    session.SetStatusValue("Status", "active");
    session.ParseStatusMap();
    auto record = session.CurrentEngineStatus();
    EXPECT_EQ(record.FileName, "first.bin");
    EXPECT_FLOAT_EQ(record.Percentage, 42.9F);
    EXPECT_EQ(record.P2PState, 14);
    EXPECT_EQ(record.DownloadBandWidth, 0.0F);
    EXPECT_EQ(record.TotalByte, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(record.IncompleteByte, 0U);
    EXPECT_EQ(record.Status, "active");

    session.SetStatusValue("FileName", ":");
    session.SetStatusValue("DownloadBandWidth", "7");
    session.SetStatusValue("Percentage", "n/a");
    session.ParseStatusMap();
    record = session.CurrentEngineStatus();
    EXPECT_EQ(record.FileName, "first.bin");
    EXPECT_EQ(record.DownloadBandWidth, 7.0F);
    EXPECT_FLOAT_EQ(record.Percentage, 42.9F);
    EXPECT_EQ(record.UploadBandWidth, 0.0F); // never written

    session.ResetEngineStatus();
    record = session.CurrentEngineStatus();
    EXPECT_EQ(record.FileName, "");
    EXPECT_EQ(record.P2PState, 0);
}

// Status replies found by fuzz_status_record that once broke the status refresh: one URL handed to a fresh
// session with `totalByte` as the announced total, `statusReply` arriving as the answer to the first status
// request, and the record two refreshes later.
morvel::EngineStatus RunOneFile(const std::string& totalByte, const std::string& statusReply) {
    morvel::EngineSession session;
    session.EnqueueUrl("http://127.0.0.1:18765/pkg1.bin");
    session.SetStatusValue("TotalByte", totalByte);
    morvel::EngineStatus status;
    session.GetEngineStatus(status); // hands the URL to the engine
    session.SortReply(R"({"id":"nnnd","jsonrpc":"2.0","result":"add4ae4397a70a84"})");
    session.GetEngineStatus(status); // sends the first status request
    session.SortReply(statusReply);
    session.GetEngineStatus(status);
    session.GetEngineStatus(status);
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
