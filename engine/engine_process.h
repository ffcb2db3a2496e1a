// The engine's life: what a start takes, how a start failure is shown, the console channel that carries the
// child's standard streams, and the engine process itself with its private launch folder (EngineProcess). The
// session (engine_session.h) starts and stops it through StartEngine and ShutdownEngine.
//
// The engine's arguments are an argument vector, never a shell command, so blanks and quotes in folders are
// safe. A start failure reaches the user only through the EngineUi the caller passes; nothing here opens a
// window.
#pragma once

#include <functional>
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

// kEngineStartFailureFormat with `code` filled in. The codes are system error numbers that tell the cases
// apart: ENOENT/EACCES/ENOSPC... (the launch folder or the unpacking failed), EADDRINUSE (another program
// holds the engine's port), ECHILD (the engine ended before it could be reached), ETIMEDOUT/ECONNREFUSED (no
// connection).
std::string EngineStartFailureText(int code);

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
    // Writes `text` unchanged (no line end added) in one write. True when written.
    virtual bool WriteLine(const std::string& text) = 0;
    virtual void Stop() = 0;
};

// The one console channel implementation. Start makes three pipes whose child ends the spawn hands to the
// engine. A reader thread ("morvel-console") drains the output, so a talkative child never blocks on a full
// pipe; it sleeps in a blocking read, and each complete line (without its "\n"; a "\r" before it stays) goes to
// the line sink, on the reader thread.
class ConsoleInteractive final : public IInteractive {
public:
    using LineSink = std::function<void(const std::string& line)>;

    explicit ConsoleInteractive(LineSink sink = {});
    ~ConsoleInteractive() override; // runs Stop
    ConsoleInteractive(const ConsoleInteractive&) = delete;
    ConsoleInteractive& operator=(const ConsoleInteractive&) = delete;

    // False when a pipe cannot be made (`LastError()` has the system error) or the reader thread cannot
    // start. A second Start keeps the running reader.
    bool Start() override;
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
    LineSink sink_;
    bool ownsPipes_ = false; // the six handles below are pipe ends of ours
    platform::PipeHandle inputRead_ = platform::kInvalidPipe;
    platform::PipeHandle inputWrite_ = platform::kInvalidPipe;
    platform::PipeHandle outputRead_ = platform::kInvalidPipe;
    platform::PipeHandle outputWrite_ = platform::kInvalidPipe;
    platform::PipeHandle errorRead_ = platform::kInvalidPipe;
    platform::PipeHandle errorWrite_ = platform::kInvalidPipe;
    int lastError_ = 0;
};

class DiagnosticLog;

// The engine child process of one session: its private launch folder, the spawn with its console channel,
// whether it still runs, and the bounded stop. Owner's thread only. Only this object's own child is ever
// signalled, by its process id.
class EngineProcess {
public:
    EngineProcess() = default;
    ~EngineProcess(); // runs Stop
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // Where launches, stops and failures are logged; null for nowhere.
    void SetLog(std::shared_ptr<DiagnosticLog> log) { log_ = std::move(log); }

    // Makes the private folder of the next launch (see MakeLaunchFolder), after stopping the engines that ended
    // copies of this program left running and removing their folders; the engine of a copy that still runs is
    // never touched. Replaces the folder of an earlier launch. False with `errorCode` set when no folder could
    // be made.
    bool PrepareLaunchFolder(int& errorCode);
    // The folder PrepareLaunchFolder made, empty before and after Stop removed it.
    const std::string& LaunchFolder() const { return launchFolder_; }

    // Replaces the console channel and spawns `argv` with its standard streams on the channel's pipes. False
    // with `errorCode` set (a system error number) when the channel or the process could not be made.
    bool Spawn(const std::vector<std::string>& argv, int& errorCode);

    // Looks whether the child started last still runs. A child that has ended is reaped here and its id
    // forgotten at once, so no later call can signal another process that was given the same id. False when
    // none was started.
    bool PollAlive();
    // Process id of the running child, 0 when none (or once it was reaped).
    platform::ProcessId Pid() const { return pid_; }

    // Ends the child through its process id, waits up to `timeoutMs` for it to be gone (reaped), stops and
    // releases the console channel and, once the child is gone, removes the launch folder. False when the child
    // was still alive at the end of the wait (its folder then stays, for the next copy's start to clean).
    bool Stop(int timeoutMs);

private:
    void ReleaseConsole();

    std::shared_ptr<DiagnosticLog> log_;
    std::string launchFolder_;
    platform::ProcessId pid_ = 0;
    std::unique_ptr<ConsoleInteractive> console_;
};

} // namespace morvel
