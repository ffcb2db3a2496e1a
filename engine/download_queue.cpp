// The download queue, on the engine connection's loop thread.
#include "engine/download_queue.h"

#include <utility>

namespace morvel {

void DownloadQueue::Reset() {
    files_.clear();
    current_.reset();
    state_ = DownloadQueueState{};
    handedSinceRefresh_ = false;
}

void DownloadQueue::AddEvent(QueueEvent event) {
    if (events_.size() >= kMaxEvents) {
        events_.erase(events_.begin());
    }
    events_.push_back(std::move(event));
}

void DownloadQueue::NoteCompleted(std::uint64_t bytes) {
    if (state_.currentFileName.empty()) {
        return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - handedAt_).count();
    AddEvent({QueueEvent::Kind::Completed, state_.currentFileName, bytes, seconds});
}

std::vector<QueueEvent> DownloadQueue::TakeEvents() {
    return std::exchange(events_, {});
}

QueuedFile DownloadQueue::HandOver(QueuedFile file) {
    handedAt_ = std::chrono::steady_clock::now();
    AddEvent({QueueEvent::Kind::Handed, file.fileName, 0, 0});
    state_.currentFileName = file.fileName;
    state_.currentGid.clear();
    ++state_.handOver;
    state_.currentDone = false;
    state_.doneLength = 0;
    state_.queued = files_.size();
    handedSinceRefresh_ = true;
    current_ = file;
    return file;
}

std::optional<QueuedFile> DownloadQueue::RetryCurrent() {
    if (!current_ || state_.currentFileName.empty()) {
        return std::nullopt;
    }
    return HandOver(*current_);
}

std::optional<QueuedFile> DownloadQueue::TakeNext() {
    QueuedFile next = std::move(files_.front());
    files_.pop_front();
    return HandOver(std::move(next));
}

std::optional<QueuedFile> DownloadQueue::Enqueue(QueuedFile file) {
    if (!state_.paused && files_.empty() && (state_.currentFileName.empty() || state_.currentDone)) {
        state_.finishedBytes = state_.currentDone ? state_.doneLength : 0;
        state_.newDownloadFlag = false;
        return HandOver(std::move(file));
    }
    files_.push_back(std::move(file));
    state_.queued = files_.size();
    if (!handedSinceRefresh_) {
        state_.newDownloadFlag = true;
    }
    return std::nullopt;
}

void DownloadQueue::NoteAddedGid(std::uint64_t handOver, const std::string& gid) {
    if (handOver == state_.handOver) {
        state_.currentGid = gid;
    }
}

std::optional<QueuedFile> DownloadQueue::OnComplete(const std::string& gid, std::uint64_t completedLength) {
    if (gid.empty() || gid != state_.currentGid || state_.currentDone) {
        return std::nullopt;
    }
    NoteCompleted(completedLength);
    state_.currentDone = true;
    state_.doneLength = completedLength;
    if (files_.empty() || state_.paused) {
        return std::nullopt;
    }
    state_.finishedBytes += completedLength;
    return TakeNext();
}

void DownloadQueue::Pause() {
    state_.paused = true;
}

std::optional<QueuedFile> DownloadQueue::Resume() {
    state_.paused = false;
    if (files_.empty() || !(state_.currentFileName.empty() || state_.currentDone)) {
        return std::nullopt;
    }
    state_.finishedBytes += state_.currentDone ? state_.doneLength : 0;
    return TakeNext();
}

void DownloadQueue::BeginRefresh() {
    if (state_.newDownloadFlag) {
        state_.currentFileName.clear();
        state_.finishedBytes = 0;
        state_.newDownloadFlag = false;
    }
    handedSinceRefresh_ = false;
}

std::optional<QueuedFile> DownloadQueue::Advance(std::uint64_t seenHandOver, const std::string& seenFileName,
                                                 std::uint64_t completed) {
    if (state_.paused || state_.handOver != seenHandOver || state_.currentFileName != seenFileName) {
        return std::nullopt;
    }
    if (!state_.currentDone) {
        NoteCompleted(completed);
    }
    state_.finishedBytes += completed;
    if (!files_.empty()) {
        return TakeNext();
    }
    if (state_.idleCount < kMaxDrainCount) {
        ++state_.idleCount;
    }
    // Seen complete by the refresh: the next Enqueue may hand over at once, as after the engine's announcement.
    state_.currentDone = true;
    state_.doneLength = completed;
    return std::nullopt;
}

std::vector<std::string> DownloadQueue::Urls() const {
    std::vector<std::string> urls;
    for (const QueuedFile& file : files_) {
        urls.push_back(file.url);
    }
    return urls;
}

} // namespace morvel
