// The picture progress bar's fill width for a position within its range.
#include "ui/common/progress_fill.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ProgressFill, CoversTheTruncatedFractionOfThePicture) {
    const struct {
        int width;
        int lower;
        int upper;
        int position;
        int filled;
    } cases[] = {
        {369, 0, 100, 30, 110},     // 110.7
        {369, 0, 10000, 5000, 184}, // 184.5
        {369, 0, 10000, 0, 0},
        {369, 0, 10000, 1, 0},
        {369, 0, 10000, 28, 1},
        {369, 0, 10000, 9999, 368},
        {369, 0, 10000, 10000, 369},
        {369, 100, 200, 150, 184},   // from the lower end of the range
        {369, 0, 10000, 20000, 369}, // past the end: the whole picture, no more
        {369, 0, 10000, -5, 0},
        {369, 5, 5, 5, 0},      // empty range
        {369, 10, 0, 5, 0},     // inverted range
        {0, 0, 10000, 5000, 0}, // no picture
        {369, INT_MIN, INT_MAX, INT_MAX, 369},
        {369, INT_MIN, INT_MAX, INT_MIN, 0},
        {369, 0, INT_MAX, INT_MAX / 2, 184},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(morvel::ui::ProgressFillWidth(c.width, c.lower, c.upper, c.position), c.filled)
            << c.width << " " << c.lower << ".." << c.upper << " at " << c.position;
    }
}

} // namespace
