// Progress line arithmetic, in the precisions the displayed values depend on.
#include "controller/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace morvel {

void SpeedWindow::Add(float sample) {
    samples_[static_cast<std::size_t>(slot_)] = sample;
    slot_ = (slot_ + 1) % 5;
}

float SpeedWindow::MeanSpeed() const {
    float mean = 0.0F;
    for (const float sample : samples_) {
        mean += sample / 5.0F;
    }
    return mean;
}

std::string RemainingText(float meanSpeed, std::uint64_t incompleteBytes) {
    if (!(static_cast<double>(meanSpeed) > 0.1)) {
        return kUnknownRemaining;
    }
    const float seconds = static_cast<float>(incompleteBytes) / (meanSpeed * 1000.0F);
    // Compared before the conversion: a float beyond 32 bits has no defined unsigned value.
    if (!(seconds < 360000.0F)) {
        return kUnknownRemaining;
    }
    const auto whole = static_cast<std::uint32_t>(seconds);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(whole / 3600),
                  static_cast<int>((whole / 60) % 60), static_cast<int>(whole % 60));
    return text;
}

std::string SpeedLine(float meanSpeed, std::uint64_t totalBytes, std::uint64_t incompleteBytes,
                      const std::string& remaining) {
    // A stale total below the engine's count would wrap; show nothing downloaded instead.
    const std::uint64_t downloaded = incompleteBytes > totalBytes ? 0 : totalBytes - incompleteBytes;
    const double downloadedMb = static_cast<double>(downloaded) / 1048576.0;
    const double totalGb = static_cast<double>(totalBytes) / 1073741824.0;
    char line[256];
    if (meanSpeed > 1024.0F) {
        std::snprintf(line, sizeof line, "%.1fMB/S %.0fMB/%.1fGB    剩余时间：%s",
                      static_cast<double>(meanSpeed / 1024.0F), downloadedMb, totalGb, remaining.c_str());
    } else {
        std::snprintf(line, sizeof line, "%.0fKB/S %.0fMB/%.1fGB    剩余时间：%s", static_cast<double>(meanSpeed),
                      downloadedMb, totalGb, remaining.c_str());
    }
    return line;
}

namespace {

// The figures below assume a percentage; anything else (NaN, beyond the range) is held to 0..100.
float ClampPercentage(float percentage) {
    return percentage >= 0.0F ? std::min(percentage, 100.0F) : 0.0F;
}

} // namespace

int ProgressStepFor(float percentage) {
    return static_cast<int>(std::trunc(ClampPercentage(percentage) + 1.0F)) / 5;
}

int BarPosition(float percentage) {
    return static_cast<int>(std::trunc(ClampPercentage(percentage) * 100.0F));
}

int ProgressPercent(float percentage) {
    return static_cast<int>(std::trunc(ClampPercentage(percentage)));
}

bool SlowDownloadCounter::Check(float meanSpeed) {
    if (mayPrompt_ && meanSpeed < 10.0F) {
        if (++count_ > 360) {
            mayPrompt_ = false;
            return true;
        }
        return false;
    }
    count_ = 0;
    return false;
}

} // namespace morvel
