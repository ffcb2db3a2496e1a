// One engine session: the engine child process with its console channel, the WebSocket connection to it with
// its receive thread and reply buffers, the status record with its URL queue, and the secret every request
// carries. The object owns all of it; nothing of the engine lives outside it, so whoever holds the session is
// the one who may drive and stop that engine.
//
// Threads: every member is called on the owner's thread (the window thread in the program). The receive thread
// the session starts touches only the connection and the reply buffers, through shared state that outlives the
// session should the thread have to be left behind at shutdown (a peer that never lets go of a close).
//
// Lifetime: the destructor runs ShutdownEngine, so a session going out of scope never leaves its engine, its
// threads or its pipes behind. The members are implemented by concern in engine_process.cpp (process, console,
// shutdown), engine_rpc.cpp (connection, requests, replies), engine_version.cpp (the version query) and
// status_record.cpp (status record, queue).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shared_secret.h"
#include "engine/download_queue.h"
#include "engine/engine_process.h"
#include "engine/engine_rpc.h"
#include "engine/status_record.h"
#include "platform/process.h"

namespace easywsclient {
class WebSocket;
}

namespace morvel {

class DiagnosticLog;

// How long a download goes on without any status reply before the engine counts as frozen.
inline constexpr std::chrono::seconds kSilentEngineLimit{30};

class EngineSession {
public:
    // `secret` is the value of the configuration's secret line the engine is started with; every request
    // carries "token:" + secret.
    explicit EngineSession(std::string secret = MakeEngineSecret());
    ~EngineSession(); // runs ShutdownEngine
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    const std::string& Secret() const { return secret_; }
    // Replaces the secret for the next launch and every request from then on. Refused (false, nothing changes)
    // unless IsUsableSecret(secret).
    bool SetSecret(const std::string& secret);

    // The diagnostic log the session writes its launches, connection and shutdown to; null (the default) for
    // none. Owned by the caller and outliving the session. The current secret and every later one are
    // registered with it, so that not even an engine message quoting a request can put one in the file.
    void SetLog(DiagnosticLog* log);

    // ---- process (engine_process.cpp) -------------------------------------------------------------------------

    // Makes the private folder of the next launch (see MakeLaunchFolder), after stopping the engines that ended
    // copies of this program left running and removing their folders; the engine of a copy that still runs is
    // never touched. Replaces the folder of an earlier launch of this session. False with `errorCode` set when
    // no folder could be made.
    bool PrepareLaunchFolder(int& errorCode);
    // The folder PrepareLaunchFolder made, empty before and after ShutdownEngine removed it.
    const std::string& LaunchFolder() const { return launchFolder_; }

    // Starts the engine program `enginePath` with `--conf-path=<configPath>` and `-d <DownloadDir>` (plus an
    // option that ends it when this program has gone), after clearing the status record; on success queues
    // params.FirstUrl for the first status refresh. On failure shows kEngineStartFailureFormat with
    // LastEngineErrorCode() through `ui` (when not null) and queues nothing. Returns whether the engine runs and
    // is connected.
    bool StartEngine(const std::string& enginePath, const std::string& configPath, const EngineStartParams& params,
                     EngineUi* ui);

    // Clears the process state and the download queue, replaces the console channel, spawns `argv` with its
    // standard streams on the channel's pipes and connects to it. With a log, it then asks the engine for its
    // version (see QueryEngineVersion) and logs the launch. Fails without spawning when another program
    // already holds the engine's port (EADDRINUSE), and fails when the child ends before it accepts the
    // connection (the engine could not listen). A child that is running but could not be connected to is left
    // running; shutdown ends it. Sets LastEngineErrorCode() on failure.
    bool LaunchEngineProcess(const std::vector<std::string>& argv);

    // System error number of the last failed launch (0 after a successful one).
    int LastEngineErrorCode() const { return lastError_; }

    // True while the engine process started last still runs. Our child is reaped once it has ended and its id
    // forgotten at once, so no later call can signal another process that was given the same id. False when
    // none was started.
    bool IsEngineProcessAlive();

    // Process id of the running engine started last, 0 when none (or once it was reaped).
    platform::ProcessId EngineProcessId() const { return pid_; }

    // True when the last launch connected and since then the engine process ended or its connection closed.
    bool IsEngineLost();

    // True when a status request has gone unanswered for kSilentEngineLimit: the engine is frozen (stopped, or
    // stuck) though its process and connection are still there.
    bool IsEngineSilent();

    // The bounded engine stop for every exit path: ends this session's own engine through its process id (no
    // other process is ever signalled), waits up to `timeoutMs` for it to be gone (reaped), stops and releases
    // the console channel, closes the connection, joining its receive thread, and removes the launch folder.
    // Afterwards no thread of this session runs. Returns false when the engine was still alive at the end of
    // the wait (its folder then stays, for the next copy's start to clean).
    bool ShutdownEngine(int timeoutMs = 5000);

    // ---- connection and requests (engine_rpc.cpp) -----------------------------------------------------------

    // Opens the connection and starts its receive thread; a previous connection is closed and its thread
    // joined first, and both reply buffers are emptied. The engine needs a moment after its start before it
    // listens, so connecting is retried for a few seconds. `keepTrying`, when given, is asked before every
    // attempt and after the connection is made; false ends the attempt as failed (used to stop waiting for an
    // engine process that has already ended). Returns false when no open connection could be made, setting
    // `errorCode` (when given) to a system error number: ETIMEDOUT, ECHILD (keepTrying said no) or
    // ECONNREFUSED.
    bool ConnectEngine(const std::function<bool()>& keepTrying = {}, int* errorCode = nullptr);

    // Closes the connection (if any), waits for its receive thread to end and lets go of it. Safe to call when
    // not connected. The reply buffers keep their contents.
    void DisconnectEngine();

    // True while a connection exists and is open.
    bool IsEngineConnected() const;

    // Sends "aria2.getVersion" under its own request id and waits up to `timeoutMs` for the answer; the version
    // text, or empty when none came. Only for a fresh connection, before any other request (engine_version.cpp
    // says why the reply buffers stay as they were).
    std::string QueryEngineVersion(int timeoutMs);

    // The requests. Without a connection nothing is built or sent; the bool results are always true. An add
    // request with a `fileName` makes the engine store the file under that name, whatever the server proposes.
    void AddUri(const std::string& url, const std::string& fileName = {});
    // Sends a status request for `gid` (nothing when it is empty; then the JSON string "" is returned at once)
    // and returns, without waiting, the parsed newest status reply received so far: normally the answer to the
    // request of the previous call. Null when none has arrived or it does not parse.
    Json TellStatus(const std::string& gid);
    bool PauseAll();
    bool UnpauseAll();
    bool ChangeGlobalOption(const std::string& key, const std::string& value);

    // Sorts one received message into the reply buffers (see ReplyBuffers::Sort). The receive thread does this
    // for every message; tests feed replies through it.
    // Handles one received message as the receive thread does: completion announcements hand the next queued
    // file over at once, replies are sorted into the buffers (see ReplyBuffers::Sort) and an add request's GID is
    // noted. Tests feed messages through it.
    void SortReply(const std::string& message);
    std::string CopyStatusReplyBuffer() const { return link_->replies.Status(); }
    std::string CopyResultReplyBuffer() const { return link_->replies.Result(); }
    void ClearReplyBuffers() { link_->replies.Clear(); }

    // ---- status record and queue (status_record.cpp) --------------------------------------------------------

    // The key/value map, and copies of the URLs still queued and of the queue's progress.
    StatusMapType& StatusMap() { return statusMap_; }
    UrlQueueType UrlQueue() const { return link_->queue.Urls(); }
    DownloadQueueState QueueState() const { return link_->queue.State(); }
    // Files handed over and completed since the last call (for the diagnostic log).
    std::vector<QueueEvent> TakeQueueEvents() { return link_->queue.TakeEvents(); }

    // Empties StatusMap, UrlQueue and the queue state (called at every engine launch).
    void ResetDownloadQueue();
    // Appends a URL to the queue, to be stored as `fileName` (by default the URL's last path component). It is
    // handed to the engine at once when nothing is being downloaded or the current file is complete, else the
    // moment the engine announces the current file complete (or a refresh sees it so), strictly in queue order.
    void EnqueueUrl(const std::string& url, const std::string& fileName = {});
    // Sets one StatusMap entry (the controller sets "TotalByte", the total of all files, in decimal).
    void SetStatusValue(const std::string& key, const std::string& value);

    // RefreshStatus, ParseStatusMap, then a copy of the current record into `status`.
    void GetEngineStatus(EngineStatus& status);
    // One refresh step: reads the newest status reply (the answer to the previous refresh's request), updates
    // StatusMap, and steps the queue when that reply shows the current file (recognised by its GID) complete.
    // When an engine that was started and connected has since ended or closed its connection, "Status" becomes
    // "error" and nothing else changes, so the controller never watches stale figures.
    void RefreshStatus();
    // Reads every record key present in StatusMap into the current record (numbers with a decimal text reader
    // that skips leading blanks; a text not starting with a number leaves the field as it was; a "FileName"
    // of exactly ":" is ignored).
    void ParseStatusMap();
    // The current record (a copy).
    EngineStatus CurrentEngineStatus() const { return record_; }
    // Zeroes every number and empties every text of the current record.
    void ResetEngineStatus() { record_ = EngineStatus{}; }

private:
    struct ReceiveThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    };

    // What the receive thread shares with the session: the reply buffers and the download queue. It outlives
    // the session should a receive thread have to be left behind.
    struct Link {
        ReplyBuffers replies;
        DownloadQueue queue;
    };

    void Send(const std::string& method, Json params);
    void AddFile(const QueuedFile& file);
    std::shared_ptr<easywsclient::WebSocket> CurrentConnection() const;
    void ReleaseConsole();

    std::string secret_;
    DiagnosticLog* log_ = nullptr;

    // Process.
    std::string launchFolder_;
    platform::ProcessId pid_ = 0;
    std::unique_ptr<IInteractive> console_;
    int lastError_ = 0;
    bool connected_ = false;      // the last launch connected; cleared by a deliberate shutdown
    bool awaitingStatus_ = false; // a status request went out and no status reply has come since
    std::chrono::steady_clock::time_point awaitingSince_{};

    // Connection. The lock guards the connection pointer and the thread; requests copy the pointer and send
    // outside the lock. The reply buffers are shared with the receive thread.
    mutable std::mutex connectionLock_;
    std::shared_ptr<easywsclient::WebSocket> connection_;
    std::unique_ptr<ReceiveThread> receiver_;
    std::shared_ptr<Link> link_ = std::make_shared<Link>();

    // Status record.
    StatusMapType statusMap_;
    EngineStatus record_;
};

} // namespace morvel
