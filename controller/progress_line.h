// The numbers and texts of a running download: the five-sample speed window, the remaining time, the speed
// line, the five-percent progress step, the bar position and the slow-download count. Pure values; the
// controller owns one of each state object for the life of the process. Not thread-safe (window thread only).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace morvel {

// Shown instead of a time when the remaining time cannot be estimated.
inline constexpr const char* kUnknownRemaining = "不确定";
// The remaining time at completion.
inline constexpr const char* kNoTimeLeft = "00:00:00";

// The last five speed samples (KB/s, 1000 bytes each) and the slot the next one goes to.
class SpeedWindow {
public:
    void Add(float sample);
    // The sum over the slots in slot order of each sample divided by 5, in single precision; unwritten slots
    // count as 0, so the mean ramps up over the first five samples.
    float MeanSpeed() const;

private:
    std::array<float, 5> samples_{};
    int slot_ = 0;
};

// "HH:MM:SS" for the bytes left at `meanSpeed` KB/s, or kUnknownRemaining when the speed is at most 0.1 KB/s
// or the estimate reaches 100 hours.
std::string RemainingText(float meanSpeed, std::uint64_t incompleteBytes);

// The status line while files download: speed (MB/S above 1024 KB/s, else KB/S), megabytes downloaded,
// package gigabytes and the remaining time.
std::string SpeedLine(float meanSpeed, std::uint64_t totalBytes, std::uint64_t incompleteBytes,
                      const std::string& remaining);

// The five-percent step of `percentage`: trunc(percentage + 1) / 5.
int ProgressStepFor(float percentage);

// Progress bar position in the range 0..10000.
int BarPosition(float percentage);

// The whole percentage sent with a progress report, held to 0..100.
int ProgressPercent(float percentage);

// Counts consecutive slow samples; Check returns true exactly once per run, on the 361st consecutive call
// below 10.0 KB/s.
class SlowDownloadCounter {
public:
    bool Check(float meanSpeed);

private:
    bool mayPrompt_ = true;
    int count_ = 0;
};

} // namespace morvel
