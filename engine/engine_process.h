// The engine's life: starting it as a hidden child process with its standard streams on pipes (the console
// channel), connecting to it, and ending it at shutdown.
//
// At most one engine per program; its state is module-level. StartEngine, LaunchEngineProcess,
// KillProcessByName, IsEngineProcessAlive and ShutdownEngineProcess run on the UI thread. Each started
// console channel has one reader thread that drains the engine's output into a line queue nobody consumes.
// The engine's arguments are an argument vector, never a shell command, so blanks and quotes in folders are
// safe. A start failure reaches the user only through the EngineUi the caller passes; nothing here opens a
// window.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace morvel {

// Message and caption shown when the engine cannot be started ("%d": the error code).
extern const char* const kEngineStartFailureFormat;  // "启动下载器内核进程失败, 错误码: %d"
extern const char* const kEngineStartFailureCaption; // "错误"

// What the controller hands to StartEngine.
struct EngineStartParams {
    std::string FirstUrl;    // the first file to download (the package list)
    std::string DownloadDir; // the engine's download directory (its -d option)
};

// The host's side of a start failure: show `text` with `caption` and an error icon, no owner window.
class EngineUi {
public:
    virtual ~EngineUi() = default;
    virtual void ShowEngineStartFailure(const std::string& text, const std::string& caption) = 0;
};

// The console channel of a child process.
class IInteractive {
public:
    virtual ~IInteractive() = default;
    virtual bool Start() = 0;
    // Takes the oldest collected line (without its "\n"; a "\r" before it stays). Never waits.
    virtual bool ReadLine(std::string& line) = 0;
    // Writes `text` unchanged (no line end added) in one write. True when written.
    virtual bool WriteLine(const std::string& text) = 0;
    virtual void Stop() = 0;
};

// The one console channel implementation. In pipe mode Start makes three pipes whose child ends the spawn
// hands to the engine; otherwise the program's own standard streams are used. A reader thread reads the
// output (in pipe mode) or the program's input one byte at a time and queues complete lines.
class ConsoleInteractive final : public IInteractive {
public:
    explicit ConsoleInteractive(bool pipeMode);
    ~ConsoleInteractive() override; // runs Stop
    ConsoleInteractive(const ConsoleInteractive&) = delete;
    ConsoleInteractive& operator=(const ConsoleInteractive&) = delete;

    // False when a pipe cannot be made (`LastError()` has the system error) or the reader thread cannot
    // start. A second Start keeps the running reader.
    bool Start() override;
    bool ReadLine(std::string& line) override;
    bool WriteLine(const std::string& text) override;
    // Ends the reader thread: closes this side's write end of the output pipe so the pending read fails once
    // the child's copy is gone too (the engine has been ended before), and waits for the thread a bounded
    // time; a reader still blocked then (the child still runs) is left to finish on its own, owning only its
    // own state. Closes this side's remaining pipe ends. Safe to call more than once.
    void Stop() override;

    // The child's ends, for the spawn.
    platform::PipeHandle InputReadHandle() const { return inputRead_; }
    platform::PipeHandle OutputWriteHandle() const { return outputWrite_; }
    platform::PipeHandle ErrorWriteHandle() const { return errorWrite_; }
    int LastError() const { return lastError_; }

private:
    struct Reader;

    std::shared_ptr<Reader> reader_;
    bool pipeMode_;
    bool ownsPipes_ = false; // the six handles below are pipe ends of ours (never the program's own streams)
    platform::PipeHandle inputRead_;
    platform::PipeHandle inputWrite_ = platform::kInvalidPipe;
    platform::PipeHandle outputRead_ = platform::kInvalidPipe;
    platform::PipeHandle outputWrite_;
    platform::PipeHandle errorRead_ = platform::kInvalidPipe;
    platform::PipeHandle errorWrite_;
    int lastError_ = 0;
};

// Starts the engine program `enginePath` with `--conf-path=<configPath>` and `-d <DownloadDir>` (plus an
// option that ends it when this program has gone), after clearing the status record; on success queues
// params.FirstUrl for the first status refresh. On failure shows kEngineStartFailureFormat with
// LastEngineErrorCode() through `ui` (when not null) and queues nothing. Returns whether the engine runs and
// is connected.
bool StartEngine(const std::string& enginePath, const std::string& configPath, const EngineStartParams& params,
                 EngineUi* ui);

// Clears the process state and the download queue, replaces the console channel, spawns `argv` with its
// standard streams on the channel's pipes and connects to it. Fails without spawning when another program
// already holds the engine's port (EADDRINUSE), and fails when the child ends before it accepts the
// connection (the engine could not listen). A child that is running but could not be connected to is left
// running; shutdown ends it. Sets LastEngineErrorCode() on failure.
bool LaunchEngineProcess(const std::vector<std::string>& argv);

// System error number of the last failed launch (0 after a successful one).
int LastEngineErrorCode();

// Ends the first process (ascending id) among those this user may signal whose executable base name equals
// `name` ignoring case. True when one was found (also when ending it failed).
bool KillProcessByName(const std::string& name);

// True while the engine process started last still runs (our child is reaped when it has ended). False when
// none was started.
bool IsEngineProcessAlive();

// Process id of the engine started last, 0 when none.
platform::ProcessId EngineProcessId();

// True when the last launch connected and since then the engine process ended or its connection closed.
bool IsEngineLost();

// The bounded engine stop for every exit path: ends the started engine through its own process id, then
// every leftover process named string 109 this user may signal, waits up to `timeoutMs` for the started
// engine to be gone (reaped), stops and releases the console channel and closes the connection, joining its
// receive thread. Afterwards no thread of the engine control runs. Returns false when the started engine was
// still alive at the end of the wait.
bool ShutdownEngineProcess(int timeoutMs = 5000);

} // namespace morvel
