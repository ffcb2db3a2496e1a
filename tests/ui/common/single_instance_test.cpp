// The single-instance start with real markers: a second interactive copy gives way (traced and logged), an
// autorun copy always starts and holds nothing, and a marker that cannot be made does not stop the start.
#include "ui/common/single_instance.h"

#include "log/diagnostic_log.h"
#include "platform/instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

using morvel::DiagnosticLog;
using morvel::platform::InstanceMarker;
using morvel::ui::ClaimSingleInstance;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("morvel_single_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        // The markers land in the test's own folder.
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
    const std::string name_ = "morvel_single_test_" + std::to_string(::getpid());
};

TEST_F(SingleInstanceTest, ASecondInteractiveCopyGivesWayUntilTheFirstHasGone) {
    DiagnosticLog log(folder_.string());
    InstanceMarker first;
    ASSERT_TRUE(ClaimSingleInstance(first, name_.c_str(), false, &log));
    EXPECT_TRUE(first.Held());

    ::setenv("MORVEL_TRACE_STATUS", "1", 1);
    InstanceMarker second;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ClaimSingleInstance(second, name_.c_str(), false, &log));
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(trace, "box: 提示|Morvel下载器已经在运行了\n");
    EXPECT_NE(ReadAll(log.FilePath()).find("program start refused: another copy is running"), std::string::npos);

    // An autorun copy starts beside it and takes nothing.
    InstanceMarker autorun;
    EXPECT_TRUE(ClaimSingleInstance(autorun, name_.c_str(), true, &log));
    EXPECT_FALSE(autorun.Held());

    first.Release();
    EXPECT_TRUE(ClaimSingleInstance(second, name_.c_str(), false, nullptr));
    EXPECT_TRUE(second.Held());
}

TEST_F(SingleInstanceTest, AMarkerThatCannotBeMadeDoesNotStopTheStart) {
    InstanceMarker marker;
    EXPECT_TRUE(ClaimSingleInstance(marker, "no/such/folder/marker", false, nullptr));
    EXPECT_FALSE(marker.Held());
}

} // namespace
