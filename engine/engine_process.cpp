// Engine process, console channel and shutdown.
#include "engine/engine_process.h"

#include "app/shared_secret.h"
#include "app/working_folder.h"
#include "engine/engine_session.h"
#include "log/diagnostic_log.h"
#include "platform/folders.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace morvel {

const char* const kEngineStartFailureFormat = "启动下载器内核进程失败, 错误码: %d";
const char* const kEngineStartFailureCaption = "错误";

std::string EngineStartFailureText(int code) {
    char text[256];
    std::snprintf(text, sizeof text, kEngineStartFailureFormat, code);
    return text;
}

namespace {

using namespace std::chrono_literals;
using platform::kInvalidPipe;
using platform::PipeHandle;

constexpr PipeHandle kStdIn = 0;
constexpr PipeHandle kStdOut = 1;
constexpr PipeHandle kStdErr = 2;
constexpr auto kReaderStopDeadline = 3s;
constexpr auto kAlivePollPause = 10ms;
constexpr auto kLeftoverStopDeadline = 5s;
// The engine answers at once; a loaded machine may take a moment. Only a launch with a log waits for it.
constexpr int kVersionWaitMs = 3000;

// "<system text> (error <n>)", for the log.
std::string SystemErrorText(int code) {
    return std::error_code(code, std::generic_category()).message() + " (error " + std::to_string(code) + ")";
}

// Stops the engines that ended copies of this program left running (their owner died without its shutdown)
// and removes those copies' launch folders, so that a new start finds the port free. Bounded.
void StopEndedCopies() {
    const auto self = static_cast<platform::ProcessId>(platform::CurrentProcessId());
    for (const std::string& folder : EndedLaunchFolders()) {
        const std::string prefix = folder + "/";
        std::vector<platform::ProcessId> engines;
        for (const platform::ProcessId pid : platform::ListSignallableProcesses()) {
            if (pid != self && platform::ProcessExecutablePath(pid).starts_with(prefix)) {
                platform::KillProcess(pid);
                engines.push_back(pid);
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + kLeftoverStopDeadline;
        const auto anyRunning = [&engines] {
            return std::any_of(engines.begin(), engines.end(), platform::IsProcessRunning);
        };
        while (anyRunning() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kAlivePollPause);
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
    std::atomic<bool> done{false};
};

ConsoleInteractive::ConsoleInteractive(bool pipeMode, LineSink sink)
    : sink_(std::move(sink)), pipeMode_(pipeMode), inputRead_(kStdIn), outputWrite_(kStdOut), errorWrite_(kStdErr) {}

ConsoleInteractive::~ConsoleInteractive() {
    Stop();
}

bool ConsoleInteractive::Start() {
    if (reader_) {
        return true;
    }
    if (pipeMode_) {
        PipeHandle ends[6] = {kInvalidPipe, kInvalidPipe, kInvalidPipe, kInvalidPipe, kInvalidPipe, kInvalidPipe};
        for (int i = 0; i < 3; ++i) {
            if (!platform::CreatePipe(ends[2 * i], ends[2 * i + 1], lastError_)) {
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
    }

    auto reader = std::make_shared<Reader>();
    if (pipeMode_) {
        reader->handle = outputRead_;
        reader->ownsHandle = true;
        outputRead_ = kInvalidPipe;
    } else {
        reader->handle = inputRead_;
    }
    try {
        reader->thread = std::thread([reader, sink = sink_] {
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
            reader->done.store(true);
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
    const PipeHandle target = pipeMode_ ? inputWrite_ : kStdOut;
    if (target == kInvalidPipe) {
        return false;
    }
    return platform::WritePipe(target, text.data(), static_cast<unsigned long>(text.size()));
}

void ConsoleInteractive::Stop() {
    if (ownsPipes_) {
        // The pending read fails once no write end is left: ours here, the child's with the child.
        platform::ClosePipe(outputWrite_);
    }
    if (reader_) {
        const auto deadline = std::chrono::steady_clock::now() + kReaderStopDeadline;
        while (!reader_->done.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(kAlivePollPause);
        }
        if (reader_->done.load()) {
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

// ---- the session's engine process ----

EngineSession::EngineSession(std::string secret) : secret_(std::move(secret)) {}

EngineSession::~EngineSession() {
    ShutdownEngine();
}

bool EngineSession::SetSecret(const std::string& secret) {
    if (!IsUsableSecret(secret)) {
        return false;
    }
    secret_ = secret;
    if (log_ != nullptr) {
        log_->AddSecret(secret_);
    }
    return true;
}

void EngineSession::SetLog(DiagnosticLog* log) {
    log_ = log;
    if (log_ != nullptr) {
        log_->AddSecret(secret_);
    }
}

void EngineSession::ReleaseConsole() {
    if (console_) {
        console_->Stop();
        console_.reset();
    }
}

bool EngineSession::PrepareLaunchFolder(int& errorCode) {
    StopEndedCopies();
    RemoveLaunchFolder(launchFolder_);
    launchFolder_ = MakeLaunchFolder(errorCode);
    return !launchFolder_.empty();
}

bool EngineSession::LaunchEngineProcess(const std::vector<std::string>& argv) {
    pid_ = 0;
    connected_ = false;
    awaitingStatus_ = false;
    lastError_ = 0;
    ResetDownloadQueue();
    const auto fail = [this](int error, const std::string& step) {
        lastError_ = error;
        LogLine(log_, "engine launch failed " + step + ": " + SystemErrorText(error));
        return false;
    };

    // A write to an engine that has gone (its input pipe) must fail, not end this program.
    platform::IgnoreBrokenPipeSignal();

    ReleaseConsole();
    auto console = std::make_unique<ConsoleInteractive>(true);
    if (!console->Start()) {
        return fail(console->LastError(), "while making its console channel");
    }
    const PipeHandle stdinHandle = console->InputReadHandle();
    const PipeHandle stdoutHandle = console->OutputWriteHandle();
    const PipeHandle stderrHandle = console->ErrorWriteHandle();
    console_ = std::move(console);

    // Our engine could not listen on a port another program holds, and we would be talking to that program.
    if (IsEnginePortInUse()) {
        return fail(EADDRINUSE, "as another program holds port " + std::to_string(kEngineRpcPort));
    }

    int error = 0;
    platform::ProcessId pid = 0;
    if (!platform::SpawnProcess(argv, stdinHandle, stdoutHandle, stderrHandle, pid, error)) {
        return fail(error, "while starting its program");
    }
    pid_ = pid;

    // Stop waiting as soon as our engine has ended (it could not listen, say): whatever listens then is not it.
    if (!ConnectEngine([pid] { return platform::IsProcessRunning(pid); }, &error)) {
        // ECHILD here means the engine ended before it accepted the connection (it could not listen).
        return fail(error, "while connecting to pid " + std::to_string(pid) +
                               (error == ECHILD ? std::string(", which had ended") : std::string()));
    }
    connected_ = true;
    if (log_ != nullptr) {
        log_->Write("engine connected at " + EngineRpcUrl());
        const std::string version = QueryEngineVersion(kVersionWaitMs);
        log_->Write("engine launched: pid " + std::to_string(pid) + ", version " +
                    (version.empty() ? std::string("unknown (no answer)") : version) + ", private folder " +
                    (launchFolder_.empty() ? std::string("none") : launchFolder_));
    }
    return true;
}

bool EngineSession::StartEngine(const std::string& enginePath, const std::string& configPath,
                                const EngineStartParams& params, EngineUi* ui) {
    ResetEngineStatus();
    const std::vector<std::string> argv{
        enginePath,
        "--conf-path=" + configPath,
        "-d",
        params.DownloadDir,
        // The engine ends by itself should this program die without its shutdown.
        "--stop-with-process=" + std::to_string(platform::CurrentProcessId()),
    };
    if (!LaunchEngineProcess(argv)) {
        if (ui != nullptr) {
            ui->ShowEngineStartFailure(EngineStartFailureText(lastError_), kEngineStartFailureCaption);
        }
        return false;
    }
    EnqueueUrl(params.FirstUrl);
    return true;
}

bool EngineSession::IsEngineProcessAlive() {
    if (pid_ != 0 && !platform::IsProcessRunning(pid_)) {
        // Reaped: from now on the id may belong to anyone.
        pid_ = 0;
    }
    return pid_ != 0;
}

bool EngineSession::IsEngineLost() {
    return connected_ && (!IsEngineProcessAlive() || !IsEngineConnected());
}

bool EngineSession::IsEngineSilent() {
    if (awaitingStatus_ && link_->replies.StatusArrival() >= awaitingSince_) {
        awaitingStatus_ = false;
    }
    return connected_ && awaitingStatus_ && std::chrono::steady_clock::now() - awaitingSince_ >= kSilentEngineLimit;
}

bool EngineSession::ShutdownEngine(int timeoutMs) {
    connected_ = false;
    const platform::ProcessId pid = pid_;
    const bool wasRunning = IsEngineProcessAlive();
    if (wasRunning) {
        platform::KillProcess(pid_);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (IsEngineProcessAlive() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kAlivePollPause);
    }
    ReleaseConsole();
    DisconnectEngine();
    if (IsEngineProcessAlive()) {
        LogLine(log_, "engine pid " + std::to_string(pid) + " still running " + std::to_string(timeoutMs) +
                          " ms after the stop; its folder stays for the next start to clean");
        return false;
    }
    if (wasRunning) {
        LogLine(log_, "engine pid " + std::to_string(pid) + " stopped in time");
    } else if (pid != 0) {
        LogLine(log_, "engine pid " + std::to_string(pid) + " had already ended");
    }
    RemoveLaunchFolder(launchFolder_);
    launchFolder_.clear();
    return true;
}

} // namespace morvel
