// The engine session facade.
#include "engine/engine_session.h"

#include "app/program_proxy.h"
#include "engine/engine_proxy.h"
#include "log/diagnostic_log.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/socket.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>

namespace morvel {
namespace {

// The engine answers at once; a loaded machine may take a moment. Only a launch with a log waits for it.
constexpr std::chrono::milliseconds kVersionWait{3000};

// The configuration's "max-concurrent-downloads" line (the engine's default without one): the engine and the
// queue then agree on how many files run at once.
std::size_t ConfiguredConcurrency(const std::string& configPath) {
    std::string text;
    if (platform::ReadBoundedFile(configPath, 1 << 20, text) != platform::FileReadResult::Ok) {
        return kEngineDefaultConcurrency;
    }
    constexpr std::string_view kKey = "max-concurrent-downloads=";
    std::size_t value = kEngineDefaultConcurrency;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.substr(0, kKey.size()) == kKey) {
            const std::uint64_t number = ParseDecimalU64(line.substr(kKey.size()));
            value =
                number == 0 ? kEngineDefaultConcurrency : static_cast<std::size_t>(std::min<std::uint64_t>(number, 64));
        }
        start = end + 1;
    }
    return value;
}

// Puts `port` on the configuration's "rpc-listen-port=" lines (one is added when it has none), every other byte
// as it was, so the file says where the engine listens.
bool WritePortLine(const std::string& configPath, int port) {
    std::string text;
    if (platform::ReadBoundedFile(configPath, 1 << 20, text) != platform::FileReadResult::Ok) {
        return false;
    }
    constexpr std::string_view kKey = "rpc-listen-port=";
    const std::string value = std::to_string(port);
    std::string rewritten;
    bool found = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::size_t valueEnd = end;
        if (valueEnd > start && text[valueEnd - 1] == '\r') {
            --valueEnd;
        }
        if (std::string_view(text).substr(start, end - start).starts_with(kKey)) {
            found = true;
            rewritten.append(text, start, kKey.size());
            rewritten += value;
            rewritten.append(text, valueEnd, end - valueEnd);
        } else {
            rewritten.append(text, start, end - start);
        }
        if (end < text.size()) {
            rewritten += '\n';
        }
        start = end + 1;
    }
    if (!found) {
        if (!rewritten.empty() && rewritten.back() != '\n') {
            rewritten += '\n';
        }
        rewritten.append(kKey);
        rewritten += value + "\n";
    }
    if (rewritten == text) {
        return true;
    }
    // Unpacked for the user's eyes only: it holds the secret.
    return platform::WriteOwnFile(configPath, rewritten, 0600);
}

// "<system text> (error <n>)", for the log.
std::string SystemErrorText(int code) {
    return std::error_code(code, std::generic_category()).message() + " (error " + std::to_string(code) + ")";
}

void LogLaunchFailure(DiagnosticLog* log, int error, const std::string& step) {
    LogLine(log, "engine launch failed " + step + ": " + SystemErrorText(error));
}

} // namespace

EngineSession::EngineSession(EngineAddress address, std::string secret)
    : address_(std::move(address)), secret_(std::move(secret)) {}

EngineSession::~EngineSession() {
    ShutdownEngine();
}

bool EngineSession::SetSecret(const std::string& secret) {
    if (!IsUsableSecret(secret)) {
        return false;
    }
    secret_ = secret;
    if (log_) {
        log_->AddSecret(secret_);
    }
    if (link_) {
        link_->SetSecret(secret_);
    }
    return true;
}

void EngineSession::SetLog(std::shared_ptr<DiagnosticLog> log) {
    log_ = std::move(log);
    process_.SetLog(log_);
    if (log_) {
        log_->AddSecret(secret_);
    }
}

struct EngineSession::Launch {
    std::mutex lock;
    std::condition_variable settledSignal;
    EngineStart state = EngineStart::Connecting; // guarded by lock
    int error = 0;                               // guarded by lock

    void Settle(EngineStart outcome, int code) {
        {
            std::lock_guard<std::mutex> guard(lock);
            state = outcome;
            error = code;
        }
        settledSignal.notify_all();
    }
};

bool EngineSession::BeginEngineLaunch(const std::vector<std::string>& argv) {
    connected_ = false;
    lastError_ = 0;
    statusMap_.clear();
    launch_.reset();
    start_ = EngineStart::None;
    if (link_) {
        link_->DisconnectEngine();
    }
    link_ = std::make_unique<EngineLink>(address_, secret_);
    link_->SetStepCallback(onStep_);
    const auto fail = [this](int error, const std::string& step) {
        lastError_ = error;
        start_ = EngineStart::Failed;
        LogLaunchFailure(log_.get(), error, step);
        return false;
    };

    // Our engine could not listen on a port another program holds, and we would be talking to that program.
    if (IsEnginePortInUse(address_)) {
        return fail(EADDRINUSE, "as another program holds port " + std::to_string(address_.port));
    }
    int error = 0;
    if (!process_.Spawn(argv, error)) {
        return fail(error, "while starting its program");
    }
    const platform::ProcessId pid = process_.Pid();
    auto launch = std::make_shared<Launch>();
    // Only copies: the loop thread never touches the session.
    const auto settled = [launch, log = log_, address = address_, pid, notify = onStep_](int code) {
        if (code == 0) {
            if (log) {
                log->Write("engine connected at " + EngineRpcUrl(address));
            }
            launch->Settle(EngineStart::Connected, 0);
        } else if (code == ECHILD && IsEnginePortInUse(address)) {
            // Another program took the port between our look and the engine's start: the engine could not listen.
            LogLaunchFailure(log.get(), EADDRINUSE,
                             "as another program took port " + std::to_string(address.port) + " before pid " +
                                 std::to_string(pid) + " could listen");
            launch->Settle(EngineStart::Failed, EADDRINUSE);
        } else {
            LogLaunchFailure(log.get(), code,
                             "while connecting to pid " + std::to_string(pid) +
                                 (code == ECHILD ? std::string(", which had ended") : std::string()));
            launch->Settle(EngineStart::Failed, code);
        }
        if (notify) {
            notify();
        }
    };
    // Stop waiting as soon as our engine has ended (it could not listen, say): whatever listens then is not it.
    if (!link_->BeginConnect([pid] { return platform::IsProcessRunning(pid); }, settled, &error)) {
        return fail(error, "while connecting to pid " + std::to_string(pid));
    }
    launch_ = launch;
    start_ = EngineStart::Connecting;
    if (log_) {
        // The first request on the new connection.
        link_->AskEngineVersion(kVersionWait, [log = log_, pid, folder = LaunchFolder()](const std::string& version) {
            log->Write("engine launched: pid " + std::to_string(pid) + ", version " +
                       (version.empty() ? std::string("unknown (no answer)") : version) + ", private folder " +
                       (folder.empty() ? std::string("none") : folder));
        });
    }
    return true;
}

EngineSession::EngineStart EngineSession::PollEngineStart() {
    if (launch_) {
        EngineStart state = EngineStart::Connecting;
        int error = 0;
        {
            std::lock_guard<std::mutex> guard(launch_->lock);
            state = launch_->state;
            error = launch_->error;
        }
        if (state == EngineStart::Connecting) {
            return state;
        }
        launch_.reset();
        start_ = state;
        lastError_ = error;
        connected_ = state == EngineStart::Connected;
    }
    return start_;
}

EngineSession::EngineStart EngineSession::WaitForEngineStart() {
    if (launch_) {
        std::unique_lock<std::mutex> guard(launch_->lock);
        launch_->settledSignal.wait(guard, [this] { return launch_->state != EngineStart::Connecting; });
    }
    return PollEngineStart();
}

bool EngineSession::LaunchEngineProcess(const std::vector<std::string>& argv) {
    return BeginEngineLaunch(argv) && WaitForEngineStart() == EngineStart::Connected;
}

bool EngineSession::StartEngine(const std::string& enginePath, const std::string& configPath,
                                const EngineStartParams& params, EngineUi* ui) {
    if (!BeginEngineStart(enginePath, configPath, params) || WaitForEngineStart() != EngineStart::Connected) {
        if (ui != nullptr) {
            ui->ShowEngineStartFailure(EngineStartFailureText(lastError_), kEngineStartFailureCaption);
        }
        return false;
    }
    return true;
}

bool EngineSession::BeginEngineStart(const std::string& enginePath, const std::string& configPath,
                                     const EngineStartParams& params) {
    record_ = EngineStatus{};
    // Another program (or another copy of this one) holds the port: rather than fail, the engine listens on a free
    // one, which the configuration and the command line then both name. Without one, the launch refuses the start.
    if (IsEnginePortInUse(address_)) {
        const int held = address_.port;
        std::uint16_t port = 0;
        if (platform::PickFreeLoopbackPort(port)) {
            address_.port = port;
            LogLine(log_.get(), "engine port " + std::to_string(held) +
                                    " is held by another program; using free port " + std::to_string(port));
        } else {
            LogLine(log_.get(), "engine port " + std::to_string(held) +
                                    " is held by another program and no free port was found (socket error " +
                                    std::to_string(platform::LastSocketError()) + ")");
        }
    }
    // A port taken at an earlier start stays the session's: the freshly unpacked configuration learns it too.
    if (!WritePortLine(configPath, address_.port)) {
        LogLine(log_.get(), "the configuration's port line could not be rewritten");
    }
    std::vector<std::string> argv{
        enginePath,
        "--conf-path=" + configPath,
        "-d",
        params.DownloadDir,
        // The command line wins over the configuration's port line.
        "--rpc-listen-port=" + std::to_string(address_.port),
        // The engine ends by itself should this program die without its shutdown.
        "--stop-with-process=" + std::to_string(platform::CurrentProcessId()),
    };
    // Global options, so every download follows the program's proxy settings.
    const EngineProxyOptions proxy = MakeEngineProxyOptions(ProgramProxy());
    argv.insert(argv.end(), proxy.arguments.begin(), proxy.arguments.end());
    if (!proxy.arguments.empty()) {
        std::string line = "engine proxy options:";
        for (const std::string& argument : proxy.arguments) {
            line += " " + argument;
        }
        LogLine(log_.get(), line + (proxy.credentials.empty() ? "" : " (credentials over the connection)"));
    }
    for (const std::string& note : proxy.notes) {
        LogLine(log_.get(), "engine proxy: " + note);
    }
    for (const auto& [key, value] : proxy.credentials) {
        if (log_ && key.ends_with("-passwd")) {
            log_->AddSecret(value);
        }
    }
    if (!BeginEngineLaunch(argv)) {
        return false;
    }
    // Carried out once connected, before the first download is handed over: the loop sends in the order things
    // are posted.
    for (const auto& [key, value] : proxy.credentials) {
        link_->ChangeGlobalOption(key, value);
    }
    link_->SetMaxInFlight(ConfiguredConcurrency(configPath));
    EnqueueUrl(params.FirstUrl);
    return true;
}

bool EngineSession::IsEngineLost() {
    PollEngineStart();
    return connected_ && (!process_.PollAlive() || !link_ || !link_->IsConnected());
}

bool EngineSession::IsEngineSilent() const {
    return connected_ && link_ && link_->Snapshot().silent;
}

bool EngineSession::ShutdownEngine(int timeoutMs) {
    connected_ = false;
    // A connection still being made is given up first: its attempts look at the process about to be reaped here.
    if (launch_ && link_) {
        link_->DisconnectEngine();
    }
    launch_.reset();
    start_ = EngineStart::None;
    const bool stopped = process_.Stop(timeoutMs);
    if (link_) {
        link_->DisconnectEngine();
    }
    return stopped;
}

void EngineSession::EnqueueUrl(const std::string& url, const std::string& fileName) {
    EnqueueFile({url, fileName, {}});
}

void EngineSession::EnqueueFile(QueuedFile file) {
    if (link_) {
        if (file.fileName.empty()) {
            file.fileName = platform::LastPathComponent(file.url);
        }
        link_->EnqueueUrl(std::move(file));
    }
}

void EngineSession::RetryFile(const std::string& fileName) {
    if (link_) {
        link_->RetryFile(fileName);
    }
}

bool EngineSession::PauseAll() {
    if (link_) {
        link_->PauseAll();
    }
    return true;
}

bool EngineSession::UnpauseAll() {
    if (link_) {
        link_->UnpauseAll();
    }
    return true;
}

bool EngineSession::ChangeGlobalOption(const std::string& key, const std::string& value) {
    if (link_) {
        link_->ChangeGlobalOption(key, value);
    }
    return true;
}

void EngineSession::RefreshStatus() {
    RefreshRequest request = RefreshStatusMap(Snapshot(), IsEngineLost(), stages_, statusMap_);
    if (link_) {
        link_->Refresh(request);
    }
}

void EngineSession::GetEngineStatus(EngineStatus& status) {
    RefreshStatus();
    ParseStatusMap(statusMap_, record_);
    status = record_;
}

EngineSnapshot EngineSession::Snapshot() const {
    return link_ ? link_->Snapshot() : EngineSnapshot{};
}

std::vector<QueueEvent> EngineSession::TakeQueueEvents() {
    return link_ ? link_->TakeQueueEvents() : std::vector<QueueEvent>{};
}

} // namespace morvel
