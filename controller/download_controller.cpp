// The download controller: stages, package documents, progress, folder checks, completion, pause and close.
#include "controller/download_controller.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "app/endpoints.h"
#include "app/shared_secret.h"
#include "app/string_table.h"
#include "app/working_folder.h"
#include "controller/folder_space.h"
#include "controller/package_documents.h"
#include "log/diagnostic_log.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/pinned_file.h"
#include "platform/trust.h"
#include "platform/uuid.h"
#include "reporting/http_client.h"
#include "reporting/machine_identity.h"
#include "reporting/report_sender.h"
#include "reporting/reports.h"
#include "reporting/request_log.h"
#include "settings/autorun.h"

namespace morvel {

namespace {

constexpr const char* kPlanPath = "/dlplan.txt";
constexpr const char* kUploadLimitOption = "max-overall-upload-limit";
constexpr const char* kDownloadLimitOption = "max-overall-download-limit";

constexpr double kStartMinimumGigabytes = 15.0;
constexpr double kBrowseMinimumGigabytes = 9.0;
constexpr int kProgressRangeUpper = 10000;

// A host for the time before the window attaches itself: shows nothing and answers every question with No.
class NullHost final : public ControllerHost {
public:
    void SetStatusText(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPosition(int) override {}
    void ShowFolderEdit(bool) override {}
    void ShowBrowseButton(bool) override {}
    void ShowProgressBar(bool) override {}
    void SetFolderEditText(const std::string&) override {}
    void MoveFolderEditCaretToEnd() override {}
    void SetStartButtonMode(ControllerMode) override {}
    void SetStartButtonEnabled(bool) override {}
    MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override {
        return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
    }
    std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
    void ShowReadOnlyFolderWarning(const std::string&, const std::string&) override {}
    void ShowSlowDownloadPrompt() override {}
    void RequestClose() override {}
    void NavigatePage(const std::string&) override {}
    void StartStatusTimer() override {}
    void StopStatusTimer() override {}
    void EndProcess(int) override {}
};

NullHost gNullHost;

} // namespace

// Marks a box, picker or prompt as open for the re-entrancy rule of the header.
class DownloadController::ModalScope {
public:
    explicit ModalScope(DownloadController& controller) : controller_(controller) { ++controller_.modalDepth_; }
    ~ModalScope() { --controller_.modalDepth_; }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    DownloadController& controller_;
};

DownloadController::DownloadController(platform::System& system, bool autostart, std::shared_ptr<DiagnosticLog> log)
    : host_(&gNullHost), system_(system), log_(std::move(log)), autostart_(autostart), statusLog_(log_.get()),
      sleepInhibitor_(system_.MakeSleepInhibitor([log = log_](const std::string& line) { LogLine(log, line); })) {
    engine_.SetLog(log_);
    engine_.SetStageTable(kStageTable);
    // The list, the seed and the last file are acted on the moment the engine has them, not at the next tick.
    engine_.SetStepCallback([this] {
        std::lock_guard<std::mutex> guard(tickHostLock_);
        if (tickHost_ != nullptr) {
            tickHost_->RequestStatusTickSoon();
        }
    });
}

DownloadController::~DownloadController() {
    FinishReports(kReportShutdownGrace);
}

void DownloadController::AttachHost(ControllerHost& host) {
    host_ = &host;
    std::lock_guard<std::mutex> guard(tickHostLock_);
    tickHost_ = &host;
}

void DownloadController::DetachHost() {
    host_ = &gNullHost;
    std::lock_guard<std::mutex> guard(tickHostLock_);
    tickHost_ = nullptr;
}

bool DownloadController::FinishReports(std::chrono::milliseconds limit) {
    std::vector<std::string> givenUp;
    const bool allSent = reports_.Shutdown(limit, &givenUp);
    for (const std::string& report : givenUp) {
        LogLine(log_, "report given up at exit: " + report);
    }
    return allSent;
}

// --- start --------------------------------------------------------------------------------------------------

void DownloadController::OnInitDialog() {
    if (ended_) {
        return;
    }
    LoadSettings(settings_);
    if (log_ != nullptr) {
        // Registered before anything could quote them: reports carry both.
        log_->AddSecret(settings_.UUID);
        log_->AddSecret(GetMachineId());
        log_->Write("program start: version " + LoadResourceString(IDS_VERSION_FOLDER) + ", autorun " +
                    (autostart_ ? "yes" : "no") + ", target folder " +
                    (settings_.TargetDir.empty() ? std::string("not chosen") : settings_.TargetDir));
    }
    host_->SetFolderEditText(settings_.TargetDir);
    host_->ShowProgressBar(false);
    host_->NavigatePage(GiftPageUrl(settings_.UUID));
    if (autostart_ && StartDownload()) {
        ShowDownloadControls();
        SetMode(ControllerMode::Downloading);
    }
}

void DownloadController::OnStartButton() {
    if (ended_ || modalDepth_ > 0) {
        return;
    }
    if (settings_.TargetDir.empty()) {
        Message(kNoticeTitle, kChooseSaveFolderText, MessageIcon::None);
        return;
    }
    switch (mode_) {
    case ControllerMode::Idle:
        if (StartDownload()) {
            CheckDownloadPlan();
            reports_.Post("start statistics",
                          [pause = settings_.PauseDownLoad, log = log_] { SendStatistics(false, pause, log.get()); });
            ShowDownloadControls();
            SetMode(ControllerMode::Downloading);
        }
        break;
    case ControllerMode::Downloading:
        PauseDownload();
        break;
    case ControllerMode::Paused:
        ResumeDownload();
        break;
    case ControllerMode::ReadyToInstall:
        LaunchInstaller();
        break;
    }
}

bool DownloadController::StartDownload() {
    LogLine(log_, "download start into " + settings_.TargetDir);
    if (!CheckDownloadFolder()) {
        return false;
    }
    host_->SetProgressRange(0, kProgressRangeUpper);
    const std::string engineName = LoadResourceString(IDS_ENGINE_FILE_NAME);
    const std::string configName = LoadResourceString(IDS_ENGINE_CONFIG_NAME);
    ShutdownEngine();
    // The configuration written here and every request must carry the same secret: the user's stored one, or
    // one made for this launch alone.
    engine_.SetSecret(IsUsableSecret(settings_.EngineSecret) ? settings_.EngineSecret : MakeEngineSecret());
    int error = 0;
    if (!engine_.PrepareLaunchFolder(error)) {
        ShowEngineStartFailure(EngineStartFailureText(error), kEngineStartFailureCaption);
        return false;
    }
    const std::string& folder = engine_.LaunchFolder();
    const std::string& secret = engine_.Secret();
    errno = 0;
    if (!PrepareLaunchFiles(folder, engineName, configName, secret, enginePath_, engineConfigPath_)) {
        // A start that cannot happen says so, with the system's reason.
        ShowEngineStartFailure(EngineStartFailureText(errno != 0 ? errno : EIO), kEngineStartFailureCaption);
        engine_.ShutdownEngine();
        return false;
    }
    const std::string listUrl = LoadResourceString(IDS_PACKAGE_LIST_URL);
    if (listUrl.empty()) {
        LogLine(log_, "no start: the program names no package list address");
        return false;
    }
    // A list left by an earlier run must not stand in for this one's.
    RemoveStaleDocument(settings_.TargetDir, platform::LastPathComponent(listUrl));
    pipeline_ = PackagePipeline(PackagePublicKeyText());
    if (!pipeline_.Signed()) {
        LogLine(log_, "unsigned package: this build has no package key, so the package list is not verified");
    }
    return LaunchEngine(listUrl);
}

bool DownloadController::LaunchEngine(const std::string& firstUrl) {
    EngineStartParams params;
    params.FirstUrl = firstUrl;
    params.DownloadDir = settings_.TargetDir;
    if (status_.P2PState == 0) {
        statusLog_.Reset();
        // The connection is made off the window thread; the ticks take its outcome (TakeEngineStart). A failed
        // start shows its message; the timer still runs, as the user can only close then.
        if (engine_.BeginEngineStart(enginePath_, engineConfigPath_, params)) {
            engineStarting_ = true;
            // The network settings show the stored limits as in force, so the new engine gets them as soon as it
            // is connected rather than the configuration file's.
            SendSpeedLimits();
        } else {
            EngineStartFailed();
        }
    }
    StartTimer();
    return true;
}

bool DownloadController::TakeEngineStart() {
    switch (engine_.PollEngineStart()) {
    case EngineSession::EngineStart::Connecting:
        return false;
    case EngineSession::EngineStart::Failed:
        // Behind an open box the message waits for the first tick after it.
        if (modalDepth_ > 0) {
            return false;
        }
        EngineStartFailed();
        return true;
    case EngineSession::EngineStart::None:
    case EngineSession::EngineStart::Connected:
        break;
    }
    engineStarting_ = false;
    return true;
}

void DownloadController::EngineStartFailed() {
    engineStarting_ = false;
    EndAwake("the engine did not start");
    ShowEngineStartFailure(EngineStartFailureText(engine_.LastEngineErrorCode()), kEngineStartFailureCaption);
}

void DownloadController::ShowEngineStartFailure(const std::string& text, const std::string& caption) {
    Message(caption, text, MessageIcon::Error, MessageButtons::Ok, false);
}

// --- the heartbeat ------------------------------------------------------------------------------------------

void DownloadController::OnStatusTick() {
    if (ended_) {
        return;
    }
    // Taken with the timer stopped too (a pause during the wait): the engine asks for a tick once it is settled.
    if (engineStarting_ && !TakeEngineStart()) {
        return;
    }
    if (!timerRunning_) {
        return;
    }
    AdoptPlanTicket();
    engine_.GetEngineStatus(status_);
    LogTick();
    const int stage = status_.P2PState;
    if (stage >= 0 && stage <= kStageLastEarly) {
        OnEarlyStage();
    } else if (stage == kStageDownloading) {
        OnDownloadingTick();
    } else if (stage == kStageComplete) {
        OnCompleteTick();
    }
    if (!ended_) {
        UpdateAwake();
    }
    // Shown once the tick is over, so further ticks keep the line moving behind the prompt; with a box open it
    // waits for a tick after that box.
    if (slowPromptDue_ && !ended_ && modalDepth_ == 0) {
        slowPromptDue_ = false;
        LogLine(log_, "slow download: prompt shown");
        ModalScope modal(*this);
        host_->ShowSlowDownloadPrompt();
    }
}

void DownloadController::LogTick() {
    if (log_ == nullptr) {
        return;
    }
    EngineLoss loss = EngineLoss::None;
    if (status_.Status == kEngineStatusError && engine_.IsEngineLost()) {
        loss = engine_.PollEngineProcess() ? EngineLoss::ConnectionClosed : EngineLoss::ProcessEnded;
    } else if (status_.Status == kEngineStatusError && engine_.IsEngineSilent()) {
        loss = EngineLoss::Silent;
    }
    statusLog_.Observe(status_, engine_.Snapshot().statusReply, loss, engine_.TakeQueueEvents());
}

void DownloadController::OnEarlyStage() {
    const int stage = status_.P2PState;
    if (*kStageTexts[static_cast<std::size_t>(stage)] != '\0') {
        SetStatusLine(kStageTexts[static_cast<std::size_t>(stage)]);
    }
    if (status_.Status == kEngineStatusError) {
        if (!RepairFileError()) {
            FatalEngineError();
        }
        return;
    }
    if (stage == kStagePackageList && status_.Status == kEngineStatusComplete) {
        HandlePackageList();
    }
    if (stage == kStageSeedFile && !ended_) {
        settings_.UUID = MakeUuidText();
        if (log_ != nullptr) {
            log_->AddSecret(settings_.UUID);
        }
        host_->NavigatePage(GiftPageUrl(settings_.UUID));
        if (status_.Status == kEngineStatusComplete) {
            HandleSeedFile();
        }
    }
}

void DownloadController::FatalEngineError() {
    EndWithMessage(kFatalEngineText);
}

void DownloadController::EndWithMessage(const std::string& text) {
    // Behind an open box the end waits: what calls for it is still there at the first tick after the box.
    if (modalDepth_ > 0) {
        return;
    }
    StopTimer();
    EndAwake("download ended");
    Message(kNoticeTitle, text, MessageIcon::Error);
    ShutdownEngine();
    EndProcess();
}

void DownloadController::PackageUnverified(const std::string& file, const std::string& why) {
    // Behind an open box this comes again at the next tick: said once, when the box can be shown.
    if (modalDepth_ == 0) {
        LogLine(log_, why);
    }
    if (file.empty()) {
        EndWithMessage(kPackageUnverifiedText);
        return;
    }
    char text[1024];
    std::snprintf(text, sizeof text, kFileUnverifiedFormat, file.c_str());
    EndWithMessage(text);
}

void DownloadController::ShutdownEngine() {
    SetStatusLine("");
    StopTimer();
    engineStarting_ = false;
    // Ends the engine by its id and by name, waits for it, and stops its console channel and connection.
    engine_.ShutdownEngine();
}

void DownloadController::SetStatusLine(const std::string& text) {
    host_->SetStatusText(text);
}

// --- plan and package documents -----------------------------------------------------------------------------

void DownloadController::CheckDownloadPlan() {
    machineId_ = GetMachineId();
    if (log_ != nullptr) {
        log_->AddSecret(machineId_);
    }
    // The plan is fetched by the report sender, so the window never waits on the network. The ticket is drawn
    // there the moment the plan has answered; the window thread takes it over at its next tick or close,
    // whichever comes first, so a pause and close right after the start keep it too.
    auto ticket = std::make_shared<std::atomic<int>>(settings_.PlanValue);
    planTicket_ = ticket;
    reports_.Post("plan request", [ticket, id = machineId_, url = PlanServer() + kPlanPath, log = log_] {
        std::string reply;
        if (!LoggedHttpGet(url, reply, log.get(), "plan")) {
            SendPlanFailureReport(id, log.get());
            return;
        }
        // Whether the ticket is admitted (at most the plan number) changes nothing in the start sequence.
        static_cast<void>(PlanNumber(reply));
        if (ticket->load() == -1) {
            std::mt19937 generator(static_cast<std::uint32_t>(std::time(nullptr)));
            std::uniform_int_distribution<int> draw(1, 100);
            ticket->store(draw(generator));
        }
    });
}

void DownloadController::AdoptPlanTicket() {
    if (!planTicket_) {
        return;
    }
    if (const int ticket = planTicket_->load(); ticket != -1) {
        settings_.PlanValue = ticket;
        planTicket_.reset();
    }
}

bool DownloadController::CurrentFilePath(std::string& path) const {
    // The engine stores the file under the name it was given; anything else never reaches the disk here.
    if (!IsSafeRelativeName(status_.FileName) || status_.FileName.find('/') != std::string::npos) {
        return false;
    }
    path = settings_.TargetDir + "/" + status_.FileName;
    // The engine says "complete" a moment before it lets go of the file (its control file goes last): a tick
    // right after the announcement waits for the next one.
    return !EngineStillHolds(status_.FileName);
}

bool DownloadController::EngineStillHolds(const std::string& fileName) const {
    return platform::KindOf(settings_.TargetDir + "/" + fileName + kEngineControlSuffix) != platform::PathKind::Missing;
}

void DownloadController::HandlePackageList() {
    std::string path;
    if (!CurrentFilePath(path)) {
        return;
    }
    const double free = FreeGigabytes(system_, settings_.TargetDir);
    PipelineStep step =
        pipeline_.OnPackageList(path, settings_.TargetDir, free, UrlOrigin(LoadResourceString(IDS_PACKAGE_LIST_URL)));
    if (step.action == PipelineAction::Queue || step.action == PipelineAction::NoSpace) {
        engine_.SetStatusValue("TotalByte", pipeline_.TotalSizeText());
    }
    ApplyPipelineStep(std::move(step));
}

void DownloadController::HandleSeedFile() {
    // Only the seed's own completion: a tick that reads the stage's step before the seed was handed over sees the
    // package list still as the file complete.
    if (status_.FileName != pipeline_.SeedName()) {
        return;
    }
    std::string path;
    if (!CurrentFilePath(path)) {
        return;
    }
    const double free = FreeGigabytes(system_, settings_.TargetDir);
    ApplyPipelineStep(pipeline_.OnSeedFile(path, settings_.TargetDir, status_.TotalByte, free));
}

void DownloadController::ApplyPipelineStep(PipelineStep step) {
    switch (step.action) {
    case PipelineAction::Wait:
        return;
    case PipelineAction::Fatal:
        LogLine(log_, step.log);
        FatalEngineError();
        return;
    case PipelineAction::Unverified:
        PackageUnverified(step.file, step.log);
        return;
    case PipelineAction::NoSpace:
        if (modalDepth_ > 0) {
            return; // refused at the first tick after the open box
        }
        LogLine(log_, step.log);
        EndAwake("download refused");
        Message(kNoticeTitle,
                step.neededGigabytes > 0
                    ? kNeededSpacePrefix + std::to_string(step.neededGigabytes) + kNeededSpaceSuffix
                    : std::string(kSeedSpaceText),
                MessageIcon::Error);
        host_->RequestClose();
        return;
    case PipelineAction::Queue:
        if (!step.log.empty()) {
            LogLine(log_, step.log);
        }
        for (QueuedFile& file : step.files) {
            engine_.EnqueueFile(std::move(file));
        }
        return;
    }
}

bool DownloadController::RepairFileError() {
    // Only the engine's own report on the file under way can be repaired; a lost or frozen engine cannot.
    if (engine_.IsEngineLost() || engine_.IsEngineSilent()) {
        return false;
    }
    const EngineSnapshot snapshot = engine_.Snapshot();
    const FileInFlight* failed = snapshot.queue.FirstFailed();
    if (failed == nullptr) {
        return false;
    }
    const RepairStep repair = pipeline_.OnFileError(settings_.TargetDir, failed->fileName, failed->errorCode);
    switch (repair.action) {
    case RepairAction::Retry:
        LogLine(log_, repair.log);
        engine_.RetryFile(failed->fileName);
        return true;
    case RepairAction::Unverified:
        PackageUnverified(failed->fileName, repair.log);
        return true;
    case RepairAction::Fatal:
        break;
    }
    return false;
}

// --- progress -----------------------------------------------------------------------------------------------

void DownloadController::OnDownloadingTick() {
    speedWindow_.Add(status_.DownloadBandWidth);
    const float meanSpeed = speedWindow_.MeanSpeed();
    if (status_.Status == kEngineStatusError) {
        if (!RepairFileError()) {
            FatalEngineError();
        }
        return;
    }
    // The engine pauses asynchronously: a resume that reached it before the pause had taken effect did nothing,
    // and the download would stay paused for good. Asking again is harmless.
    if (status_.Status == kEngineStatusPaused && mode_ == ControllerMode::Downloading) {
        engine_.UnpauseAll();
    }
    UpdateSpeedLine(RemainingText(meanSpeed, status_.IncompleteByte), meanSpeed);
}

void DownloadController::UpdateSpeedLine(const std::string& remaining, float meanSpeed) {
    if (status_.P2PState == kStageComplete) {
        status_.Percentage = 100.0F;
        SetStatusLine("");
    } else {
        if (slowDownload_.Check(meanSpeed)) {
            slowPromptDue_ = true;
        }
        SetStatusLine(SpeedLine(meanSpeed, status_.TotalByte, status_.IncompleteByte, remaining));
    }
    const int step = ProgressStepFor(status_.Percentage);
    if (step != progressStep_) {
        progressStep_ = step;
        const int percent = ProgressPercent(status_.Percentage);
        reports_.Post("progress " + std::to_string(percent) + "%",
                      [percent, uuid = settings_.UUID, log = log_] { SendProgress(percent, uuid, log.get()); });
    }
    host_->SetProgressPosition(BarPosition(status_.Percentage));
}

// --- folder -------------------------------------------------------------------------------------------------

bool DownloadController::CheckDownloadFolder() {
    // A typed folder is shown and stored as the system spells paths.
    if (std::string spelled = FolderSpelledWith(settings_.TargetDir, platform::FolderSeparator());
        spelled != settings_.TargetDir) {
        settings_.TargetDir = std::move(spelled);
        host_->SetFolderEditText(settings_.TargetDir);
    }
    // Before the folder's existence: a download into a folder the settings file cannot keep would lose its
    // resume at the next start, which would then find no folder.
    if (!system_.CanSpellInSystemCodePage(settings_.TargetDir)) {
        LogLine(log_, "folder check refused: the system code page cannot spell " + settings_.TargetDir);
        Message(kNoticeTitle, kUnspellableFolderText, MessageIcon::Error);
        return false;
    }
    if (platform::KindOf(settings_.TargetDir) != platform::PathKind::Folder) {
        LogLine(log_, "folder check refused: " + settings_.TargetDir + " is not a folder");
        Message(kNoticeTitle, kFolderMissingText, MessageIcon::Error);
        return false;
    }
    if (const double free = FreeGigabytes(system_, settings_.TargetDir); free < kStartMinimumGigabytes) {
        LogLine(log_, "folder check refused at the start: " + GigabytesText(free) + " free, " +
                          GigabytesText(kStartMinimumGigabytes) + " needed");
        Message(kNoticeTitle, kStartSpaceText, MessageIcon::Error);
        host_->RequestClose();
        return false;
    }
    return true;
}

void DownloadController::OnBrowseButton() {
    // The folder is fixed once the download has started.
    if (ended_ || modalDepth_ > 0 || mode_ != ControllerMode::Idle) {
        return;
    }
    std::string chosen;
    for (;;) {
        std::optional<std::string> picked;
        {
            ModalScope modal(*this);
            picked = host_->ChooseFolder(kBrowseTitle);
        }
        if (!picked) {
            return;
        }
        if (!system_.CanSpellInSystemCodePage(*picked)) {
            LogLine(log_, "folder check refused: the system code page cannot spell " + *picked);
            Message(kNoticeTitle, kUnspellableFolderText, MessageIcon::Error);
            continue;
        }
        if (!system_.IsReadOnlyFolder(*picked)) {
            chosen = *picked;
            break;
        }
        LogLine(log_, "folder check refused: " + *picked + " is read-only");
        ModalScope modal(*this);
        host_->ShowReadOnlyFolderWarning(kNoticeTitle, kReadOnlyText);
    }
    settings_.TargetDir = FolderSpelledWith(chosen, platform::FolderSeparator());
    host_->SetFolderEditText(settings_.TargetDir);
    if (const double free = FreeGigabytes(system_, settings_.TargetDir); free < kBrowseMinimumGigabytes) {
        LogLine(log_, "folder check refused for the chosen folder: " + GigabytesText(free) + " free, " +
                          GigabytesText(kBrowseMinimumGigabytes) + " needed");
        Message(kNoticeTitle, kBrowseSpaceText, MessageIcon::Error);
        return;
    }
    settings_.TargetDir = FolderInside(settings_.TargetDir, SubfolderNameNow(), platform::FolderSeparator());
    CreateDirectoryChain(settings_.TargetDir);
    host_->SetFolderEditText(settings_.TargetDir);
}

void DownloadController::OnFolderEditChanged(const std::string& text) {
    if (ended_) {
        return;
    }
    if (mode_ == ControllerMode::Idle) {
        settings_.TargetDir = text;
        return;
    }
    if (text != settings_.TargetDir) {
        host_->SetFolderEditText(settings_.TargetDir);
        host_->MoveFolderEditCaretToEnd();
    }
}

void DownloadController::OpenDownloadFolder() {
    if (ended_) {
        return;
    }
    system_.OpenWithDesktop(settings_.TargetDir, {});
}

void DownloadController::OpenLogFolder() {
    const DiagnosticLog fallback(DiagnosticLog::DefaultFolder());
    const DiagnosticLog& log = log_ != nullptr ? *log_ : fallback;
    if (log.CreateFolder()) {
        system_.OpenWithDesktop(log.Folder(), {});
    }
}

// --- completion ---------------------------------------------------------------------------------------------

void DownloadController::OnCompleteTick() {
    UpdateSpeedLine(kNoTimeLeft, 0.0F);
    // Behind an open box the completion waits for the first tick after it, which sees the same status.
    if (status_.FileName.empty() || modalDepth_ > 0 || EngineStillHolds(status_.FileName)) {
        return;
    }
    mode_ = ControllerMode::ReadyToInstall;
    settings_.EnableAutoRun = false;
    settings_.PauseDownLoad = false;
    reports_.Post("completion statistics",
                  [pause = settings_.PauseDownLoad, log = log_] { SendStatistics(true, pause, log.get()); });
    host_->SetStartButtonMode(mode_);
    UpdateAwake();
    StopTimer();
    Message(kNoticeTitle, kCompleteText, MessageIcon::None, MessageButtons::Ok, false);
}

void DownloadController::LaunchInstaller() {
    RemoveAutorun();
    settings_.EnableAutoRun = false;
    host_->ShowFolderEdit(false);
    // Only a file the package listed is ever started: never one that merely lies in the folder.
    const std::optional<SeedEntry> entry = pipeline_.Installer();
    const std::string installer = entry ? platform::LastPathComponent(entry->name) : std::string(status_.FileName);
    const std::string path = settings_.TargetDir + "/" + installer;
    const InstallerStart start = entry ? StartCheckedInstaller(*entry, path) : InstallerStart::Failed;
    if (start == InstallerStart::Started) {
        LogLine(log_, "installer launched: " + installer + " in " + settings_.TargetDir);
        ShutdownEngine();
        EndProcess();
        return;
    }
    char text[1024];
    // A file that is not the one the package delivered is never offered for a double-click.
    std::snprintf(text, sizeof text, start == InstallerStart::Refused ? kFileUnverifiedFormat : kInstallerFailureFormat,
                  installer.c_str());
    Message(kNoticeTitle, text, MessageIcon::Warning, MessageButtons::Ok, false);
}

DownloadController::InstallerStart DownloadController::StartCheckedInstaller(const SeedEntry& installer,
                                                                             const std::string& path) {
    const std::string name = platform::LastPathComponent(installer.name);
    // Held from the hash to the hand-off: on Windows nobody may write, rename or delete it meanwhile; on POSIX
    // the path must still name the very file that was hashed.
    platform::PinnedFile file(path);
    if (!file.ok()) {
        LogLine(log_,
                "installer launch failed: " + name + " cannot be opened as a plain file in " + settings_.TargetDir);
        return InstallerStart::Failed;
    }
    if (!installer.sha256.empty()) {
        const std::string sha256 = Sha256HexOf(file);
        if (sha256 != installer.sha256) {
            LogLine(log_, "installer refused: " + name + " has SHA-256 " + sha256 + ", the package gives " +
                              installer.sha256);
            return InstallerStart::Refused;
        }
    }
    if (const std::string publisher = InstallerPublisher(); !publisher.empty()) {
        std::string why;
        if (!platform::CheckInstallerPublisher(path, publisher, why)) {
            LogLine(log_, "installer refused: " + name + ": " + why);
            return InstallerStart::Refused;
        }
    }
    if (!file.StillNamedBy(path)) {
        LogLine(log_, "installer refused: " + name + " was replaced after it was checked");
        return InstallerStart::Refused;
    }
    // An argument vector, not a command line: no quoting needed for blanks in the folder.
    if (!system_.OpenWithDesktop(path, settings_.TargetDir)) {
        LogLine(log_, "installer launch failed: " + name + " in " + settings_.TargetDir);
        return InstallerStart::Failed;
    }
    return InstallerStart::Started;
}

// --- pause, resume, close -----------------------------------------------------------------------------------

void DownloadController::PauseDownload() {
    LogLine(log_, "paused by the user");
    host_->SetStartButtonEnabled(false);
    SetStatusLine("");
    StopTimer();
    engine_.PauseAll();
    SetMode(ControllerMode::Paused);
    host_->SetStartButtonEnabled(true);
}

void DownloadController::ResumeDownload() {
    LogLine(log_, "resumed by the user");
    host_->SetStartButtonEnabled(false);
    engine_.UnpauseAll();
    SetMode(ControllerMode::Downloading);
    StartTimer();
    host_->SetStartButtonEnabled(true);
}

void DownloadController::OnClose() {
    if (ended_ || closing_) {
        return;
    }
    closing_ = true;
    AdoptPlanTicket();
    SaveSettings(settings_, false);
    switch (mode_) {
    case ControllerMode::Idle:
        LogLine(log_, "close: no download running");
        break;
    case ControllerMode::ReadyToInstall:
        LogLine(log_, "close: download complete, installer not started; autostart entry removed");
        RemoveAutorun();
        break;
    case ControllerMode::Downloading:
    case ControllerMode::Paused:
        if (status_.P2PState == kStageComplete && !status_.FileName.empty()) {
            LogLine(log_, "close: download complete");
            break;
        }
        if (Message(kCloseTitle, kCloseQuestion, MessageIcon::None, MessageButtons::YesNo) != MessageAnswer::Yes) {
            LogLine(log_, "close cancelled: the user keeps the download running");
            closing_ = false;
            return;
        }
        LogLine(log_, "close: the user stops the download at " + std::to_string(static_cast<int>(status_.Percentage)) +
                          "%, to continue at the next start" +
                          (settings_.EnableAutoRun ? "; autostart entry added" : "; autostart is off"));
        SaveSettings(settings_, true);
        AddAutorun(settings_);
        break;
    }
    ShutdownEngine();
    EndProcess();
}

void DownloadController::ApplyNetworkSettings(const NetworkSettingValues& values) {
    if (ended_) {
        return;
    }
    settings_.EnableUploadSpeed = values.EnableUploadSpeed;
    settings_.EnableDownloadSpeed = values.EnableDownloadSpeed;
    settings_.EnableAutoRun = values.EnableAutoRun;
    settings_.UploadSpeed = values.UploadSpeed;
    settings_.DownloadSpeed = values.DownloadSpeed;
    SendSpeedLimits();
    if (!settings_.EnableAutoRun) {
        RemoveAutorun();
    }
}

void DownloadController::SendSpeedLimits() {
    engine_.ChangeGlobalOption(kUploadLimitOption, settings_.EnableUploadSpeed
                                                       ? std::to_string(settings_.UploadSpeed) + "K"
                                                       : std::string("0"));
    engine_.ChangeGlobalOption(kDownloadLimitOption, settings_.EnableDownloadSpeed
                                                         ? std::to_string(settings_.DownloadSpeed) + "K"
                                                         : std::string("0"));
}

// --- keeping the machine awake ------------------------------------------------------------------------------

void DownloadController::UpdateAwake() {
    if (awakeEnded_) {
        return;
    }
    AwakeSample sample;
    sample.mode = mode_;
    sample.stage = status_.P2PState;
    sample.downloadSpeed = status_.DownloadBandWidth;
    sample.incompleteBytes = status_.IncompleteByte;
    sample.engineFailed = status_.Status == kEngineStatusError;
    const AwakeDecision decision = awakePolicy_.Decide(sample, std::chrono::steady_clock::now());
    if (decision.keepAwake != awake_) {
        awake_ = decision.keepAwake;
        sleepInhibitor_->Hold(awake_, decision.why);
    }
}

void DownloadController::EndAwake(const char* why) {
    awakeEnded_ = true;
    if (awake_) {
        awake_ = false;
        sleepInhibitor_->Hold(false, why);
    }
}

// --- helpers ------------------------------------------------------------------------------------------------

void DownloadController::StartTimer() {
    timerRunning_ = true;
    host_->StartStatusTimer();
}

void DownloadController::StopTimer() {
    timerRunning_ = false;
    host_->StopStatusTimer();
}

void DownloadController::SetMode(ControllerMode mode) {
    mode_ = mode;
    host_->SetStartButtonMode(mode_);
    UpdateAwake();
}

void DownloadController::ShowDownloadControls() {
    host_->ShowBrowseButton(false);
    host_->ShowFolderEdit(false);
    host_->ShowProgressBar(true);
}

void DownloadController::EndProcess() {
    // The reports still pending are waited for by the program object once the window is gone (FinishReports).
    EndAwake("program ends");
    LogLine(log_, "program ends");
    ended_ = true;
    host_->EndProcess(0);
}

MessageAnswer DownloadController::Message(const std::string& title, const std::string& text, MessageIcon icon,
                                          MessageButtons buttons, bool ownedByDialog) {
    LogLine(log_, "message box [" + title + "]: " + text);
    MessageBoxRequest request;
    request.title = title;
    request.text = text;
    request.icon = icon;
    request.buttons = buttons;
    request.ownedByDialog = ownedByDialog;
    ModalScope modal(*this);
    return host_->ShowMessageBox(request);
}

} // namespace morvel
