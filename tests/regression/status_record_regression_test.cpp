// Status replies found by fuzz_status_record that once broke the status refresh.
#include "engine/engine_rpc.h"
#include "engine/status_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class StatusRecordRegression : public ::testing::Test {
protected:
    void SetUp() override {
        morvel::ResetDownloadQueue();
        morvel::ResetEngineStatus();
        morvel::ClearReplyBuffers();
    }

    // Hands one URL to the engine with `totalByte` as the announced total, then lets `statusReply` arrive as the
    // answer to the first status request, and returns the record two refreshes later.
    static morvel::EngineStatus RunOneFile(const std::string& totalByte, const std::string& statusReply) {
        morvel::EnqueueUrl("http://127.0.0.1:18765/pkg1.bin");
        morvel::SetStatusValue("TotalByte", totalByte);
        morvel::EngineStatus status;
        morvel::GetEngineStatus(status); // hands the URL to the engine
        morvel::SortReply(R"({"id":"nnnd","jsonrpc":"2.0","result":"add4ae4397a70a84"})");
        morvel::GetEngineStatus(status); // sends the first status request
        morvel::SortReply(statusReply);
        morvel::GetEngineStatus(status);
        morvel::GetEngineStatus(status);
        return status;
    }
};

} // namespace

// A completed length near 2^64 against a total of 1 byte made the percentage a double far beyond the range of
// the integer it was truncated into (undefined behaviour; on x86 the record showed a huge negative percentage).
TEST_F(StatusRecordRegression, HugeCompletedLengthKeepsPercentageInRange) {
    const morvel::EngineStatus status =
        RunOneFile("1", R"({"id":"nnnd","jsonrpc":"2.0","result":{"completedLength":"18446744073709551615",)"
                        R"("downloadSpeed":"99999999999999999999999","files":[{"path":"\/tmp\/morvel\/pkg1.bin"}],)"
                        R"("gid":"add4ae4397a70a84","status":"active","totalLength":"3000000"}})");
    EXPECT_EQ(status.FileName, "pkg1.bin");
    EXPECT_TRUE(std::isfinite(status.Percentage));
    EXPECT_GE(status.Percentage, 0.0F);
    EXPECT_LE(status.Percentage, 100.0F);
}

// A package list announcing a total far below the real files (here 1 byte against 1 GiB done) gave a
// percentage of about 1e11, which the progress step and bar position then truncated into an int (undefined
// behaviour in ProgressStepFor, BarPosition and the progress report).
TEST_F(StatusRecordRegression, TotalBelowTheFilesKeepsPercentageInRange) {
    const morvel::EngineStatus status =
        RunOneFile("1", R"({"id":"nnnd","jsonrpc":"2.0","result":{"completedLength":"1073741824",)"
                        R"("downloadSpeed":"863014","files":[{"path":"\/tmp\/morvel\/pkg1.bin"}],)"
                        R"("gid":"add4ae4397a70a84","status":"active","totalLength":"3000000"}})");
    EXPECT_EQ(status.FileName, "pkg1.bin");
    EXPECT_GE(status.Percentage, 0.0F);
    EXPECT_LE(status.Percentage, 100.0F);
}
