// The download queue, on the engine connection's loop thread.
#include "engine/download_queue.h"

#include "engine/json_read.h"
#include "engine/status_record.h"

#include <algorithm>
#include <utility>

namespace morvel {

// Parsing runs without exceptions, so malformed text ends as empty fields. The engine sends its
// lengths and speed as decimal strings, hence the conversion from text.
StatusAnswer ReadStatusAnswer(std::string_view text) {
    using json_read::Member;
    using json_read::Text;
    const Json reply = Json::parse(text, nullptr, false);
    const Json& result = Member(reply, "result");
    StatusAnswer answer;
    answer.gid = Text(Member(result, "gid"));
    answer.status = Text(Member(result, "status"));
    answer.completed = ParseDecimalU64(Text(Member(result, "completedLength")));
    answer.speed = ParseDecimalU64(Text(Member(result, "downloadSpeed")));
    answer.errorCode = Text(Member(result, "errorCode"));
    return answer;
}

bool IsEngineErrorCode(const std::string& errorCode) {
    return !errorCode.empty() && errorCode != "0";
}

const FileInFlight* DownloadQueueState::FirstFailed() const {
    const auto it = std::find_if(inFlight.begin(), inFlight.end(), [](const FileInFlight& f) { return f.Failed(); });
    return it == inFlight.end() ? nullptr : &*it;
}

// An empty `gid` must find nothing: files whose add request is still unanswered have an empty GID
// and would match it.
const FileInFlight* DownloadQueueState::Find(const std::string& gid) const {
    if (gid.empty()) {
        return nullptr;
    }
    const auto it = std::find_if(inFlight.begin(), inFlight.end(), [&](const FileInFlight& f) { return f.gid == gid; });
    return it == inFlight.end() ? nullptr : &*it;
}

// Events not yet taken survive a reset, so the log can still report them.
void DownloadQueue::Reset() {
    const std::size_t limit = state_.limit;
    files_.clear();
    flights_.clear();
    lastCompleted_ = 0;
    state_ = DownloadQueueState{};
    state_.limit = limit;
}

void DownloadQueue::AddEvent(QueueEvent event) {
    if (events_.size() >= kMaxEvents) {
        events_.erase(events_.begin());
    }
    events_.push_back(std::move(event));
}

std::vector<QueueEvent> DownloadQueue::TakeEvents() {
    return std::exchange(events_, {});
}

// The position in `inFlight`, and equally in `flights_`; the size of `inFlight` stands for "not
// found", which callers test before indexing.
std::size_t DownloadQueue::IndexOf(const std::string& gid) const {
    if (gid.empty()) {
        return state_.inFlight.size();
    }
    const auto it = std::find_if(state_.inFlight.begin(), state_.inFlight.end(),
                                 [&](const FileInFlight& f) { return f.gid == gid; });
    return static_cast<std::size_t>(it - state_.inFlight.begin());
}

// Both parallel vectors change together here: a slot within range is replaced, a slot equal to the
// size appends. `file` is taken by value because Retry passes the very element that is overwritten
// below.
QueuedFile DownloadQueue::HandOver(QueuedFile file, std::size_t slot) {
    AddEvent({QueueEvent::Kind::Handed, file.fileName, 0, 0});
    FileInFlight entry;
    entry.fileName = file.fileName;
    // The new number ties the coming add answer to this hand-over; a late answer to an earlier
    // hand-over of the same file no longer matches.
    entry.handOver = ++state_.handOver;
    if (slot < state_.inFlight.size()) {
        state_.inFlight[slot] = std::move(entry);
        flights_[slot] = {file, std::chrono::steady_clock::now(), 0};
    } else {
        state_.inFlight.push_back(std::move(entry));
        flights_.push_back({file, std::chrono::steady_clock::now(), 0});
    }
    return file;
}

std::vector<QueuedFile> DownloadQueue::Fill() {
    std::vector<QueuedFile> handed;
    while (!state_.paused && !files_.empty() && state_.inFlight.size() < state_.limit) {
        QueuedFile next = std::move(files_.front());
        files_.pop_front();
        state_.currentFileName = next.fileName;
        handed.push_back(HandOver(std::move(next), state_.inFlight.size()));
    }
    // Drained() relies on this copy of the queue length, so each change to `files_` that leaves
    // the queue in use must end in Fill, even when paused and nothing is handed over.
    state_.queued = files_.size();
    return handed;
}

std::vector<QueuedFile> DownloadQueue::SetLimit(std::size_t limit) {
    // A limit of 0 would stall the queue for good, so it becomes 1. Lowering the limit withdraws
    // nothing: with 5 in flight and a limit of 2, the next file goes out once only 1 is left.
    state_.limit = std::max<std::size_t>(limit, 1);
    return Fill();
}

std::vector<QueuedFile> DownloadQueue::Enqueue(QueuedFile file) {
    // Tested before the file is appended, since afterwards the queue no longer counts as drained.
    // If the last file completed with 700 bytes, the new batch starts at 700; before any hand-over
    // it starts at 0.
    if (state_.Drained()) {
        state_.finishedBytes = state_.currentFileName.empty() ? 0 : lastCompleted_;
    }
    files_.push_back(std::move(file));
    return Fill();
}

void DownloadQueue::NoteAddedGid(std::uint64_t handOver, const std::string& gid) {
    for (FileInFlight& entry : state_.inFlight) {
        if (entry.handOver == handOver && entry.gid.empty()) {
            entry.gid = gid;
        }
    }
}

bool DownloadQueue::AwaitingGid() const {
    return std::any_of(state_.inFlight.begin(), state_.inFlight.end(),
                       [](const FileInFlight& f) { return f.gid.empty(); });
}

std::vector<QueuedFile> DownloadQueue::OnStatus(const StatusAnswer& answer, const std::string& text,
                                                std::uint64_t sequence) {
    const std::size_t index = IndexOf(answer.gid);
    // Request numbers put the answers in order: once the answer to request 12 is taken, one to
    // request 11 or a second one to 12 is ignored, so figures never go back to an older answer.
    if (index >= state_.inFlight.size() || sequence <= flights_[index].answerSequence) {
        return {};
    }
    flights_[index].answerSequence = sequence;
    FileInFlight& entry = state_.inFlight[index];
    entry.reply = text;
    entry.status = answer.status;
    entry.errorCode = answer.errorCode;
    entry.speed = answer.speed;
    // The engine may start a file again (its checksum failed); the figures then shrink with it.
    entry.completed = answer.completed;
    if (answer.status == kEngineStatusComplete && !entry.Failed()) {
        // Passes the answer's GID and returns straight away, because MarkComplete erases the
        // element `entry` refers to.
        return MarkComplete(answer.gid, answer.completed);
    }
    return {};
}

// The engine's announcement and a status answer may both report the same file. The first removes
// it, the second finds no index, so its length is added only once.
std::vector<QueuedFile> DownloadQueue::MarkComplete(const std::string& gid, std::uint64_t completedLength) {
    const std::size_t index = IndexOf(gid);
    if (index >= state_.inFlight.size()) {
        return {};
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - flights_[index].handedAt).count();
    AddEvent({QueueEvent::Kind::Completed, state_.inFlight[index].fileName, completedLength, seconds});
    state_.finishedBytes += completedLength;
    lastCompleted_ = completedLength;
    // The same index leaves both vectors; otherwise later answers would be matched with another
    // file's record.
    state_.inFlight.erase(state_.inFlight.begin() + static_cast<std::ptrdiff_t>(index));
    flights_.erase(flights_.begin() + static_cast<std::ptrdiff_t>(index));
    return Fill();
}

std::optional<QueuedFile> DownloadQueue::Retry(const std::string& fileName) {
    for (std::size_t i = 0; i < state_.inFlight.size(); ++i) {
        if (state_.inFlight[i].fileName == fileName && state_.inFlight[i].Failed()) {
            // In its own slot: the file handed over last in list order stays the current one.
            return HandOver(flights_[i].file, i);
        }
    }
    return std::nullopt;
}

void DownloadQueue::Pause() {
    state_.paused = true;
}

std::vector<QueuedFile> DownloadQueue::Resume() {
    state_.paused = false;
    return Fill();
}

void DownloadQueue::NoteRefresh(std::uint64_t seenHandOver, bool seenDrained) {
    // The refresh worked from a copy of the state. The hand-over number reveals a file that was
    // handed over and finished since then, which Drained() alone would miss.
    if (seenDrained && seenHandOver == state_.handOver && state_.Drained() && state_.idleCount < kMaxDrainCount) {
        ++state_.idleCount;
    }
}

std::vector<std::string> DownloadQueue::Urls() const {
    std::vector<std::string> urls;
    for (const QueuedFile& file : files_) {
        urls.push_back(file.url);
    }
    return urls;
}

std::vector<std::string> DownloadQueue::GidsInFlight() const {
    std::vector<std::string> gids;
    for (const FileInFlight& entry : state_.inFlight) {
        if (!entry.gid.empty()) {
            gids.push_back(entry.gid);
        }
    }
    return gids;
}

} // namespace morvel
