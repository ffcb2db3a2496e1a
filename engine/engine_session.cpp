// The engine session facade.
#include "engine/engine_session.h"

#include "log/diagnostic_log.h"
#include "platform/files.h"
#include "platform/folders.h"

#include <cerrno>
#include <system_error>

namespace morvel {
namespace {

// The engine answers at once; a loaded machine may take a moment. Only a launch with a log waits for it.
constexpr std::chrono::milliseconds kVersionWait{3000};

// "<system text> (error <n>)", for the log.
std::string SystemErrorText(int code) {
    return std::error_code(code, std::generic_category()).message() + " (error " + std::to_string(code) + ")";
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

bool EngineSession::LaunchEngineProcess(const std::vector<std::string>& argv) {
    connected_ = false;
    lastError_ = 0;
    statusMap_.clear();
    if (link_) {
        link_->DisconnectEngine();
    }
    link_ = std::make_unique<EngineLink>(address_, secret_);
    const auto fail = [this](int error, const std::string& step) {
        lastError_ = error;
        LogLine(log_.get(), "engine launch failed " + step + ": " + SystemErrorText(error));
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
    // Stop waiting as soon as our engine has ended (it could not listen, say): whatever listens then is not it.
    if (!link_->ConnectEngine([pid] { return platform::IsProcessRunning(pid); }, &error)) {
        return fail(error, "while connecting to pid " + std::to_string(pid) +
                               (error == ECHILD ? std::string(", which had ended") : std::string()));
    }
    connected_ = true;
    if (log_) {
        log_->Write("engine connected at " + EngineRpcUrl(address_));
        const std::string version = link_->QueryEngineVersion(kVersionWait);
        log_->Write("engine launched: pid " + std::to_string(pid) + ", version " +
                    (version.empty() ? std::string("unknown (no answer)") : version) + ", private folder " +
                    (LaunchFolder().empty() ? std::string("none") : LaunchFolder()));
    }
    return true;
}

bool EngineSession::StartEngine(const std::string& enginePath, const std::string& configPath,
                                const EngineStartParams& params, EngineUi* ui) {
    record_ = EngineStatus{};
    const std::vector<std::string> argv{
        enginePath,
        "--conf-path=" + configPath,
        "-d",
        params.DownloadDir,
        // The command line wins over the configuration's port line.
        "--rpc-listen-port=" + std::to_string(address_.port),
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

bool EngineSession::IsEngineLost() {
    return connected_ && (!process_.PollAlive() || !link_ || !link_->IsConnected());
}

bool EngineSession::IsEngineSilent() const {
    return connected_ && link_ && link_->Snapshot().silent;
}

bool EngineSession::ShutdownEngine(int timeoutMs) {
    connected_ = false;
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

void EngineSession::RetryCurrentFile() {
    if (link_) {
        link_->RetryCurrent();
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
    if (link_ && (request.advance || !request.gid.empty())) {
        link_->Refresh(std::move(request));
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
