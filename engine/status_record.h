// The status record the controller reads every status tick, and the download queue that hands the engine
// one URL at a time.
//
// RefreshStatus turns the engine's newest status reply (one refresh old, see TellStatus) into text entries
// of StatusMap and adds the next queued URL once the current file is complete; ParseStatusMap reads the map
// into the current EngineStatus. Everything here runs on the UI thread; the state is module-level (one per
// process), cleared at every engine launch (ResetDownloadQueue) and start (ResetEngineStatus).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace morvel {

// Stage values by the number of times the queue was found drained: 5 while the first file downloads, then
// 8, 14 and 15 (and 15 from then on).
inline constexpr std::array<int, 4> kStageTable{5, 8, 14, 15};

// The engine's status word and the one the record carries when the engine reports an error for the current
// file or the started engine is lost.
inline constexpr const char* kEngineStatusComplete = "complete";
inline constexpr const char* kEngineStatusError = "error";

struct EngineStatus {
    float DownloadBandWidth = 0; // kilobytes (1000 bytes) per second, whole
    float UploadBandWidth = 0;
    std::uint64_t IncompleteByte = 0; // bytes still to come over all queued files; 0 when the sum overshoots
    std::uint64_t TotalByte = 0;      // as set by the controller with SetStatusValue("TotalByte", ...)
    float PercentageDownloaded = 0;
    float Percentage = 0; // 0..100, whole
    float VerifyPercentage = 0;
    std::int32_t P2PState = 0; // stage: 5, 8, 14 or 15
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

// The module's key/value map and URL queue (references to module state; UI thread only).
StatusMapType& StatusMap();
UrlQueueType& UrlQueue();

// The download queue's progress, for inspection.
struct DownloadQueueState {
    std::string currentFileName; // text after the last "/" of the URL handed to the engine last
    std::string currentGid;      // from the newest addUri reply
    std::uint64_t finishedBytes = 0;
    bool newDownloadFlag = false;
    int idleCount = 0; // 0..3, index into kStageTable
};
const DownloadQueueState& QueueState();

// Empties StatusMap, UrlQueue and the queue state (called at every engine launch).
void ResetDownloadQueue();

// Appends a URL to the queue and raises the new-download flag; the next RefreshStatus hands it over once the
// current file is done.
void EnqueueUrl(const std::string& url);

// Sets one StatusMap entry (the controller sets "TotalByte", the total of all files, in decimal).
void SetStatusValue(const std::string& key, const std::string& value);

// RefreshStatus, ParseStatusMap, then a copy of the current record into `status`.
void GetEngineStatus(EngineStatus& status);

// One refresh step: reads the newest replies, updates StatusMap and feeds the queue. When an engine that was
// started and connected has since ended or closed its connection, "Status" becomes "error" and nothing else
// changes, so the controller never watches stale figures.
void RefreshStatus();

// Reads every record key present in StatusMap into the current record (numbers with a decimal text reader
// that skips leading blanks; a text not starting with a number leaves the field as it was; a "FileName" of
// exactly ":" is ignored).
void ParseStatusMap();

// The current record (a copy).
EngineStatus CurrentEngineStatus();

// Zeroes every number and empties every text of the current record.
void ResetEngineStatus();

// Strict decimal text to unsigned 64 bits, wrapping modulo 2^64; 0 for an empty text or any character
// that is not a digit.
std::uint64_t ParseDecimalU64(std::string_view text);

} // namespace morvel
