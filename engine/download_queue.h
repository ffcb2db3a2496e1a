// The queue that hands the engine one file at a time. It lives on the engine connection's loop thread (see
// engine_link.h), which alone changes it; others read copies of its state through the published snapshot.
//
// Files go strictly one at a time and in queue order: a file is handed over only when there is no current file
// or the current one is known to be complete, and never while the queue is paused. A member that decides a
// file is to be handed over returns it; the caller sends the add request.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace morvel {

// The number of refreshes that found the current file finished and the queue empty is counted up to this; the
// controller turns the count into its stage.
inline constexpr int kMaxDrainCount = 3;

// One queued download: the URL the engine fetches and the name it must store the file under.
struct QueuedFile {
    std::string url;
    std::string fileName;
    std::string sha256; // 64 lower-case hex digits: the engine checks the file against it; empty for none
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
    std::string currentFileName; // the name the file handed over last is stored under
    std::string currentGid;      // the engine's GID of that file, once its add request was answered
    std::uint64_t handOver = 0;  // counts hand-overs; tells an add answer for the current file from an older one
    std::uint64_t finishedBytes = 0;
    bool newDownloadFlag = false;
    int idleCount = 0;            // 0..kMaxDrainCount: refreshes that found the queue drained
    bool currentDone = false;     // the current file is known complete
    std::uint64_t doneLength = 0; // its completed length then
    bool paused = false;          // from pause to resume no file is handed over
    std::size_t queued = 0;       // files waiting
};

class DownloadQueue {
public:
    // Empties the queue and its progress.
    void Reset();

    // Appends a file. When nothing is being downloaded, or the current file is known complete, and the queue is
    // not paused, the file is taken off the queue at once and returned for handing over; `finishedBytes` then
    // becomes the finished file's completed length (the figure the refresh after a new queue entry would have
    // given). Otherwise the file waits; the new-download flag is raised only when nothing was handed over
    // since the last refresh.
    std::optional<QueuedFile> Enqueue(QueuedFile file);

    // The engine's answer to the add request of hand-over number `handOver`: the file's GID. Ignored unless
    // that file is still the current one.
    void NoteAddedGid(std::uint64_t handOver, const std::string& gid);

    // The engine finished `gid` with `completedLength` bytes. For the current file it is noted complete and,
    // with more queued and the queue not paused, the completed length is added to `finishedBytes` and the next
    // file returned for handing over. A paused queue keeps the completion and hands the successor over at
    // Resume. Anything else (another GID, a duplicate) changes nothing.
    std::optional<QueuedFile> OnComplete(const std::string& gid, std::uint64_t completedLength);

    // The current file failed and is to be fetched again: it is handed over anew (a fresh hand-over number, no
    // GID yet) and returned for handing over; nothing when there is no current file.
    std::optional<QueuedFile> RetryCurrent();

    // From now until Resume nothing is handed over.
    void Pause();
    // Ends a pause; returns the file to hand over when the current one completed meanwhile.
    std::optional<QueuedFile> Resume();

    // The refresh's start: applies a pending new-download flag (current file and finished bytes cleared).
    void BeginRefresh();

    // The refresh's end when its reply showed the current file complete (or there was no current file):
    // `finishedBytes` grows by `completed`, and the next queued file is returned for handing over, or, with
    // nothing queued, the drain count steps towards kMaxDrainCount. Nothing happens when another file was
    // handed over since the refresh looked (`seenHandOver` no longer current) or while paused.
    std::optional<QueuedFile> Advance(std::uint64_t seenHandOver, const std::string& seenFileName,
                                      std::uint64_t completed);

    const DownloadQueueState& State() const { return state_; }
    std::vector<std::string> Urls() const;
    // The events since the last call, oldest first (at most the newest kMaxEvents are kept).
    std::vector<QueueEvent> TakeEvents();
    static constexpr std::size_t kMaxEvents = 4096;

private:
    QueuedFile HandOver(QueuedFile file);
    void NoteCompleted(std::uint64_t bytes);
    void AddEvent(QueueEvent event);
    std::optional<QueuedFile> TakeNext();

    std::deque<QueuedFile> files_;
    std::optional<QueuedFile> current_; // the file handed over last
    DownloadQueueState state_;
    bool handedSinceRefresh_ = false;
    std::chrono::steady_clock::time_point handedAt_{};
    std::vector<QueueEvent> events_;
};

} // namespace morvel
