// The queue that hands the engine one file at a time, shared between the owner's thread (status refresh,
// EnqueueUrl) and the receive thread, which hands the next file over the moment the engine announces the
// current one complete, instead of waiting for the next status refresh.
//
// Every member locks the queue's own mutex for a few assignments only; none sends anything. A member that
// decides a file is to be handed over returns it, and the caller sends the add request after the lock is gone.
// Files stay strictly one at a time and in queue order: a file is handed over only when there is no current
// file or the current one is known to be complete.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/status_record.h"

namespace morvel {

// One queued download: the URL the engine fetches and the name it must store the file under.
struct QueuedFile {
    std::string url;
    std::string fileName;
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

class DownloadQueue {
public:
    // Empties the queue and its progress (every engine launch).
    void Reset();

    // Appends a file. When nothing is being downloaded, or the current file is known complete, the file is
    // taken off the queue at once and returned for handing over; `finishedBytes` then becomes the finished
    // file's completed length (the same figure the refresh after a new queue entry would have given). Otherwise
    // the file waits; the new-download flag is raised only when nothing was handed over since the last refresh.
    std::optional<QueuedFile> Enqueue(QueuedFile file);

    // The engine's answer to an add request: the GID of the current file.
    void NoteAddedGid(const std::string& gid);

    // The engine finished `gid` with `completedLength` bytes (from the receive thread). For the current file with
    // more queued, the completed length is added to `finishedBytes` and the next file is returned for handing
    // over; with nothing queued the completion is remembered for the next Enqueue. Anything else (another GID,
    // an old file) changes nothing.
    std::optional<QueuedFile> OnComplete(const std::string& gid, std::uint64_t completedLength);

    // The refresh's start: applies a pending new-download flag (current file and finished bytes cleared) and
    // returns the state to compute the record from.
    DownloadQueueState BeginRefresh();

    // The refresh's end when its reply showed the current file complete (or there was no current file):
    // `finishedBytes` grows by `completed`, and the next queued file is returned for handing over, or, with
    // nothing queued, the idle count steps towards the last stage. Nothing happens when the receive thread has
    // handed over another file since BeginRefresh (`seenGid` and `seenFileName` no longer current).
    std::optional<QueuedFile> Advance(const std::string& seenGid, const std::string& seenFileName,
                                      std::uint64_t completed, int lastIdleCount);

    DownloadQueueState State() const;
    UrlQueueType Urls() const;
    // The events since the last call, oldest first (at most the newest kMaxEvents are kept).
    std::vector<QueueEvent> TakeEvents();
    static constexpr std::size_t kMaxEvents = 4096;

private:
    // Makes `file` the current one. Lock held.
    QueuedFile HandOver(QueuedFile file);
    // Notes the current file complete with `bytes`. Lock held.
    void NoteCompleted(std::uint64_t bytes);
    void AddEvent(QueueEvent event);

    mutable std::mutex lock_;
    std::deque<QueuedFile> files_;
    DownloadQueueState state_;
    bool handedSinceRefresh_ = false;
    std::chrono::steady_clock::time_point handedAt_{};
    std::vector<QueueEvent> events_;
};

} // namespace morvel
