// Progress figures for out-of-range percentages that fuzz_status_record passed on from the status record.
#include "controller/progress_line.h"

#include <gtest/gtest.h>

// About 1e11 percent once reached the bar and the progress step (1 GiB done of an announced total of 1 byte);
// truncating that into an int is undefined behaviour.
TEST(ProgressLineRegression, HugePercentageStaysInTheBarRange) {
    for (const float percentage : {1.07374e11F, 1.84467e21F}) {
        const int position = morvel::BarPosition(percentage);
        EXPECT_GE(position, 0) << percentage;
        EXPECT_LE(position, 10000) << percentage;
        EXPECT_GE(morvel::ProgressStepFor(percentage), 0) << percentage;
        EXPECT_LE(morvel::ProgressStepFor(percentage), 20) << percentage;
    }
}
