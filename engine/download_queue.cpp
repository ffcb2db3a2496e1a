// The download queue shared by the status refresh and the receive thread.
#include "engine/download_queue.h"

namespace morvel {

void DownloadQueue::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    files_.clear();
    state_ = DownloadQueueState{};
    currentDone_ = false;
    doneLength_ = 0;
    handedSinceRefresh_ = false;
}

QueuedFile DownloadQueue::HandOver(QueuedFile file) {
    state_.currentFileName = file.fileName;
    state_.currentGid.clear();
    currentDone_ = false;
    doneLength_ = 0;
    handedSinceRefresh_ = true;
    return file;
}

std::optional<QueuedFile> DownloadQueue::Enqueue(QueuedFile file) {
    std::lock_guard<std::mutex> guard(lock_);
    if (files_.empty() && (state_.currentFileName.empty() || currentDone_)) {
        state_.finishedBytes = currentDone_ ? doneLength_ : 0;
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
    if (gid.empty() || gid != state_.currentGid || currentDone_) {
        return std::nullopt;
    }
    if (files_.empty()) {
        currentDone_ = true;
        doneLength_ = completedLength;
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
    currentDone_ = true;
    doneLength_ = completed;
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
