// The download queue shared by the status refresh and the receive thread.
#include "engine/download_queue.h"

#include <utility>

namespace morvel {

void DownloadQueue::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    files_.clear();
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
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(events_, {});
}

QueuedFile DownloadQueue::HandOver(QueuedFile file) {
    handedAt_ = std::chrono::steady_clock::now();
    AddEvent({QueueEvent::Kind::Handed, file.fileName, 0, 0});
    state_.currentFileName = file.fileName;
    state_.currentGid.clear();
    state_.currentDone = false;
    state_.doneLength = 0;
    handedSinceRefresh_ = true;
    return file;
}

std::optional<QueuedFile> DownloadQueue::Enqueue(QueuedFile file) {
    std::lock_guard<std::mutex> guard(lock_);
    if (files_.empty() && (state_.currentFileName.empty() || state_.currentDone)) {
        state_.finishedBytes = state_.currentDone ? state_.doneLength : 0;
        state_.newDownloadFlag = false;
        return HandOver(std::move(file));
    }
    files_.push_back(std::move(file));
    if (!handedSinceRefresh_) {
        state_.newDownloadFlag = true;
    }
    return std::nullopt;
}

void DownloadQueue::NoteAddedGid(const std::string& gid) {
    std::lock_guard<std::mutex> guard(lock_);
    state_.currentGid = gid;
}

std::optional<QueuedFile> DownloadQueue::OnComplete(const std::string& gid, std::uint64_t completedLength) {
    std::lock_guard<std::mutex> guard(lock_);
    if (gid.empty() || gid != state_.currentGid || state_.currentDone) {
        return std::nullopt;
    }
    NoteCompleted(completedLength);
    if (files_.empty()) {
        state_.currentDone = true;
        state_.doneLength = completedLength;
        return std::nullopt;
    }
    state_.finishedBytes += completedLength;
    QueuedFile next = std::move(files_.front());
    files_.pop_front();
    return HandOver(std::move(next));
}

DownloadQueueState DownloadQueue::BeginRefresh() {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_.newDownloadFlag) {
        state_.currentFileName.clear();
        state_.finishedBytes = 0;
        state_.newDownloadFlag = false;
    }
    handedSinceRefresh_ = false;
    return state_;
}

std::optional<QueuedFile> DownloadQueue::Advance(const std::string& seenGid, const std::string& seenFileName,
                                                 std::uint64_t completed, int lastIdleCount) {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_.currentGid != seenGid || state_.currentFileName != seenFileName) {
        return std::nullopt;
    }
    if (!state_.currentDone) {
        NoteCompleted(completed);
    }
    state_.finishedBytes += completed;
    if (!files_.empty()) {
        QueuedFile next = std::move(files_.front());
        files_.pop_front();
        return HandOver(std::move(next));
    }
    if (state_.idleCount < lastIdleCount) {
        ++state_.idleCount;
    }
    // Seen complete by the refresh: the next Enqueue may hand over at once, as after the engine's announcement.
    state_.currentDone = true;
    state_.doneLength = completed;
    return std::nullopt;
}

DownloadQueueState DownloadQueue::State() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_;
}

UrlQueueType DownloadQueue::Urls() const {
    std::lock_guard<std::mutex> guard(lock_);
    UrlQueueType urls;
    for (const QueuedFile& file : files_) {
        urls.push_back(file.url);
    }
    return urls;
}

} // namespace morvel
