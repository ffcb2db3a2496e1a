// What the engine connection's loop thread does for one launch: it owns the download queue, hands files over the
// moment there is room (up to the queue's limit in flight), marks them complete from the engine's announcements
// and answers, carries out the owner's commands (queue a file, pause, resume, change an option, refresh) and
// publishes a read-only snapshot of it all.
//
// Threads: the public members are called from the owner's thread; the commands are posted to the loop and
// return at once, without waiting for the engine. Nothing of the queue is touched anywhere but on the loop
// thread: a command given while the connection is being made waits for it, and one given while no loop runs
// (never started, no connection could be made, or the engine has gone) is dropped, as requests into a closed
// connection would be.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/download_queue.h"
#include "engine/engine_connection.h"

namespace morvel {

// How long a download goes on without any answer to a status request before the engine counts as frozen.
inline constexpr std::chrono::seconds kSilentEngineLimit{30};

// The engine's state as the owner's thread sees it, published by the loop after every change.
struct EngineSnapshot {
    DownloadQueueState queue;
    std::vector<std::string> urls; // queued, not yet handed over
    // The status answer about the first file in flight the engine gave up on; without one, the newest answer to
    // a status request, as received (empty before the first). Answers that arrive out of order never replace
    // the answer to a later request.
    std::string statusReply;
    bool connected = false; // the loop runs on an open connection
    bool silent = false;    // a status request has gone unanswered for kSilentEngineLimit
};

// What a refresh of the owner saw: the loop steps the drain count only when it still holds.
struct RefreshRequest {
    std::uint64_t seenHandOver = 0; // the newest hand-over the refresh looked at
    bool seenDrained = false;       // nothing waited and nothing was in flight
};

class EngineLink final : private EngineConnection::Handler {
public:
    EngineLink(EngineAddress address, std::string secret);
    ~EngineLink() override; // runs DisconnectEngine
    EngineLink(const EngineLink&) = delete;
    EngineLink& operator=(const EngineLink&) = delete;

    // Starts the loop, which connects first (see EngineConnection::Start): the commands given meanwhile are
    // carried out once the connection is open, in order. `settled` hears the outcome on the loop thread (0, or
    // the error), before any of them. Once per object, and only one of BeginConnect and ConnectEngine.
    bool BeginConnect(std::function<bool()> keepTrying, std::function<void(int error)> settled,
                      int* errorCode = nullptr);
    // BeginConnect, then waits for the outcome (see EngineConnection::Open).
    bool ConnectEngine(const std::function<bool()>& keepTrying = {}, int* errorCode = nullptr);
    // Closes the connection and joins the loop. Safe to call more than once.
    void DisconnectEngine();
    bool IsConnected() const { return connection_.IsOpen(); }
    const EngineAddress& Address() const { return connection_.Address(); }

    // Called on the loop thread, after the snapshot that shows it is published, whenever the queue has just
    // drained or its drain count has stepped: what the owner's next refresh acts on. Set before connecting.
    void SetStepCallback(std::function<void()> callback) { onStep_ = std::move(callback); }

    // The commands.
    void SetSecret(std::string secret);
    // At most `limit` files in flight from now on.
    void SetMaxInFlight(std::size_t limit);
    // Appends a file to the queue; handed over at once when there is room (see DownloadQueue).
    void EnqueueUrl(QueuedFile file);
    // Pauses the queue, then every download of the engine ("aria2.pauseAll"): no file is handed over until
    // UnpauseAll.
    void PauseAll();
    // "aria2.unpauseAll", then hands over the files there is room for.
    void UnpauseAll();
    void ChangeGlobalOption(const std::string& key, const std::string& value);
    // Hands the failed file `fileName` over again (after the owner removed what the engine could not continue);
    // the status of the failed attempt is forgotten, so the next refresh waits for the new one.
    void RetryFile(const std::string& fileName);
    // Adds `url` to the engine outside the queue (the queue never learns of it).
    void AddUri(const std::string& url, const std::string& fileName = {});
    // The refresh's part on the loop: the drain count step, then a status request for every file in flight.
    void Refresh(RefreshRequest request);

    // Asks the engine for its version and waits up to `wait` for the answer; empty when none came.
    std::string QueryEngineVersion(std::chrono::milliseconds wait);
    // Asks the engine for its version without waiting: `then` hears it on the loop thread, empty when no answer
    // came within `wait`. Dropped, `then` never called, like any command no loop will carry out.
    void AskEngineVersion(std::chrono::milliseconds wait, std::function<void(const std::string& version)> then);

    EngineSnapshot Snapshot() const;
    // Files handed over and completed since the last call (for the diagnostic log).
    std::vector<QueueEvent> TakeQueueEvents();

private:
    // EngineConnection::Handler, on the loop thread.
    void OnNotification(const std::string& method, const Json& params) override;
    EngineConnection::Clock::time_point NextDeadline() override;
    void OnDeadline(EngineConnection::Clock::time_point now) override;
    void OnSettled() override;
    void OnClosed() override;

    // Posts `work` to the loop; dropped when no loop runs.
    void Run(std::function<void()> work);

    // Loop thread.
    void HandOver(const std::vector<QueuedFile>& files);
    // Sends the status request for `gid`; its answer updates the file's figures, which the next refresh reads.
    void TellStatus(const std::string& gid);
    void AskWhetherComplete(const std::string& gid);
    void NoteStatusAnswer(std::uint64_t sequence, const Json* answer, const std::string& text);
    void Publish(bool connected);

    EngineConnection connection_;

    // Loop thread only.
    DownloadQueue queue_;
    std::string statusReply_;
    std::uint64_t statusRequests_ = 0; // status requests sent
    std::uint64_t statusShown_ = 0;    // the request whose answer statusReply_ is
    bool awaitingStatus_ = false;
    EngineConnection::Clock::time_point awaitingSince_{};
    bool silent_ = false;
    std::vector<std::string> earlyCompletions_; // announced before their add request was answered

    std::function<void()> onStep_;
    bool publishedDrained_ = true;
    int publishedIdleCount_ = 0;

    mutable std::mutex publishLock_;
    EngineSnapshot published_;
    std::vector<QueueEvent> events_;
};

} // namespace morvel
