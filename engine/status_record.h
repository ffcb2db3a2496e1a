// The status record the controller reads every status tick, the types of the download queue that hands the
// engine one URL at a time, and the decimal reader the record's texts need. The record and the queue themselves
// belong to an EngineSession (engine_session.h), which refreshes them on its owner's thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "controller/download_stages.h"

namespace morvel {

// The engine's status word and the one the record carries when the engine reports an error for the current
// file or the started engine is lost.
inline constexpr const char* kEngineStatusComplete = "complete";
inline constexpr const char* kEngineStatusError = "error";
inline constexpr const char* kEngineStatusPaused = "paused";

struct EngineStatus {
    float DownloadBandWidth = 0; // kilobytes (1000 bytes) per second, whole
    float UploadBandWidth = 0;
    std::uint64_t IncompleteByte = 0; // bytes still to come over all queued files; 0 when the sum overshoots
    std::uint64_t TotalByte = 0;      // as set by the controller with SetStatusValue("TotalByte", ...)
    float PercentageDownloaded = 0;
    float Percentage = 0; // 0..100, whole
    float VerifyPercentage = 0;
    std::int32_t P2PState = 0; // a DownloadStage of kStageTable, 0 before the first refresh
    std::int32_t Error = 0;
    std::int32_t ErrorCode = 0;
    std::string FileName;
    std::string ErrorFile;
    std::string Status; // engine status word of the current file, empty, or "error"
    std::int32_t IsSpeedUpUser = 0;
    std::int32_t SpeedUpOldBandWidth = 0;
    std::int32_t SpeedUpNewBandWidth = 0;
    std::int32_t SpeedUpSavedTime = 0;
    std::int32_t SpeedUpWorking = 0;
};

using StatusMapType = std::map<std::string, std::string>;
using UrlQueueType = std::deque<std::string>;

// The download queue's progress, for inspection.
struct DownloadQueueState {
    std::string currentFileName; // text after the last "/" of the URL handed to the engine last
    std::string currentGid;      // from the newest addUri reply
    std::uint64_t finishedBytes = 0;
    bool newDownloadFlag = false;
    int idleCount = 0;            // 0..3, index into kStageTable
    bool currentDone = false;     // the engine has announced the current file complete
    std::uint64_t doneLength = 0; // its completed length then
};

// Strict decimal text to unsigned 64 bits, wrapping modulo 2^64; 0 for an empty text or any character
// that is not a digit.
std::uint64_t ParseDecimalU64(std::string_view text);

} // namespace morvel
