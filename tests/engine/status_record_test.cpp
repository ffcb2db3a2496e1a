// The status record and the request texts, with no engine: replies are fed through SortReply as the receive
// thread would, and RefreshStatus is stepped by hand.
#include "app/shared_secret.h"
#include "engine/engine_rpc.h"
#include "engine/status_record.h"

#include <gtest/gtest.h>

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

std::string Value(const std::string& key) {
    const auto& map = morvel::StatusMap();
    const auto it = map.find(key);
    return it == map.end() ? "<none>" : it->second;
}

class StatusRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        morvel::ResetDownloadQueue();
        morvel::ResetEngineStatus();
        morvel::ClearReplyBuffers();
    }
};

// One refresh: the replies that arrived since the previous one, then the expected entries afterwards.
struct Step {
    std::string result;                                   // a reply to addUri, or empty
    std::string status;                                   // a reply to tellStatus, or empty
    std::vector<std::pair<std::string, std::string>> map; // entries expected after the refresh
    std::string currentFileName;
};

void RunSteps(const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (!step.result.empty()) {
            morvel::SortReply(step.result);
        }
        if (!step.status.empty()) {
            morvel::SortReply(step.status);
        }
        morvel::RefreshStatus();
        for (const auto& [key, value] : step.map) {
            EXPECT_EQ(Value(key), value) << "refresh " << i + 1 << ", key " << key;
        }
        EXPECT_EQ(morvel::QueueState().currentFileName, step.currentFileName) << "refresh " << i + 1;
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
        morvel::SortReply(c.message);
        EXPECT_EQ(morvel::CopyStatusReplyBuffer(), c.status) << c.message;
        EXPECT_EQ(morvel::CopyResultReplyBuffer(), c.result) << c.message;
    }
}

TEST_F(StatusRecordTest, RequestTextsCarryTheTokenFirstAndTheFixedMembers) {
    EXPECT_EQ(morvel::BuildRequest("aria2.pauseAll", Json::array()),
              R"({"id":"nnnd","jsonrpc":"2.0","method":"aria2.pauseAll","params":["token:QMRTZ"]})");
    const Json option = Json::parse(
        morvel::BuildRequest("aria2.changeGlobalOption", Json::array({Json{{"max-overall-download-limit", "0"}}})));
    EXPECT_EQ(option["params"], Json::parse(R"(["token:QMRTZ", {"max-overall-download-limit": "0"}])"));
    ASSERT_TRUE(morvel::SetSharedSecret("S3cret"));
    EXPECT_EQ(Json::parse(morvel::BuildRequest("aria2.addUri", Json::array({Json::array({"http://h/a b"})})))["params"],
              Json::parse(R"(["token:S3cret", ["http://h/a b"]])"));
    ASSERT_TRUE(morvel::SetSharedSecret(morvel::kShippedSharedSecret));
    // Bytes that are not UTF-8 must not throw.
    EXPECT_NE(morvel::BuildRequest("aria2.addUri", Json::array({Json::array({"http://h/\xff\xfe"})})), "");
}

TEST_F(StatusRecordTest, RequestsWithoutAConnectionDoNothing) {
    EXPECT_FALSE(morvel::IsEngineConnected());
    morvel::AddUri("http://127.0.0.1:1/x");
    EXPECT_TRUE(morvel::PauseAll());
    EXPECT_TRUE(morvel::UnpauseAll());
    EXPECT_TRUE(morvel::ChangeGlobalOption("max-overall-download-limit", "0"));
    EXPECT_EQ(morvel::TellStatus(""), Json(""));
    EXPECT_TRUE(morvel::TellStatus("abc").is_null()); // nothing received yet
    morvel::DisconnectEngine();
}

TEST_F(StatusRecordTest, FilesFollowOneAnotherWithFiguresOneRefreshLate) {
    morvel::SetStatusValue("TotalByte", "200");
    morvel::EnqueueUrl("http://mirror/package/a.bin");
    morvel::EnqueueUrl("http://mirror/package/b.bin");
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
    EXPECT_TRUE(morvel::UrlQueue().empty());

    // Queuing more does not lower the stage, and the new file is handed over at once.
    morvel::EnqueueUrl("http://mirror/package/c.bin");
    RunSteps({{"", "", {{"P2PState", "15"}, {"Status", ""}}, "c.bin"}});
}

TEST_F(StatusRecordTest, AnEngineErrorCodeReportsErrorAndFreezesEverythingElse) {
    morvel::SetStatusValue("TotalByte", "100");
    morvel::EnqueueUrl("http://mirror/a.bin");
    morvel::EnqueueUrl("http://mirror/b.bin");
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
    morvel::SortReply(StatusReply("ga", "/dl/a.bin", "error", 30, 0, "22"));
    morvel::GetEngineStatus(status);
    EXPECT_EQ(status.Status, "error");
    EXPECT_EQ(status.Percentage, 30.0F);
    EXPECT_EQ(status.FileName, "a.bin");
}

TEST_F(StatusRecordTest, ParseStatusMapReadsLeadingNumbersAndIgnoresTheColonFileName) {
    morvel::SetStatusValue("FileName", "first.bin");
    morvel::SetStatusValue("Percentage", " 42.9xyz");
    morvel::SetStatusValue("P2PState", "14");
    morvel::SetStatusValue("DownloadBandWidth", "abc");
    morvel::SetStatusValue("TotalByte", "18446744073709551615");
    morvel::SetStatusValue("IncompleteByte", "-5"); // a total set too small
    morvel::SetStatusValue("Status", "active");
    morvel::ParseStatusMap();
    auto record = morvel::CurrentEngineStatus();
    EXPECT_EQ(record.FileName, "first.bin");
    EXPECT_FLOAT_EQ(record.Percentage, 42.9F);
    EXPECT_EQ(record.P2PState, 14);
    EXPECT_EQ(record.DownloadBandWidth, 0.0F);
    EXPECT_EQ(record.TotalByte, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(record.IncompleteByte, 0U);
    EXPECT_EQ(record.Status, "active");

    morvel::SetStatusValue("FileName", ":");
    morvel::SetStatusValue("DownloadBandWidth", "7");
    morvel::SetStatusValue("Percentage", "n/a");
    morvel::ParseStatusMap();
    record = morvel::CurrentEngineStatus();
    EXPECT_EQ(record.FileName, "first.bin");
    EXPECT_EQ(record.DownloadBandWidth, 7.0F);
    EXPECT_FLOAT_EQ(record.Percentage, 42.9F);
    EXPECT_EQ(record.UploadBandWidth, 0.0F); // never written

    morvel::ResetEngineStatus();
    record = morvel::CurrentEngineStatus();
    EXPECT_EQ(record.FileName, "");
    EXPECT_EQ(record.P2PState, 0);
}
