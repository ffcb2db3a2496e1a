#include "ui/common/speed_limit_input.h"

#include <cstdint>
#include <limits>

namespace morvel {
namespace {

// A number too large for 64 bits reads as the largest, which is above every maximum.
constexpr std::uint64_t kTooLarge = std::numeric_limits<std::uint64_t>::max();

// All digits reads as their number; anything else (empty included) reads as 0.
std::uint64_t ReadNumber(std::string_view text) {
    if (text.empty() || !IsSpeedLimitDigits(text)) {
        return 0;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kTooLarge - digit) / 10) {
            return kTooLarge;
        }
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

bool IsSpeedLimitDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

SpeedLimitInput FitSpeedLimitText(std::string_view text, int maximum) {
    SpeedLimitInput input;
    input.text = std::string(text);
    std::uint64_t value = ReadNumber(input.text);
    while (value > static_cast<std::uint64_t>(maximum)) {
        // Dropping the last digit is dividing by ten; a number past 64 bits has no quotient to show, so its
        // text is cut instead.
        if (value == kTooLarge) {
            input.text.pop_back();
        } else {
            input.text = std::to_string(value / 10);
        }
        input.replaced = true;
        value = ReadNumber(input.text);
    }
    input.value = value < static_cast<std::uint64_t>(kMinSpeedLimit) ? kMinSpeedLimit : static_cast<int>(value);
    return input;
}

int StepSpeedLimit(std::string_view text, int delta, int maximum) {
    const std::uint64_t typed = ReadNumber(text);
    const auto top = static_cast<std::uint64_t>(maximum);
    const int position = typed < static_cast<std::uint64_t>(kMinSpeedLimit)
                             ? kMinSpeedLimit
                             : (typed > top ? maximum : static_cast<int>(typed));
    const long long next = static_cast<long long>(position) + delta;
    if (next > maximum) {
        return kMinSpeedLimit;
    }
    if (next < kMinSpeedLimit) {
        return maximum;
    }
    return static_cast<int>(next);
}

} // namespace morvel
