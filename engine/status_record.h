// The status record the controller reads every status tick, the key/value map it is parsed from, and the one
// refresh step that fills the map from the engine's published snapshot. Pure functions of their arguments: the
// session (engine_session.h) calls them on its owner's thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/engine_link.h"

namespace morvel {

// The engine's status words and the one the record carries when the engine reports an error for a file in
// flight or the started engine is lost.
inline constexpr const char* kEngineStatusComplete = "complete";
inline constexpr const char* kEngineStatusError = "error";
inline constexpr const char* kEngineStatusPaused = "paused";

struct EngineStatus {
    float DownloadBandWidth = 0;      // kilobytes (1000 bytes) per second, whole
    float UploadBandWidth = 0;        // never filled
    std::uint64_t IncompleteByte = 0; // bytes still to come over all queued files; 0 when the sum overshoots
    std::uint64_t TotalByte = 0;      // as set by the controller with SetStatusValue("TotalByte", ...)
    float PercentageDownloaded = 0;   // never filled
    float Percentage = 0;             // 0..100, whole
    float VerifyPercentage = 0;       // never filled
    std::int32_t P2PState = 0;        // the stage: the owner's stage table at the drain count; 0 before
    std::int32_t Error = 0;           // never filled
    std::int32_t ErrorCode = 0;       // never filled
    std::string FileName;
    std::string ErrorFile; // never filled
    std::string Status;    // engine status word of the current file, empty, or "error"
    std::int32_t IsSpeedUpUser = 0;
    std::int32_t SpeedUpOldBandWidth = 0;
    std::int32_t SpeedUpNewBandWidth = 0;
    std::int32_t SpeedUpSavedTime = 0;
    std::int32_t SpeedUpWorking = 0;
};

using StatusMapType = std::map<std::string, std::string>;

// The stage written as "P2PState" for each drain count 0..kMaxDrainCount. The engine counts; what the counts
// mean is the owner's (the controller's stage ids).
using StageTable = std::array<int, kMaxDrainCount + 1>;

// Strict decimal text to unsigned 64 bits, wrapping modulo 2^64; 0 for an empty text or any character
// that is not a digit.
std::uint64_t ParseDecimalU64(std::string_view text);

// One refresh step on `map` from `snapshot`, whose figures are from the answers to the previous refreshes'
// requests (one refresh late). Reads "TotalByte" from the map. When `engineLost` (an engine that was started has
// ended or closed its connection) or the snapshot says the engine has gone silent, "Status" becomes "error" and
// nothing else changes, so the controller never watches stale figures; likewise when the engine reports an error
// code for a file in flight. Otherwise the figures over every file in flight (the finished files plus the
// completed part of each, the sum of their speeds), "FileName" (the file handed over last), "Status", and
// "P2PState" from `stages` at the drain count are written. Returns what the refresh saw, for the loop's drain
// step.
RefreshRequest RefreshStatusMap(const EngineSnapshot& snapshot, bool engineLost, const StageTable& stages,
                                StatusMapType& map);

// Reads the written record keys present in `map` into `record` (numbers with a decimal text reader that skips
// leading blanks; a text not starting with a number leaves the field as it was; a "FileName" of exactly ":"
// is ignored). Fields no key is ever written for stay as they are.
void ParseStatusMap(const StatusMapType& map, EngineStatus& record);

} // namespace morvel
