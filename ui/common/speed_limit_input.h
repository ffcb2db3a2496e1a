// The input rules of the two speed-limit boxes of the network settings dialog (upload and download, in KB/s),
// shared by both front ends so they cannot drift apart. Pure functions, Qt-free, any thread.
#pragma once

#include <string>
#include <string_view>

namespace morvel {

inline constexpr int kMinSpeedLimit = 1;
inline constexpr int kMaxUploadSpeedLimit = 4096;
inline constexpr int kMaxDownloadSpeedLimit = 131072;

struct SpeedLimitInput {
    std::string text;           // what the box shows afterwards
    int value = kMinSpeedLimit; // what the dialog stores
    bool replaced = false;      // `text` differs from the input; the caller puts the caret at its end
};

// The typing rule, run on the box's whole text after every change. Text that reads above `maximum` loses its
// last digit until it fits (typing or pasting 50000 into a box with maximum 4096 ends as 500). Text that reads
// below 1 (empty, 0, anything but digits) stores 1 and is left as it is.
SpeedLimitInput FitSpeedLimitText(std::string_view text, int maximum);

// The spin rule: the box's text read as a position clamped into 1..`maximum`, moved by `delta`, and wrapped: a step
// up past the maximum gives 1, a step down below 1 gives the maximum.
int StepSpeedLimit(std::string_view text, int delta, int maximum);

// Whether `text` is only ASCII digits (empty included): a paste into a box is taken whole or not at all.
bool IsSpeedLimitDigits(std::string_view text);

} // namespace morvel
