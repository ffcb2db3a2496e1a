// The window's DPI arithmetic: the sizes must be the ones the art was drawn at, or the controls (sized to their
// pictures) and the skin's crops under them drift apart.
#include "ui/common/dpi_scale.h"

#include <gtest/gtest.h>

#include <string>

namespace morvel::ui {
namespace {

TEST(DpiScale, SkinPixelsScaleAndRoundAsTheArtWasDrawn) {
    struct Case {
        int value;
        int dpi;
        int expected;
    };
    const Case cases[] = {
        {860, 96, 860},        {860, 144, 1290}, {494, 144, 741}, {860, 192, 1720}, {494, 192, 988},
        {41, 144, 62}, // 61.5: halves round up, as the art generator's rounding does
        {35, 144, 53},         {31, 120, 39},    {0, 144, 0},     {-3, 144, -5},    {16, 0, 16}, // unknown DPI: 96
        {100000, 288, 300000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi;
    }
    const ScaledRect start = ScaleRectForDpi(717, 406, 114, 41, 144);
    EXPECT_EQ(start.x, 1076);
    EXPECT_EQ(start.y, 609);
    EXPECT_EQ(start.width, 171);
    EXPECT_EQ(start.height, 62);
}

TEST(DpiScale, ArtIsNeverBlownUpFromASmallerDrawnScale) {
    struct Case {
        int dpi;
        int artDpi;
        const char* suffix;
    };
    const Case cases[] = {
        {0, 96, ""},         {72, 96, ""},      {96, 96, ""},      {97, 144, "@1.5x"}, {120, 144, "@1.5x"},
        {144, 144, "@1.5x"}, {168, 192, "@2x"}, {192, 192, "@2x"}, {288, 192, "@2x"}, // beyond the largest drawn scale
    };
    for (const Case& c : cases) {
        const ArtScale scale = ArtScaleForDpi(c.dpi);
        EXPECT_EQ(scale.dpi, c.artDpi) << c.dpi;
        EXPECT_EQ(std::string(scale.suffix), c.suffix) << c.dpi;
    }
}

TEST(DpiScale, FontHeightsFollowTheDpi) {
    EXPECT_EQ(FontPixelsForDpi(9, 96), 12);
    EXPECT_EQ(FontPixelsForDpi(9, 144), 18);
    EXPECT_EQ(FontPixelsForDpi(9, 120), 15);
    EXPECT_EQ(FontPixelsForDpi(9, 0), 12);
}

} // namespace
} // namespace morvel::ui
