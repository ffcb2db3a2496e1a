// What the controller writes to the diagnostic log about the engine's work: each stage change, each file the
// engine takes on (name, size when known) and its completion (time and mean speed), and every engine error with
// the engine's own code and message and the file concerned. It is read from the status record the controller
// gets every tick, compared with the previous tick's, plus the newest status reply for what the record does not
// carry; so it depends only on what the record shows, not on how the session feeds the engine its files.
// Window thread only.
#pragma once

#include "engine/download_queue.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/status_record.h"

namespace morvel {

class DiagnosticLog;

// The engine's account of one file, from a status reply ("result" of tellStatus).
struct EngineFileReport {
    // Last component of the file's path; of its first address while the engine has no path yet (a file that
    // failed before its first byte has none).
    std::string file;
    std::uint64_t length = 0; // "totalLength", 0 while unknown
    std::string status;
    std::string errorCode; // as sent; empty or "0" when there is no error
    std::string errorMessage;
};

// Reads a status reply text (EngineSnapshot::statusReply); every field empty when it does not parse.
EngineFileReport ReadEngineFileReport(const std::string& statusReply);

// Why a record says "error" when it is not the engine's report on the file.
enum class EngineLoss { None, ProcessEnded, ConnectionClosed, Silent };

class StatusLog {
public:
    // `log` may be null: then nothing is written.
    explicit StatusLog(DiagnosticLog* log) : log_(log) {}

    // Starts over for a new engine launch: stage 0, no file, the clock of the first file starts now.
    void Reset();

    // One tick: `status` is the record just read, `statusReply` the newest status reply text, `loss` whether the
    // engine process ended or its connection closed (only looked at when the record says "error").
    // `events` are the files the engine was handed and finished since the last tick.
    void Observe(const EngineStatus& status, const std::string& statusReply, EngineLoss loss,
                 const std::vector<QueueEvent>& events);

private:
    DiagnosticLog* log_;
    int stage_ = 0;
    bool failed_ = false;
};

} // namespace morvel
