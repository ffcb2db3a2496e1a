// What the engine connection's loop thread does for one launch: it owns the download queue, hands the next
// file over the moment the engine announces the current one complete, carries out the owner's commands (queue
// a file, pause, resume, change an option, ask for the status) and publishes a read-only snapshot of it all.
//
// Threads: the public members are called from the owner's thread; the commands are posted to the loop and
// return at once, without waiting for the engine. Nothing of the queue is touched anywhere but on the loop
// thread while it runs. A command given while no loop runs (never connected, or the engine has gone) is carried
// out on the owner's thread, its requests going nowhere, as requests into a closed connection would.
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
    // The newest answer to a refresh's status request, as received (empty before the first). Answers that
    // arrive out of order never replace the answer to a later request.
    std::string statusReply;
    bool connected = false; // the loop runs on an open connection
    bool silent = false;    // a status request has gone unanswered for kSilentEngineLimit
};

// What a refresh saw and asks the loop to do after it.
struct RefreshRequest {
    std::string gid;                // ask the engine for this download's status (nothing asked when empty)
    bool advance = false;           // the refresh found the current file complete, or none
    std::uint64_t seenHandOver = 0; // which hand-over the refresh looked at
    std::string seenFileName;
    std::uint64_t completed = 0;
};

class EngineLink final : private EngineConnection::Handler {
public:
    EngineLink(EngineAddress address, std::string secret);
    ~EngineLink() override; // runs DisconnectEngine
    EngineLink(const EngineLink&) = delete;
    EngineLink& operator=(const EngineLink&) = delete;

    // Opens the connection and starts the loop (see EngineConnection::Open). Once per object.
    bool ConnectEngine(const std::function<bool()>& keepTrying = {}, int* errorCode = nullptr);
    // Closes the connection and joins the loop. Safe to call more than once.
    void DisconnectEngine();
    bool IsConnected() const { return connection_.IsOpen(); }
    const EngineAddress& Address() const { return connection_.Address(); }

    // The commands.
    void SetSecret(std::string secret);
    // Appends a file to the queue; handed over at once when nothing is being downloaded (see DownloadQueue).
    void EnqueueUrl(QueuedFile file);
    // Pauses the queue, then every download of the engine ("aria2.pauseAll"): no file is handed over until
    // UnpauseAll.
    void PauseAll();
    // "aria2.unpauseAll", then hands over the successor of a file that completed while paused.
    void UnpauseAll();
    void ChangeGlobalOption(const std::string& key, const std::string& value);
    // Hands the current file over again (after the owner removed what the engine could not continue); the status
    // of the failed attempt is forgotten, so the next refresh waits for the new one.
    void RetryCurrent();
    // Adds `url` to the engine outside the queue (the queue never learns of it).
    void AddUri(const std::string& url, const std::string& fileName = {});
    // The refresh's part on the loop: the queue's refresh step, then the status request.
    void Refresh(RefreshRequest request);

    // Asks the engine for its version and waits up to `wait` for the answer; empty when none came.
    std::string QueryEngineVersion(std::chrono::milliseconds wait);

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

    // Posts `work` to the loop, or does it here when no loop runs.
    void Run(std::function<void()> work);

    // Loop thread.
    void HandOver(std::optional<QueuedFile> file);
    // Sends the status request for `gid` (nothing when it is empty); its answer becomes the snapshot's status
    // reply, which the next refresh reads.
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

    mutable std::mutex publishLock_;
    EngineSnapshot published_;
    std::vector<QueueEvent> events_;
};

} // namespace morvel
