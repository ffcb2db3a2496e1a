// Tables for the speed window, remaining time, speed line, progress step and slow-download count.
#include "controller/progress_line.h"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(SpeedWindow, RampsUpOverFiveSamplesThenSlides) {
    SpeedWindow window;
    window.Add(800.0F);
    EXPECT_FLOAT_EQ(window.MeanSpeed(), 160.0F);
    for (int i = 0; i < 4; ++i) {
        window.Add(2048.0F);
    }
    EXPECT_FLOAT_EQ(window.MeanSpeed(), (800.0F + 4 * 2048.0F) / 5.0F);
    window.Add(2048.0F); // overwrites the 800 sample
    EXPECT_FLOAT_EQ(window.MeanSpeed(), 2048.0F);
}

TEST(RemainingText, FormatsOrGivesUp) {
    const std::tuple<float, std::uint64_t, std::string> cases[] = {
        {0.0F, 1000, "不确定"},
        {0.09F, 1000, "不确定"},
        {0.1F, 1000, "00:00:10"}, // 0.1F widens to just above 0.1
        {50.0F, 9000000, "00:03:00"},
        {1.0F, 3723000, "01:02:03"},
        {5.0F, 1800000000ULL, "不确定"}, // exactly 100 hours
        {5.0F, 1799995000ULL, "99:59:59"},
        {0.2F, ~0ULL, "不确定"}, // far beyond 32 bits of seconds
        {1000.0F, 0, "00:00:00"},
    };
    for (const auto& [speed, left, text] : cases) {
        EXPECT_EQ(RemainingText(speed, left), text) << speed << " " << left;
    }
}

TEST(SpeedLine, SwitchesToMegabytesAbove1024) {
    constexpr std::uint64_t GiB = 1073741824ULL;
    EXPECT_EQ(SpeedLine(160.0F, 10 * GiB, 10 * GiB - 5 * 1048576, "00:03:00"),
              "160KB/S 5MB/10.0GB    剩余时间：00:03:00");
    EXPECT_EQ(SpeedLine(1024.0F, GiB, 0, "不确定"), "1024KB/S 1024MB/1.0GB    剩余时间：不确定");
    EXPECT_EQ(SpeedLine(2048.0F, 3 * GiB / 2, GiB, "00:00:01"), "2.0MB/S 512MB/1.5GB    剩余时间：00:00:01");
    // An engine count above the announced total shows nothing downloaded rather than a wrapped number.
    EXPECT_EQ(SpeedLine(0.0F, 100, 200, "不确定"), "0KB/S 0MB/0.0GB    剩余时间：不确定");
}

TEST(ProgressStep, ReportsAtFivePercentSteps) {
    const std::tuple<float, int, int> cases[] = {
        {0.0F, 0, 0},   {3.9F, 0, 390},    {4.0F, 1, 400},    {8.99F, 1, 899},
        {9.0F, 2, 900}, {50.5F, 10, 5050}, {99.0F, 20, 9900}, {100.0F, 20, 10000},
    };
    for (const auto& [percent, step, bar] : cases) {
        EXPECT_EQ(ProgressStepFor(percent), step) << percent;
        EXPECT_EQ(BarPosition(percent), bar) << percent;
    }
}

TEST(SlowDownloadCounter, PromptsOnceAfter360SlowTicks) {
    SlowDownloadCounter counter;
    for (int i = 0; i < 360; ++i) {
        ASSERT_FALSE(counter.Check(9.9F)) << i;
    }
    EXPECT_FALSE(counter.Check(10.0F)); // a fast tick restarts the count
    for (int i = 0; i < 360; ++i) {
        ASSERT_FALSE(counter.Check(0.0F)) << i;
    }
    EXPECT_TRUE(counter.Check(0.0F));
    for (int i = 0; i < 1000; ++i) {
        ASSERT_FALSE(counter.Check(0.0F));
    }
}

// Found by fuzz_status_record: about 1e11 percent once reached the bar and the progress step (1 GiB done of an
// announced total of 1 byte); truncating that into an int is undefined behaviour.
TEST(ProgressLineRegression, HugePercentageStaysInTheBarRange) {
    for (const float percentage : {1.07374e11F, 1.84467e21F}) {
        const int position = BarPosition(percentage);
        EXPECT_GE(position, 0) << percentage;
        EXPECT_LE(position, 10000) << percentage;
        EXPECT_GE(ProgressStepFor(percentage), 0) << percentage;
        EXPECT_LE(ProgressStepFor(percentage), 20) << percentage;
    }
}

} // namespace
} // namespace morvel
