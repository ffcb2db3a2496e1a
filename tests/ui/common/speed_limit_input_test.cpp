// The typing, spin and paste rules of the speed-limit boxes, as both dialogs apply them.
#include "ui/common/speed_limit_input.h"

#include <gtest/gtest.h>

#include <string>

using morvel::FitSpeedLimitText;
using morvel::IsSpeedLimitDigits;
using morvel::kMaxDownloadSpeedLimit;
using morvel::kMaxUploadSpeedLimit;
using morvel::StepSpeedLimit;

namespace {

struct FitCase {
    const char* text;
    int maximum;
    const char* shown;
    int stored;
    bool replaced;
};

const FitCase kFitCases[] = {
    {"50000", kMaxUploadSpeedLimit, "500", 500, true},
    {"4096", kMaxUploadSpeedLimit, "4096", 4096, false},
    {"4097", kMaxUploadSpeedLimit, "409", 409, true},
    {"200000", kMaxDownloadSpeedLimit, "20000", 20000, true},
    {"131072", kMaxDownloadSpeedLimit, "131072", 131072, false},
    {"131073", kMaxDownloadSpeedLimit, "13107", 13107, true},
    {"", kMaxUploadSpeedLimit, "", 1, false},
    {"0", kMaxUploadSpeedLimit, "0", 1, false},
    {"000", kMaxDownloadSpeedLimit, "000", 1, false},
    {"007", kMaxUploadSpeedLimit, "007", 7, false},
    {"1", kMaxUploadSpeedLimit, "1", 1, false},
    {"abc", kMaxDownloadSpeedLimit, "abc", 1, false},
    {"12a", kMaxDownloadSpeedLimit, "12a", 1, false},
    {"-5", kMaxDownloadSpeedLimit, "-5", 1, false},
    // Leading zeros go with the first cut, which prints the number afresh.
    {"0050000", kMaxUploadSpeedLimit, "500", 500, true},
    // Past 64 bits the text is cut until it reads as a number, then divided as usual.
    {"99999999999999999999999", kMaxDownloadSpeedLimit, "99999", 99999, true},
    {"18446744073709551615", kMaxUploadSpeedLimit, "1844", 1844, true},
};

TEST(SpeedLimitInputTest, TypingRuleDropsDigitsAboveTheMaximumAndStoresOneBelowTheMinimum) {
    for (const FitCase& c : kFitCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\", maximum " + std::to_string(c.maximum));
        const morvel::SpeedLimitInput input = FitSpeedLimitText(c.text, c.maximum);
        EXPECT_EQ(input.text, c.shown);
        EXPECT_EQ(input.value, c.stored);
        EXPECT_EQ(input.replaced, c.replaced);
        // The text shown always reads back as what was stored (or as nothing above 0).
        const morvel::SpeedLimitInput again = FitSpeedLimitText(input.text, c.maximum);
        EXPECT_FALSE(again.replaced);
        EXPECT_EQ(again.value, c.stored);
    }
}

TEST(SpeedLimitInputTest, TypingOneDigitAfterAnotherEndsLikeAPaste) {
    const struct {
        const char* keys;
        int maximum;
        const char* shown;
    } cases[] = {{"50000", kMaxUploadSpeedLimit, "500"},
                 {"200000", kMaxDownloadSpeedLimit, "20000"},
                 {"99999999", kMaxUploadSpeedLimit, "999"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string box;
        for (const char* key = c.keys; *key != '\0'; ++key) {
            box = FitSpeedLimitText(box + *key, c.maximum).text; // the caret stays at the end
        }
        EXPECT_EQ(box, c.shown);
    }
}

struct StepCase {
    const char* text;
    int delta;
    int maximum;
    int result;
};

const StepCase kStepCases[] = {
    {"4096", 1, kMaxUploadSpeedLimit, 1},
    {"1", -1, kMaxUploadSpeedLimit, kMaxUploadSpeedLimit},
    {"131072", 1, kMaxDownloadSpeedLimit, 1},
    {"1", -1, kMaxDownloadSpeedLimit, kMaxDownloadSpeedLimit},
    {"41", 1, kMaxDownloadSpeedLimit, 42},
    {"41", -1, kMaxDownloadSpeedLimit, 40},
    {"4090", 5, kMaxUploadSpeedLimit, 4095},
    {"4094", 5, kMaxUploadSpeedLimit, 1},
    {"3", -5, kMaxUploadSpeedLimit, kMaxUploadSpeedLimit},
    // The position is the text clamped into the range first.
    {"", 1, kMaxUploadSpeedLimit, 2},
    {"0", -1, kMaxUploadSpeedLimit, kMaxUploadSpeedLimit},
    {"abc", 1, kMaxDownloadSpeedLimit, 2},
    {"9999", -1, kMaxUploadSpeedLimit, 4095},
    {"99999999999999999999999", 1, kMaxDownloadSpeedLimit, 1},
};

TEST(SpeedLimitInputTest, SpinStepsWrapAtBothEnds) {
    for (const StepCase& c : kStepCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\", delta " + std::to_string(c.delta));
        EXPECT_EQ(StepSpeedLimit(c.text, c.delta, c.maximum), c.result);
    }
}

TEST(SpeedLimitInputTest, OnlyDigitsMakeAPaste) {
    EXPECT_TRUE(IsSpeedLimitDigits(""));
    EXPECT_TRUE(IsSpeedLimitDigits("0123456789"));
    for (const char* text : {"7a", "-5", " 1", "1.5", "\xef\xbc\x91" /* a full-width 1 */}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(IsSpeedLimitDigits(text));
    }
}

} // namespace
