// Whether the machine is kept awake: the mode, the stage and when bytes last arrived.
#include "controller/awake_policy.h"

#include "controller/download_stages.h"

namespace morvel {

AwakeDecision AwakePolicy::Decide(const AwakeSample& sample, std::chrono::steady_clock::time_point now) {
    const char* notDownloading = nullptr;
    switch (sample.mode) {
    case ControllerMode::Idle:
        notDownloading = "no download running";
        break;
    case ControllerMode::Paused:
        notDownloading = "paused";
        break;
    case ControllerMode::ReadyToInstall:
        notDownloading = "download complete";
        break;
    case ControllerMode::Downloading:
        if (sample.stage == kStageComplete) {
            notDownloading = "download complete";
        }
        break;
    }
    if (notDownloading != nullptr) {
        lastArrival_.reset();
        lastIncomplete_.reset();
        return {false, notDownloading};
    }

    // The speed is whole kilobytes per second, so a trickle shows only as fewer bytes still to come. A failed
    // engine's figures are stale: they show nothing arriving.
    bool arrived = false;
    if (!sample.engineFailed) {
        arrived = sample.downloadSpeed > 0 || (lastIncomplete_ && sample.incompleteBytes < *lastIncomplete_);
        lastIncomplete_ = sample.incompleteBytes;
    }
    if (!lastArrival_ || arrived) {
        lastArrival_ = now;
    }
    if (now - *lastArrival_ > kAwakeStallLimit) {
        return {false, "no bytes for more than a minute"};
    }
    return {true, "downloading"};
}

} // namespace morvel
