// The parts of the engine's life that do not depend on a session: what a start takes, how a start failure is
// shown, and the console channel that carries the child's standard streams. The process itself belongs to an
// EngineSession (engine_session.h: StartEngine, LaunchEngineProcess, ShutdownEngine).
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

// The one console channel implementation. In pipe mode Start makes three pipes whose child ends the spawn
// hands to the engine; otherwise the program's own standard streams are used. A reader thread drains the
// output (in pipe mode) or the program's input, so a talkative child never blocks on a full pipe; each complete
// line (without its "\n"; a "\r" before it stays) goes to the line sink, on the reader thread.
class ConsoleInteractive final : public IInteractive {
public:
    using LineSink = std::function<void(const std::string& line)>;

    explicit ConsoleInteractive(bool pipeMode, LineSink sink = {});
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

} // namespace morvel
