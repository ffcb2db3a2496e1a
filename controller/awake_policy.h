// When the machine is kept from sleeping: while a download actually runs, that is, in the downloading mode, before
// the completion, with bytes arriving at least once a minute. The package list and the seed count as part of the
// download, and so does the engine's start: the minute of grace that a stall gets covers a mirror that never
// answers. A pure decision plus the one fact it remembers (when bytes last arrived); the controller owns one and
// asks it at every status tick and change of mode. Window thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "controller/controller_host.h"

namespace morvel {

// A download with no byte for longer than this lets the machine sleep until bytes move again.
inline constexpr std::chrono::seconds kAwakeStallLimit{60};

// What the controller knows at one moment.
struct AwakeSample {
    ControllerMode mode = ControllerMode::Idle;
    int stage = 0;                     // EngineStatus::P2PState
    float downloadSpeed = 0;           // the newest speed sample (KB/s, whole)
    std::uint64_t incompleteBytes = 0; // EngineStatus::IncompleteByte
    bool engineFailed = false;         // the status says "error": its figures are those of before
};

struct AwakeDecision {
    bool keepAwake = false;
    const char* why = ""; // for the log: "downloading", "paused", ...
};

class AwakePolicy {
public:
    // The decision for `sample` taken at `now`. Entering the downloading mode (the start, a resume) counts as
    // bytes arriving, so a stall is measured from then.
    AwakeDecision Decide(const AwakeSample& sample, std::chrono::steady_clock::time_point now);

private:
    std::optional<std::chrono::steady_clock::time_point> lastArrival_;
    std::optional<std::uint64_t> lastIncomplete_;
};

} // namespace morvel
