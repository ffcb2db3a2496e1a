// Engine process, console channel and shutdown.
#include "engine/engine_process.h"

#include "app/shared_secret.h"
#include "app/working_folder.h"
#include "log/diagnostic_log.h"
#include "platform/folders.h"
#include "platform/thread_name.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <system_error>

namespace morvel {

// Starts and stops the engine as a child process and carries its standard streams.
// PrepareLaunchFolder first clears what ended copies left behind, then makes a folder; Spawn
// builds a fresh console channel and gives the child its pipe ends. A reader thread splits the
// child's output into lines for the sink. Stop kills the child before it releases the console,
// because the reader's blocking read ends only when the child's write end is gone, and removes the
// folder last. The field pid_ is nonzero only while a child is believed to run.
const char* const kEngineStartFailureFormat = "启动下载器内核进程失败, 错误码: %d";
const char* const kEngineStartFailureCaption = "错误";

std::string EngineStartFailureText(int code) {
    // Large enough: the text takes 46 bytes in UTF-8 before the number, and a 32-bit int adds at
    // most 11.
    char text[256];
    std::snprintf(text, sizeof text, kEngineStartFailureFormat, code);
    return text;
}

namespace {

using namespace std::chrono_literals;
using platform::kInvalidPipe;
using platform::PipeHandle;

constexpr auto kReaderStopDeadline = 3s;
constexpr auto kLeftoverStopDeadline = 5s;

// Stops the engines that ended copies of this program left running (their owner died without its shutdown)
// and removes those copies' launch folders, so that a new start finds the port free. Bounded. An engine run in
// place (Windows) is never found by its path here; its job object ended it with its program.
void StopEndedCopies() {
    const auto self = static_cast<platform::ProcessId>(platform::CurrentProcessId());
    for (const std::string& folder : EndedLaunchFolders()) {
        // The slash keeps a folder ending in "run1" from matching a program inside "run10".
        const std::string prefix = folder + "/";
        std::vector<platform::ProcessId> engines;
        for (const platform::ProcessId pid : platform::ListSignallableProcesses()) {
            if (pid != self && platform::ProcessExecutablePath(pid).starts_with(prefix)) {
                platform::KillProcess(pid);
                engines.push_back(pid);
            }
        }
        // One deadline for all engines of a folder, which were all signalled above and end side by
        // side. If the first takes 2 s, the second has 3 s left.
        const auto deadline = std::chrono::steady_clock::now() + kLeftoverStopDeadline;
        for (const platform::ProcessId pid : engines) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Past the deadline `left` is negative; it is raised to 0, so the remaining processes
            // are checked without waiting.
            platform::WaitForProcessEnd(pid, static_cast<int>(std::max<long long>(left.count(), 0)));
        }
        RemoveLaunchFolder(folder);
    }
}

} // namespace

// ---- console channel ----

struct ConsoleInteractive::Reader {
    PipeHandle handle = kInvalidPipe;
    bool ownsHandle = false; // the reader closes a pipe end it was given when it ends
    std::thread thread;
    std::promise<void> done;
    // Must stay below `done`: members are initialised in declaration order, and this one takes its
    // future from it.
    std::future<void> ended = done.get_future();
};

ConsoleInteractive::ConsoleInteractive(LineSink sink) : sink_(std::move(sink)) {}

ConsoleInteractive::~ConsoleInteractive() {
    Stop();
}

bool ConsoleInteractive::Start() {
    if (reader_) {
        return true;
    }
    PipeHandle ends[6] = {kInvalidPipe, kInvalidPipe, kInvalidPipe, kInvalidPipe, kInvalidPipe, kInvalidPipe};
    for (std::size_t i = 0; i < 6; i += 2) {
        if (!platform::CreatePipe(ends[i], ends[i + 1], lastError_)) {
            for (auto& end : ends) {
                platform::ClosePipe(end);
            }
            return false;
        }
    }
    ownsPipes_ = true;
    inputRead_ = ends[0];
    inputWrite_ = ends[1];
    outputRead_ = ends[2];
    outputWrite_ = ends[3];
    errorRead_ = ends[4];
    errorWrite_ = ends[5];

    auto reader = std::make_shared<Reader>();
    reader->handle = outputRead_;
    reader->ownsHandle = true;
    outputRead_ = kInvalidPipe;
    try {
        reader->thread = std::thread([reader, sink = sink_] {
            platform::SetCurrentThreadName("morvel-console");
            std::string line;
            char buffer[4096];
            for (;;) {
                const long count = platform::ReadPipe(reader->handle, buffer, sizeof buffer);
                if (count <= 0) {
                    break;
                }
                for (long i = 0; i < count; ++i) {
                    if (buffer[i] != '\n') {
                        line += buffer[i];
                    } else {
                        if (sink) {
                            sink(line);
                        }
                        line.clear();
                    }
                }
            }
            // Text after the last line feed is dropped.
            if (reader->ownsHandle) {
                platform::ClosePipe(reader->handle);
            }
            reader->done.set_value();
        });
    } catch (const std::system_error& error) {
        lastError_ = error.code().value();
        if (reader->ownsHandle) {
            platform::ClosePipe(reader->handle);
        }
        return false;
    }
    reader_ = std::move(reader);
    return true;
}

bool ConsoleInteractive::WriteLine(const std::string& text) {
    if (inputWrite_ == kInvalidPipe) {
        return false;
    }
    return platform::WritePipe(inputWrite_, text.data(), static_cast<unsigned long>(text.size()));
}

void ConsoleInteractive::Stop() {
    if (ownsPipes_) {
        // The pending read fails once no write end is left: ours here, the child's with the child.
        platform::ClosePipe(outputWrite_);
    }
    if (reader_) {
        // std::thread has no timed join, so the future provides the time limit.
        if (reader_->ended.wait_for(kReaderStopDeadline) == std::future_status::ready) {
            reader_->thread.join();
        } else {
            // Still blocked on a writer that lives on; it owns its state and ends with the read.
            reader_->thread.detach();
        }
        reader_.reset();
    }
    if (ownsPipes_) {
        platform::ClosePipe(inputRead_);
        platform::ClosePipe(inputWrite_);
        platform::ClosePipe(errorRead_);
        platform::ClosePipe(errorWrite_);
        ownsPipes_ = false;
    }
}

// ---- the engine process ----

EngineProcess::~EngineProcess() {
    Stop(5000);
}

void EngineProcess::ReleaseConsole() {
    if (console_) {
        console_->Stop();
        console_.reset();
    }
}

bool EngineProcess::PrepareLaunchFolder(int& errorCode) {
    StopEndedCopies();
    RemoveLaunchFolder(launchFolder_);
    launchFolder_ = MakeLaunchFolder(errorCode);
    return !launchFolder_.empty();
}

bool EngineProcess::Spawn(const std::vector<std::string>& argv, int& errorCode) {
    // Stays 0 unless the spawn succeeds, so after a failure Stop has no process to signal.
    pid_ = 0;
    // A write to an engine that has gone (its input pipe) must fail, not end this program.
    platform::IgnoreBrokenPipeSignal();
    ReleaseConsole();
    auto console = std::make_unique<ConsoleInteractive>();
    if (!console->Start()) {
        errorCode = console->LastError();
        return false;
    }
    const PipeHandle stdinHandle = console->InputReadHandle();
    const PipeHandle stdoutHandle = console->OutputWriteHandle();
    const PipeHandle stderrHandle = console->ErrorWriteHandle();
    console_ = std::move(console);
    platform::ProcessId pid = 0;
    if (!platform::SpawnProcess(argv, stdinHandle, stdoutHandle, stderrHandle, pid, errorCode)) {
        return false;
    }
    pid_ = pid;
    return true;
}

bool EngineProcess::PollAlive() {
    if (pid_ != 0 && !platform::IsProcessRunning(pid_)) {
        // Reaped: from now on the id may belong to anyone.
        pid_ = 0;
    }
    return pid_ != 0;
}

bool EngineProcess::Stop(int timeoutMs) {
    // Copied first for the log lines, because PollAlive and the wait below may set pid_ to 0.
    const platform::ProcessId pid = pid_;
    const bool wasRunning = PollAlive();
    if (wasRunning) {
        platform::KillProcess(pid_);
    }
    if (pid_ != 0 && platform::WaitForProcessEnd(pid_, timeoutMs)) {
        pid_ = 0;
    }
    // May add up to 3 s to the timeout if something still holds the output pipe open.
    ReleaseConsole();
    // Asks once more, as the child may have ended since the wait gave up. On false, pid_ and
    // launchFolder_ are kept, so a later Stop, such as the destructor's, tries again.
    if (PollAlive()) {
        LogLine(log_.get(), "engine pid " + std::to_string(pid) + " still running " + std::to_string(timeoutMs) +
                                " ms after the stop; its folder stays for the next start to clean");
        return false;
    }
    if (wasRunning) {
        LogLine(log_.get(), "engine pid " + std::to_string(pid) + " stopped in time");
    } else if (pid != 0) {
        LogLine(log_.get(), "engine pid " + std::to_string(pid) + " had already ended");
    }
    RemoveLaunchFolder(launchFolder_);
    launchFolder_.clear();
    return true;
}

} // namespace morvel
