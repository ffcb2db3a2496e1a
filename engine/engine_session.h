// One engine session: the engine process (engine_process.h), the connection whose loop thread holds the whole
// conversation with the engine and owns the download queue (engine_link.h), and the status record the owner
// reads once per tick (status_record.h). A short facade over those parts; tests drive the parts directly.
//
// Threads: every member is called on the owner's thread (the window thread in the program). Requests never
// leave from here: the members post commands to the connection's loop and read its published snapshot. The
// connection to a freshly started engine is made on that loop too (BeginEngineStart), so the owner never waits
// for an engine that is slow to listen.
//
// Lifetime: the destructor runs ShutdownEngine, so a session going out of scope never leaves its engine, its
// threads or its pipes behind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shared_secret.h"
#include "engine/engine_link.h"
#include "engine/engine_process.h"
#include "engine/status_record.h"

namespace morvel {

class DiagnosticLog;

class EngineSession {
public:
    // `address` is where the engine is told to listen and where the session connects (the program keeps the
    // default, 127.0.0.1:6800, unless another program holds it: see StartEngine). Every request carries "token:" +
    // `secret`, the value of the configuration's secret line the engine is started with.
    explicit EngineSession(EngineAddress address = {}, std::string secret = MakeEngineSecret());
    ~EngineSession(); // runs ShutdownEngine
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    const EngineAddress& Address() const { return address_; }
    // The address of the next launch (a test gives each engine a free port).
    void SetAddress(EngineAddress address) { address_ = std::move(address); }
    const std::string& Secret() const { return secret_; }
    // Replaces the secret for the next launch and every request from then on. Refused (false, nothing changes)
    // unless IsUsableSecret(secret).
    bool SetSecret(const std::string& secret);
    // Where launches, connection and shutdown are logged; null for nowhere. The current secret and every later
    // one are registered with it, so that not even an engine message quoting a request can put one in the file.
    void SetLog(std::shared_ptr<DiagnosticLog> log);
    // Called on the engine's loop thread the moment the queue has drained or its drain count stepped (see
    // EngineLink::SetStepCallback), and once a launch's connection has been made or given up, for every launch
    // from now on.
    void SetStepCallback(std::function<void()> callback) { onStep_ = std::move(callback); }
    // The stage written as "P2PState" for each drain count (the owner's stage ids).
    void SetStageTable(const StageTable& stages) { stages_ = stages; }

    // ---- the engine process -----------------------------------------------------------------------------------

    bool PrepareLaunchFolder(int& errorCode) { return process_.PrepareLaunchFolder(errorCode); }
    const std::string& LaunchFolder() const { return process_.LaunchFolder(); }

    // How far the last start has come.
    enum class EngineStart {
        None,       // none since the session was made or shut down
        Connecting, // the engine runs; the connection is being made on the loop thread
        Connected,
        Failed, // LastEngineErrorCode() says why
    };

    // Starts the engine program `enginePath` with `--conf-path=<configPath>`, `-d <DownloadDir>`, the address's
    // port (which wins over the configuration's), an option that ends it when this program has gone and the
    // program's proxy settings (engine_proxy.h; a proxy password goes over the connection, registered as a secret
    // with the log), after clearing the status record, and returns once the engine runs: the connection is made
    // on the loop thread (see BeginEngineLaunch). Once it is open, as many files run at once as the
    // configuration's "max-concurrent-downloads" says (the engine's default without the line) and
    // params.FirstUrl is queued; commands given meanwhile follow, in order. Without a connection nothing is
    // queued. When something already accepts connections at the address's port, the session moves to a free
    // loopback port first (Address() then names it, for this start and the later ones), writes it on the
    // configuration's "rpc-listen-port=" line, every other byte kept, and logs both ports; the held port is never
    // spoken to. False (EngineStart::Failed, nothing shown) when the start failed at once.
    bool BeginEngineStart(const std::string& enginePath, const std::string& configPath,
                          const EngineStartParams& params);
    // The outcome of the last start so far; Connected or Failed once the loop has settled it.
    EngineStart PollEngineStart();
    // Waits for the last start to be settled and returns its outcome.
    EngineStart WaitForEngineStart();
    // BeginEngineStart, then WaitForEngineStart. On failure shows kEngineStartFailureFormat with
    // LastEngineErrorCode() through `ui` (when not null). Returns whether the engine runs and is connected.
    bool StartEngine(const std::string& enginePath, const std::string& configPath, const EngineStartParams& params,
                     EngineUi* ui);
    // Empties the status map and the queue, spawns `argv` and starts connecting to it on the loop thread: false
    // without spawning when another program already holds the address's port (EADDRINUSE). The connection then
    // fails when the child ends before it accepts the connection (ECHILD, or EADDRINUSE when another program
    // accepts at the port by then: the engine could not listen there) or does not accept in time. With a log,
    // the connection asks the engine for its version first and the answer logs the launch. A child that is
    // running but could not be connected to is left running; shutdown ends it. Failures are logged and set
    // LastEngineErrorCode() (a connection's once PollEngineStart has seen it).
    bool BeginEngineLaunch(const std::vector<std::string>& argv);
    // BeginEngineLaunch, then WaitForEngineStart: whether the engine runs and is connected.
    bool LaunchEngineProcess(const std::vector<std::string>& argv);
    // System error number of the last failed launch (0 after a successful one).
    int LastEngineErrorCode() const { return lastError_; }

    // Whether the engine process started last still runs; reaps it once it has ended (EngineProcess::PollAlive).
    bool PollEngineProcess() { return process_.PollAlive(); }
    platform::ProcessId EngineProcessId() const { return process_.Pid(); }
    // True when the last launch connected and since then the engine process ended or its connection closed.
    bool IsEngineLost();
    // True when a status request has gone unanswered for kSilentEngineLimit: the engine is frozen (stopped, or
    // stuck) though its process and connection are still there.
    bool IsEngineSilent() const;

    // The bounded engine stop for every exit path: gives up a connection still being made, ends this session's
    // own engine, waits up to `timeoutMs` for it to be gone, stops its console channel, closes the connection
    // (joining its loop) and removes the launch folder. Afterwards no thread of this session runs and
    // PollEngineStart() says None. False when the engine was still alive at the end of the wait.
    bool ShutdownEngine(int timeoutMs = 5000);

    // ---- commands, posted to the connection's loop ----------------------------------------------------------

    // Appends a URL to the queue, to be stored as `fileName` (by default the URL's last path component). It is
    // handed to the engine at once when fewer files than the limit are in flight, else the moment one of them
    // completes, in queue order, and never while paused.
    void EnqueueUrl(const std::string& url, const std::string& fileName = {});
    // Appends a file with its expected digest (see AddUriParams).
    void EnqueueFile(QueuedFile file);
    // Hands the failed file `fileName` over again (EngineLink::RetryFile).
    void RetryFile(const std::string& fileName);
    // The bool results are always true.
    bool PauseAll();
    bool UnpauseAll();
    bool ChangeGlobalOption(const std::string& key, const std::string& value);

    // ---- status record ----------------------------------------------------------------------------------------

    // Sets one StatusMap entry (the controller sets "TotalByte", the total of all files, in decimal).
    void SetStatusValue(const std::string& key, const std::string& value) { statusMap_[key] = value; }
    // RefreshStatus, ParseStatusMap, then a copy of the current record into `status`.
    void GetEngineStatus(EngineStatus& status);
    // One refresh step: the status map from the loop's newest snapshot (see RefreshStatusMap), then the status
    // request whose answer the next refresh reads.
    void RefreshStatus();
    const StatusMapType& StatusMap() const { return statusMap_; }

    // The loop's newest snapshot (queue, newest status reply), empty before the first launch.
    EngineSnapshot Snapshot() const;
    // Files handed over and completed since the last call (for the diagnostic log).
    std::vector<QueueEvent> TakeQueueEvents();

private:
    // A launch's outcome, settled on the loop thread.
    struct Launch;

    EngineAddress address_;
    std::string secret_;
    std::shared_ptr<DiagnosticLog> log_;
    StageTable stages_{0, 1, 2, 3};
    std::function<void()> onStep_;
    EngineProcess process_;
    std::unique_ptr<EngineLink> link_; // of the last launch; kept after shutdown for its last snapshot
    std::shared_ptr<Launch> launch_;   // of the last launch, until PollEngineStart has taken its outcome
    EngineStart start_ = EngineStart::None;
    int lastError_ = 0;
    bool connected_ = false; // the last launch connected; cleared by a deliberate shutdown
    StatusMapType statusMap_;
    EngineStatus record_;
};

} // namespace morvel
