// When the machine is kept awake: sequences of samples, each with the decision it must give.
#include "controller/awake_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "controller/download_stages.h"

namespace morvel {
namespace {

using Mode = ControllerMode;

// One sample and the answer expected for it. The time counts from the start of the case, not from
// the previous step, and the reason must match word for word. engineFailed comes last with a
// default so that rows about a working engine can leave it out.
struct Step {
    int atSeconds;
    Mode mode;
    int stage;
    float speed;
    std::uint64_t incomplete;
    bool awake;
    std::string why;
    bool engineFailed = false;
};

// The steps go to a single policy in order, so an expected answer may depend on the steps before
// it; moving or removing one can change the later results.
struct Case {
    const char* name;
    std::vector<Step> steps;
};

// The limit is exclusive: exactly 60 seconds without bytes still keeps the machine awake, 61 do
// not. In the stall case the last bytes come at 0, so 60 passes and 61 releases; the speed of 40
// at 201 starts a new minute, which makes 261 awake again. In the trickle case the drop from 5000
// to 4990 at 50 counts as an arrival, so 110 is awake and 111 is not. A resume at 500 likewise
// lasts through 560.
const Case kCases[] = {
    {"bytes arriving keep it awake",
     {{0, Mode::Downloading, kStageDownloading, 800, 5000, true, "downloading"},
      {1, Mode::Downloading, kStageDownloading, 750, 4000, true, "downloading"}}},
    // The engine's start, the package list and the seed are the download's first part.
    {"the start, the list and the seed count",
     {{0, Mode::Downloading, 0, 0, 0, true, "downloading"},
      {2, Mode::Downloading, kStagePackageList, 3, 0, true, "downloading"},
      {4, Mode::Downloading, kStageSeedFile, 12, 9000, true, "downloading"}}},
    {"nothing before the start", {{0, Mode::Idle, 0, 0, 0, false, "no download running"}}},
    {"a pause releases it at once",
     {{0, Mode::Downloading, kStageDownloading, 800, 5000, true, "downloading"},
      {1, Mode::Paused, kStageDownloading, 800, 5000, false, "paused"}}},
    {"the completion releases it",
     {{0, Mode::Downloading, kStageDownloading, 800, 5000, true, "downloading"},
      {1, Mode::Downloading, kStageComplete, 0, 0, false, "download complete"},
      {2, Mode::ReadyToInstall, kStageComplete, 0, 0, false, "download complete"}}},
    {"a stall of more than a minute releases it, bytes take it again",
     {{0, Mode::Downloading, kStageDownloading, 800, 5000, true, "downloading"},
      {30, Mode::Downloading, kStageDownloading, 0, 5000, true, "downloading"},
      {60, Mode::Downloading, kStageDownloading, 0, 5000, true, "downloading"},
      {61, Mode::Downloading, kStageDownloading, 0, 5000, false, "no bytes for more than a minute"},
      {200, Mode::Downloading, kStageDownloading, 0, 5000, false, "no bytes for more than a minute"},
      {201, Mode::Downloading, kStageDownloading, 40, 4000, true, "downloading"},
      {261, Mode::Downloading, kStageDownloading, 0, 4000, true, "downloading"}}},
    // Under a kilobyte per second the speed reads 0: fewer bytes still to come are arrivals too, more (a file
    // handed over) are not.
    {"a trickle is no stall",
     {{0, Mode::Downloading, kStageDownloading, 0, 5000, true, "downloading"},
      {50, Mode::Downloading, kStageDownloading, 0, 4990, true, "downloading"},
      {110, Mode::Downloading, kStageDownloading, 0, 4990, true, "downloading"},
      {111, Mode::Downloading, kStageDownloading, 0, 9000, false, "no bytes for more than a minute"}}},
    {"a mirror that never answers lets it sleep after the minute",
     {{0, Mode::Downloading, 0, 0, 0, true, "downloading"},
      {61, Mode::Downloading, kStagePackageList, 0, 0, false, "no bytes for more than a minute"}}},
    // A failed engine's status keeps the figures of before, a speed among them.
    {"a failed engine's stale speed is no arrival",
     {{0, Mode::Downloading, kStageDownloading, 800, 5000, true, "downloading"},
      {1, Mode::Downloading, kStageDownloading, 800, 5000, true, "downloading", true},
      {62, Mode::Downloading, kStageDownloading, 800, 5000, false, "no bytes for more than a minute", true}}},
    {"a resume starts the minute again",
     {{0, Mode::Downloading, kStageDownloading, 0, 5000, true, "downloading"},
      {50, Mode::Paused, kStageDownloading, 0, 5000, false, "paused"},
      {500, Mode::Downloading, kStageDownloading, 0, 5000, true, "downloading"},
      {560, Mode::Downloading, kStageDownloading, 0, 5000, true, "downloading"},
      {561, Mode::Downloading, kStageDownloading, 0, 5000, false, "no bytes for more than a minute"}}},
};

TEST(AwakePolicy, KeepsAwakeExactlyWhileBytesMove) {
    // Times are made up and handed to the policy, so minutes pass without waiting. The extra hour
    // keeps every sample away from the clock's zero point, which is also the value of a
    // default-constructed time_point.
    const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new policy for each case, so no arrival time or pause carries over from the case
        // before.
        AwakePolicy policy;
        for (const Step& step : c.steps) {
            SCOPED_TRACE("at " + std::to_string(step.atSeconds) + " s");
            // Built anew for each step: whatever links one step to the next must be remembered by
            // the policy itself.
            AwakeSample sample;
            sample.mode = step.mode;
            sample.stage = step.stage;
            sample.downloadSpeed = step.speed;
            sample.incompleteBytes = step.incomplete;
            sample.engineFailed = step.engineFailed;
            const AwakeDecision decision = policy.Decide(sample, start + std::chrono::seconds(step.atSeconds));
            // Both checks are EXPECT, so a wrong step does not stop the case, and the two traces
            // name the case and the second at which it went wrong.
            EXPECT_EQ(decision.keepAwake, step.awake);
            EXPECT_EQ(decision.why, step.why);
        }
    }
}

} // namespace
} // namespace morvel
