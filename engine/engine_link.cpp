// The loop thread's side of one launch: the queue over the connection, and the published snapshot.
#include "engine/engine_link.h"

#include "engine/json_read.h"
#include "engine/status_record.h"

#include <algorithm>
#include <future>

namespace morvel {
namespace {

using json_read::First;
using json_read::Member;
using json_read::Text;

constexpr const char* kDownloadComplete = "aria2.onDownloadComplete";
constexpr const char* kStatusComplete = "complete";
// Completions of downloads the queue does not know yet, kept for an add answer still on its way.
constexpr std::size_t kMaxEarlyCompletions = 16;

} // namespace

EngineLink::EngineLink(EngineAddress address, std::string secret)
    : connection_(std::move(address), std::move(secret)) {}

EngineLink::~EngineLink() {
    // connection_ is declared ahead of queue_ and the other members, so it would be destroyed
    // after them. Closing here joins the loop while everything its callbacks touch still exists.
    DisconnectEngine();
}

bool EngineLink::BeginConnect(std::function<bool()> keepTrying, std::function<void(int error)> settled,
                              int* errorCode) {
    return connection_.Start(
        *this, std::move(keepTrying),
        [this, settled = std::move(settled)](int error) {
            {
                // Set before `settled` runs, so a thread woken by it already reads the right value
                // from Snapshot. The inner block releases the lock first, because `settled` may
                // call Snapshot itself and the mutex is not recursive.
                std::lock_guard<std::mutex> guard(publishLock_);
                published_.connected = error == 0;
            }
            if (settled) {
                settled(error);
            }
        },
        errorCode);
}

bool EngineLink::ConnectEngine(const std::function<bool()>& keepTrying, int* errorCode) {
    // A std::function must be copyable and a promise is not, so the callback holds it through a
    // shared pointer.
    auto outcome = std::make_shared<std::promise<int>>();
    std::future<int> settled = outcome->get_future();
    // After a false return the callback does not run, so waiting on the future would block for
    // good; `errorCode` already holds Start's error.
    if (!BeginConnect(
            keepTrying, [outcome](int error) { outcome->set_value(error); }, errorCode)) {
        return false;
    }
    const int error = settled.get();
    if (error != 0 && errorCode != nullptr) {
        *errorCode = error;
    }
    return error == 0;
}

void EngineLink::DisconnectEngine() {
    connection_.Close();
}

void EngineLink::SetSecret(std::string secret) {
    // Posting order decides which secret a request carries: commands given before this one go out
    // with the old secret, later ones with the new.
    Run([this, secret = std::move(secret)]() mutable { connection_.SetSecret(std::move(secret)); });
}

void EngineLink::SetMaxInFlight(std::size_t limit) {
    Run([this, limit] { HandOver(queue_.SetLimit(limit)); });
}

void EngineLink::EnqueueUrl(QueuedFile file) {
    Run([this, file = std::move(file)]() mutable { HandOver(queue_.Enqueue(std::move(file))); });
}

void EngineLink::PauseAll() {
    Run([this] {
        queue_.Pause();
        // Nothing is asked while paused: a request left unanswered now says nothing about the engine later.
        awaitingStatus_ = false;
        silent_ = false;
        connection_.Call("aria2.pauseAll", Json::array(), {});
    });
}

void EngineLink::UnpauseAll() {
    Run([this] {
        // The engine takes the unpause first, so a file handed over now starts at once.
        connection_.Call("aria2.unpauseAll", Json::array(), {});
        HandOver(queue_.Resume());
    });
}

void EngineLink::ChangeGlobalOption(const std::string& key, const std::string& value) {
    // The parameters are built on the caller's thread, so the posted work does not depend on the
    // lifetime of `key` and `value`.
    Run([this, params = ChangeGlobalOptionParams(key, value)] {
        connection_.Call("aria2.changeGlobalOption", params, {});
    });
}

void EngineLink::RetryFile(const std::string& fileName) {
    Run([this, fileName] {
        std::vector<QueuedFile> files;
        // When Retry yields no file, the last status answer is kept and HandOver gets an empty
        // list, which sends nothing.
        if (std::optional<QueuedFile> file = queue_.Retry(fileName)) {
            statusReply_.clear();
            files.push_back(std::move(*file));
        }
        HandOver(files);
    });
}

void EngineLink::AddUri(const std::string& url, const std::string& fileName) {
    Run([this, params = AddUriParams(url, fileName)] { connection_.Call("aria2.addUri", params, {}); });
}

void EngineLink::Refresh(RefreshRequest request) {
    Run([this, request] {
        // The drain step is judged first, against what the owner saw, before new status requests
        // go out.
        queue_.NoteRefresh(request.seenHandOver, request.seenDrained);
        for (const std::string& gid : queue_.GidsInFlight()) {
            TellStatus(gid);
        }
    });
}

void EngineLink::TellStatus(const std::string& gid) {
    if (gid.empty()) {
        return;
    }
    // Only the first unanswered request starts the clock; later ones do not move it. With requests
    // at 0, 10 and 20 seconds and no answer, the engine counts as silent at 30, not at 50.
    if (!awaitingStatus_) {
        awaitingStatus_ = true;
        awaitingSince_ = EngineConnection::Clock::now();
    }
    const std::uint64_t sequence = ++statusRequests_;
    connection_.Call(
        "aria2.tellStatus", TellStatusParams(gid),
        [this, sequence](const Json* answer, const std::string& text) { NoteStatusAnswer(sequence, answer, text); });
}

std::string EngineLink::QueryEngineVersion(std::chrono::milliseconds wait) {
    // The wait can end before the answer arrives. Shared ownership keeps the promise alive, so a
    // late answer still has a valid place to go.
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> version = promise->get_future();
    const bool posted = connection_.Post([this, promise] {
        connection_.Call("aria2.getVersion", Json::array(), [promise](const Json* answer, const std::string&) {
            promise->set_value(answer != nullptr ? Text(Member(Member(*answer, "result"), "version")) : std::string());
        });
    });
    if (!posted || version.wait_for(wait) != std::future_status::ready) {
        return {};
    }
    try {
        return version.get();
    } catch (const std::future_error&) {
        return {}; // posted while connecting, and no connection came
    }
}

void EngineLink::AskEngineVersion(std::chrono::milliseconds wait,
                                  std::function<void(const std::string& version)> then) {
    Run([this, wait, then = std::move(then)] {
        // `wait` is the request's own time limit, so time the command spends posted behind a
        // connection still being made does not count against it.
        connection_.Call(
            "aria2.getVersion", Json::array(),
            [then](const Json* answer, const std::string&) {
                then(answer != nullptr ? Text(Member(Member(*answer, "result"), "version")) : std::string());
            },
            wait);
    });
}

void EngineLink::Run(std::function<void()> work) {
    // Without a loop (never started, no connection, or the engine has gone) there is no engine to command: the
    // queue stays as the loop last published it.
    connection_.Post(std::move(work));
}

EngineSnapshot EngineLink::Snapshot() const {
    std::lock_guard<std::mutex> guard(publishLock_);
    return published_;
}

std::vector<QueueEvent> EngineLink::TakeQueueEvents() {
    std::lock_guard<std::mutex> guard(publishLock_);
    return std::exchange(events_, {});
}

// ---- loop thread ----

void EngineLink::HandOver(const std::vector<QueuedFile>& files) {
    // Hand-over numbers follow the order of `files`, the newest being the queue's latest.
    std::uint64_t handOver = queue_.State().handOver - files.size();
    // The queue's count must already include `files`. With a latest number of 7 and three files,
    // the start is 4 and the requests carry 5, 6 and 7.
    for (const QueuedFile& file : files) {
        connection_.Call("aria2.addUri", AddUriParams(file.url, file.fileName, file.sha256),
                         [this, handOver = ++handOver](const Json* answer, const std::string&) {
                             if (answer == nullptr) {
                                 return;
                             }
                             const std::string gid = Text(Member(*answer, "result"));
                             // The queue learns the GID before any early completion is followed
                             // up, so the completion can be matched to its file.
                             queue_.NoteAddedGid(handOver, gid);
                             const auto early = std::find(earlyCompletions_.begin(), earlyCompletions_.end(), gid);
                             if (!gid.empty() && early != earlyCompletions_.end()) {
                                 earlyCompletions_.erase(early);
                                 AskWhetherComplete(gid);
                             }
                         });
    }
}

void EngineLink::AskWhetherComplete(const std::string& gid) {
    // The announcement carries only the GID; the completed length comes with the answer.
    const Json keys = Json::array({"gid", "status", "completedLength"});
    connection_.Call("aria2.tellStatus", Json::array({gid, keys}), [this](const Json* answer, const std::string&) {
        if (answer == nullptr) {
            return;
        }
        const Json& result = Member(*answer, "result");
        // The announcement alone does not complete a file; the engine's own status must confirm
        // it. Completing one may make room, and the files MarkComplete returns are handed over at
        // once.
        if (Text(Member(result, "status")) == kStatusComplete) {
            HandOver(queue_.MarkComplete(Text(Member(result, "gid")),
                                         ParseDecimalU64(Text(Member(result, "completedLength")))));
        }
    });
}

void EngineLink::NoteStatusAnswer(std::uint64_t sequence, const Json* answer, const std::string& text) {
    if (answer == nullptr) {
        return;
    }
    // One answer of whatever content, even to an older request, proves the engine responsive. An
    // expired request returns above and leaves the clock running.
    awaitingStatus_ = false;
    silent_ = false;
    // If answer 3 arrives before answer 2, the reply of 3 stays. The queue still receives both,
    // each with its sequence number.
    if (sequence > statusShown_) {
        statusShown_ = sequence;
        statusReply_ = text;
    }
    // Should the announcement never come, the answer says so as well.
    HandOver(queue_.OnStatus(ReadStatusAnswer(text), text, sequence));
}

void EngineLink::OnNotification(const std::string& method, const Json& params) {
    if (method != kDownloadComplete) {
        return;
    }
    const std::string gid = Text(Member(First(params), "gid"));
    if (gid.empty()) {
        return;
    }
    // A GID the queue knows is checked at once. An unknown one is kept only while some file still
    // waits for its GID; otherwise it is ignored, as for a download added through AddUri.
    if (queue_.State().Find(gid) != nullptr) {
        AskWhetherComplete(gid);
    } else if (queue_.AwaitingGid()) {
        // The add answer of a file in flight may still be on its way.
        if (earlyCompletions_.size() >= kMaxEarlyCompletions) {
            // At the limit the oldest entry makes way for the new one.
            earlyCompletions_.erase(earlyCompletions_.begin());
        }
        earlyCompletions_.push_back(gid);
    }
}

EngineConnection::Clock::time_point EngineLink::NextDeadline() {
    // Once silence is recorded there is no deadline left to report; a deadline already past would
    // keep waking the loop.
    return awaitingStatus_ && !silent_ ? awaitingSince_ + kSilentEngineLimit
                                       : EngineConnection::Clock::time_point::max();
}

void EngineLink::OnDeadline(EngineConnection::Clock::time_point now) {
    if (awaitingStatus_ && now - awaitingSince_ >= kSilentEngineLimit) {
        silent_ = true;
    }
}

void EngineLink::OnSettled() {
    Publish(true);
    const DownloadQueueState& state = queue_.State();
    // Draining counts only on the change from not drained to drained, so a queue that stays
    // drained does not trigger the callback at every wake-up. A changed idle count triggers it by
    // itself.
    const bool stepped = (state.Drained() && !publishedDrained_) || state.idleCount != publishedIdleCount_;
    publishedDrained_ = state.Drained();
    publishedIdleCount_ = state.idleCount;
    if (stepped && onStep_) {
        onStep_();
    }
}

void EngineLink::OnClosed() {
    Publish(false);
}

void EngineLink::Publish(bool connected) {
    EngineSnapshot snapshot;
    snapshot.queue = queue_.State();
    snapshot.urls = queue_.Urls();
    // The pointer leads into this snapshot's own copy of the queue state, so it must be used
    // before the snapshot is moved.
    const FileInFlight* failed = snapshot.queue.FirstFailed();
    snapshot.statusReply = failed != nullptr ? failed->reply : statusReply_;
    snapshot.connected = connected;
    snapshot.silent = silent_;
    std::vector<QueueEvent> events = queue_.TakeEvents();
    // The snapshot is assembled from loop-only data without the lock, which then covers just the
    // move and the event list. Events not yet taken are kept, the oldest dropped at kMaxEvents.
    std::lock_guard<std::mutex> guard(publishLock_);
    published_ = std::move(snapshot);
    for (QueueEvent& event : events) {
        if (events_.size() >= DownloadQueue::kMaxEvents) {
            events_.erase(events_.begin());
        }
        events_.push_back(std::move(event));
    }
}

} // namespace morvel
