// The queue that feeds the engine the package's files. It lives on the engine connection's loop thread (see
// engine_link.h), which alone changes it; others read copies of its state through the published snapshot.
//
// Up to a limit of files are in flight at once, handed over in queue order: a file is handed over the moment
// there is room (a file in flight completed, or the limit grew) and never while the queue is paused. Every
// engine answer about a file in flight goes through OnStatus; the one way a file becomes complete is
// MarkComplete, which both the engine's announcement and a status answer saying "complete" reach. A member that
// decides files are to be handed over returns them; the caller sends the add requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvel {

// The number of refreshes that found the queue drained is counted up to this; the controller turns the count
// into its stage.
inline constexpr int kMaxDrainCount = 3;

// The engine's own default for the number of downloads it runs at once.
inline constexpr std::size_t kEngineDefaultConcurrency = 5;

// One queued download: the URL the engine fetches and the name it must store the file under.
struct QueuedFile {
    std::string url;
    std::string fileName;
    std::string sha256; // 64 lower-case hex digits: the engine checks the file against it; empty for none
};

// What the engine said of one download in a status answer ("result" of tellStatus).
struct StatusAnswer {
    std::string gid;
    std::string status;
    std::uint64_t completed = 0;
    std::uint64_t speed = 0; // bytes per second
    std::string errorCode;   // as sent; empty or "0" when there is none
};

// Reads a status answer text; every field empty when it does not parse.
StatusAnswer ReadStatusAnswer(std::string_view text);

// True for an error code that says the engine gave up on the download.
bool IsEngineErrorCode(const std::string& errorCode);

// A file handed over and not yet complete, with what the engine said of it last.
struct FileInFlight {
    std::string fileName;
    std::uint64_t handOver = 0; // which hand-over it is (a file handed over again gets a new one)
    std::string gid;            // once its add request was answered
    std::uint64_t completed = 0;
    std::uint64_t speed = 0;
    std::string status;    // the engine's word for it; empty before the first answer
    std::string errorCode; // the engine gave up on it when IsEngineErrorCode
    std::string reply;     // the newest status answer about it, as received

    bool Failed() const { return IsEngineErrorCode(errorCode); }
};

// What happened to the files since the last look: for the diagnostic log, which cannot see a file that came and
// went between two refreshes.
struct QueueEvent {
    enum class Kind { Handed, Completed };
    Kind kind = Kind::Handed;
    std::string fileName;
    std::uint64_t bytes = 0; // Completed: the completed length
    double seconds = 0;      // Completed: since the file was handed over
};

// The queue's progress.
struct DownloadQueueState {
    std::string currentFileName;        // the name the file handed over last is stored under
    std::uint64_t handOver = 0;         // counts hand-overs
    std::uint64_t finishedBytes = 0;    // completed lengths of the files of this batch no longer in flight
    int idleCount = 0;                  // 0..kMaxDrainCount: refreshes that found the queue drained
    bool paused = false;                // from pause to resume no file is handed over
    std::size_t queued = 0;             // files waiting
    std::size_t limit = 1;              // at most this many in flight
    std::vector<FileInFlight> inFlight; // in hand-over order

    // Nothing waits and nothing is in flight.
    bool Drained() const { return queued == 0 && inFlight.empty(); }
    // The file in flight that the engine gave up on first; null for none.
    const FileInFlight* FirstFailed() const;
    // The file in flight the engine calls `gid`; null for none.
    const FileInFlight* Find(const std::string& gid) const;
};

class DownloadQueue {
public:
    // Empties the queue and its progress (the limit stays).
    void Reset();

    // At most `limit` files (at least one) in flight from now on; returns the files there is room for now.
    std::vector<QueuedFile> SetLimit(std::size_t limit);

    // Appends a file and returns the files to hand over now. A file appended to a drained queue starts a new
    // batch: the figures count from the completed length of the file that completed last.
    std::vector<QueuedFile> Enqueue(QueuedFile file);

    // The engine's answer to the add request of hand-over number `handOver`: the file's GID. Ignored unless that
    // hand-over is still in flight.
    void NoteAddedGid(std::uint64_t handOver, const std::string& gid);
    // True while a file in flight still waits for its add answer.
    bool AwaitingGid() const;

    // A status answer (its text as received, `sequence` the number of the request it answers). An answer older
    // than the newest one taken for the same file changes nothing. "complete" marks the file complete.
    std::vector<QueuedFile> OnStatus(const StatusAnswer& answer, const std::string& text, std::uint64_t sequence);

    // The engine finished `gid` with `completedLength` bytes: the file leaves the flight, its length joins
    // `finishedBytes`, and the files there is room for now are returned. A GID not in flight changes nothing.
    std::vector<QueuedFile> MarkComplete(const std::string& gid, std::uint64_t completedLength);

    // The file in flight named `fileName`, which the engine gave up on, is to be fetched again: it is handed over
    // anew (a fresh hand-over number, no GID, no figures) and returned; nothing when no such file failed.
    std::optional<QueuedFile> Retry(const std::string& fileName);

    // From now until Resume nothing is handed over.
    void Pause();
    // Ends a pause; returns the files there is room for.
    std::vector<QueuedFile> Resume();

    // A refresh of the owner that saw hand-over `seenHandOver` as the newest and the queue drained then: when
    // that still holds, the drain count steps towards kMaxDrainCount.
    void NoteRefresh(std::uint64_t seenHandOver, bool seenDrained);

    const DownloadQueueState& State() const { return state_; }
    std::vector<std::string> Urls() const;
    // The GIDs of the files in flight that have one, in hand-over order.
    std::vector<std::string> GidsInFlight() const;
    // The events since the last call, oldest first (at most the newest kMaxEvents are kept).
    std::vector<QueueEvent> TakeEvents();
    static constexpr std::size_t kMaxEvents = 4096;

private:
    struct Flight {
        QueuedFile file;
        std::chrono::steady_clock::time_point handedAt;
        std::uint64_t answerSequence = 0; // the request whose answer the figures are from
    };

    QueuedFile HandOver(QueuedFile file, std::size_t slot);
    std::vector<QueuedFile> Fill();
    void AddEvent(QueueEvent event);
    std::size_t IndexOf(const std::string& gid) const;

    std::deque<QueuedFile> files_;
    std::vector<Flight> flights_; // parallel to state_.inFlight
    std::uint64_t lastCompleted_ = 0;
    DownloadQueueState state_;
    std::vector<QueueEvent> events_;
};

} // namespace morvel
