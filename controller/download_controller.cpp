// The download controller: stages, package documents, progress, folder checks, completion, pause and close.
#include "controller/download_controller.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <system_error>

#include "app/endpoints.h"
#include "app/shared_secret.h"
#include "app/string_table.h"
#include "app/working_folder.h"
#include "controller/folder_space.h"
#include "controller/package_documents.h"
#include "log/diagnostic_log.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/folders.h"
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
constexpr const char* kInstallerSuffix = ".exe";

constexpr double kStartMinimumGigabytes = 15.0;
constexpr double kBrowseMinimumGigabytes = 9.0;
constexpr double kBytesPerGigabyte = 1073741824.0;
constexpr int kProgressRangeUpper = 10000;

std::string GigabytesText(double gigabytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", gigabytes);
    return text;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Size of a regular file that opens for reading, or false.
bool OpenedFileSize(const std::string& path, std::uint64_t& size) {
    std::uint64_t length = 0;
    const platform::ReadFileHandle file = platform::OpenRegularFile(path, length);
    if (file == platform::kNoReadFile) {
        return false;
    }
    platform::CloseReadFile(file);
    size = length;
    return true;
}

} // namespace

// Marks a handler as running for the re-entrancy rule of the header.
class DownloadController::HandlerScope {
public:
    explicit HandlerScope(DownloadController& controller) : controller_(controller) { ++controller_.handlerDepth_; }
    ~HandlerScope() { --controller_.handlerDepth_; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    DownloadController& controller_;
};

DownloadController::DownloadController(ControllerHost& host, platform::System& system, bool autostart,
                                       DiagnosticLog* log)
    : host_(host), system_(system), log_(log), autostart_(autostart), statusLog_(log) {
    engine_.SetLog(log_);
}

DownloadController::~DownloadController() = default;

// --- start --------------------------------------------------------------------------------------------------

void DownloadController::OnInitDialog() {
    if (ended_) {
        return;
    }
    HandlerScope scope(*this);
    LoadSettings(settings_);
    if (log_ != nullptr) {
        // Registered before anything could quote them: reports carry both.
        log_->AddSecret(settings_.UUID);
        log_->AddSecret(GetMachineId());
        log_->Write("program start: version " + LoadResourceString(IDS_VERSION_FOLDER) + ", autorun " +
                    (autostart_ ? "yes" : "no") + ", target folder " +
                    (settings_.TargetDir.empty() ? std::string("not chosen") : settings_.TargetDir));
    }
    host_.SetFolderEditText(settings_.TargetDir);
    host_.ShowProgressBar(false);
    host_.NavigatePage(GiftPageUrl(settings_.UUID));
    if (autostart_ && StartDownload()) {
        ShowDownloadControls();
        SetMode(ControllerMode::Downloading);
    }
}

void DownloadController::OnStartButton() {
    if (ended_ || handlerDepth_ > 0) {
        return;
    }
    HandlerScope scope(*this);
    if (settings_.TargetDir.empty()) {
        Message(kNoticeTitle, kChooseSaveFolderText, MessageIcon::None);
        return;
    }
    switch (mode_) {
    case ControllerMode::Idle:
        if (StartDownload()) {
            CheckDownloadPlan();
            reports_.Post([pause = settings_.PauseDownLoad, log = log_] { SendStatistics(false, pause, log); });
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
    host_.SetProgressRange(0, kProgressRangeUpper);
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
    std::string ignored;
    errno = 0;
    if (!UnpackProgramResource(IDR_PROGRAM_COPYING, folder, kCopyingFileName, secret, ignored) ||
        !UnpackProgramResource(IDR_PROGRAM_LICENSE_OPENSSL, folder, kLicenseOpenSslFileName, secret, ignored) ||
        !UnpackProgramResource(IDR_PROGRAM_ENGINE, folder, engineName, secret, enginePath_) ||
        !UnpackProgramResource(IDR_PROGRAM_ENGINE_CONFIG, folder, configName, secret, engineConfigPath_)) {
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
    return LaunchEngine(listUrl);
}

bool DownloadController::LaunchEngine(const std::string& firstUrl) {
    EngineStartParams params;
    params.FirstUrl = firstUrl;
    params.DownloadDir = settings_.TargetDir;
    if (status_.P2PState == 0) {
        statusLog_.Reset();
        // A failed start has shown its message; the timer still runs, as the user can only close now.
        engine_.StartEngine(enginePath_, engineConfigPath_, params, this);
    }
    host_.StartStatusTimer();
    return true;
}

void DownloadController::ShowEngineStartFailure(const std::string& text, const std::string& caption) {
    Message(caption, text, MessageIcon::Error, MessageButtons::Ok, false);
}

// --- the heartbeat ------------------------------------------------------------------------------------------

void DownloadController::OnStatusTick() {
    if (ended_ || handlerDepth_ > 0) {
        return;
    }
    {
        HandlerScope scope(*this);
        for (const ReportSender::Completion& done : reports_.TakeCompleted()) {
            done();
        }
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
    }
    // Shown once the tick is over, so further ticks keep the line moving behind the prompt.
    if (slowPromptDue_ && !ended_) {
        slowPromptDue_ = false;
        LogLine(log_, "slow download: prompt shown");
        host_.ShowSlowDownloadPrompt();
    }
}

void DownloadController::LogTick() {
    if (log_ == nullptr) {
        return;
    }
    EngineLoss loss = EngineLoss::None;
    if (status_.Status == kEngineStatusError && engine_.IsEngineLost()) {
        loss = engine_.IsEngineProcessAlive() ? EngineLoss::ConnectionClosed : EngineLoss::ProcessEnded;
    } else if (status_.Status == kEngineStatusError && engine_.IsEngineSilent()) {
        loss = EngineLoss::Silent;
    }
    statusLog_.Observe(status_, engine_.CopyStatusReplyBuffer(), loss, engine_.TakeQueueEvents());
}

void DownloadController::OnEarlyStage() {
    const int stage = status_.P2PState;
    if (*kStageTexts[static_cast<std::size_t>(stage)] != '\0') {
        SetStatusLine(kStageTexts[static_cast<std::size_t>(stage)]);
    }
    if (status_.Status == kEngineStatusError) {
        FatalEngineError();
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
        host_.NavigatePage(GiftPageUrl(settings_.UUID));
        if (status_.Status == kEngineStatusComplete) {
            HandleSeedFile();
        }
    }
}

void DownloadController::FatalEngineError() {
    host_.StopStatusTimer();
    Message(kNoticeTitle, kFatalEngineText, MessageIcon::Error);
    ShutdownEngine();
    EndProcess();
}

void DownloadController::ShutdownEngine() {
    SetStatusLine("");
    host_.StopStatusTimer();
    // Ends the engine by its id and by name, waits for it, and stops its console channel and connection.
    engine_.ShutdownEngine();
}

void DownloadController::SetStatusLine(const std::string& text) {
    host_.SetStatusText(text);
}

// --- plan and package documents -----------------------------------------------------------------------------

void DownloadController::CheckDownloadPlan() {
    machineId_ = GetMachineId();
    if (log_ != nullptr) {
        log_->AddSecret(machineId_);
    }
    // The plan is fetched by the report sender, so the window never waits on the network; what it decides comes
    // back to the window thread at the next tick.
    reports_.PostWithResult(
        [this, id = machineId_, url = PlanServer() + kPlanPath, log = log_]() -> ReportSender::Completion {
            std::string reply;
            if (!LoggedHttpGet(url, reply, log, "plan")) {
                SendPlanFailureReport(id, log);
                return {};
            }
            return [this, planNumber = PlanNumber(reply)] {
                if (settings_.PlanValue == -1) {
                    std::mt19937 generator(static_cast<std::uint32_t>(std::time(nullptr)));
                    std::uniform_int_distribution<int> ticket(1, 100);
                    settings_.PlanValue = ticket(generator);
                }
                // Whether the ticket is admitted (at most the plan number) changes nothing in the start sequence.
                static_cast<void>(planNumber);
            };
        });
}

bool DownloadController::CurrentFilePath(std::string& path) const {
    // The engine stores the file under the name it was given; anything else never reaches the disk here.
    if (!IsSafeRelativeName(status_.FileName) || status_.FileName.find('/') != std::string::npos) {
        return false;
    }
    path = settings_.TargetDir + "/" + status_.FileName;
    return true;
}

FileReadResult DownloadController::ReadCurrentFile(std::size_t maxBytes, std::string& bytes) const {
    std::string path;
    if (!CurrentFilePath(path)) {
        return FileReadResult::Unreadable;
    }
    return ReadBoundedFile(path, maxBytes, bytes);
}

void DownloadController::HandlePackageList() {
    std::string text;
    const FileReadResult read = ReadCurrentFile(kMaxPackageListBytes, text);
    if (read == FileReadResult::Unreadable) {
        return;
    }
    const PackageList list = read == FileReadResult::Ok ? ParsePackageList(text) : PackageList{};
    packageBaseUrl_ = list.baseUrl;
    const std::uint64_t seedSize = ParseDecimalU64(list.seedSizeText);
    // Documents that would send the engine to another scheme or write outside the folder are not followed, nor
    // is a package list too long to be one or a seed name no file can have.
    const std::string seedFile = platform::LastPathComponent(list.seedName);
    if (read != FileReadResult::Ok || !IsHttpUrl(packageBaseUrl_) || !IsSafeSeedLocation(list.seedName) ||
        !IsUsableFileName(list.seedName.substr(1))) {
        LogLine(log_, read != FileReadResult::Ok
                          ? "package list refused: longer than a package list can be"
                          : "package list refused: its base address is not http or its seed name is unusable");
        FatalEngineError();
        return;
    }
    engine_.SetStatusValue("TotalByte", list.totalSizeText);
    const double seedGigabytes = static_cast<double>(seedSize) / kBytesPerGigabyte;
    if (const double free = FreeGigabytes(system_, settings_.TargetDir); seedGigabytes > free) {
        LogLine(log_, "folder check refused for the seed file: " + GigabytesText(free) + " free, " +
                          GigabytesText(seedGigabytes) + " needed");
        Message(kNoticeTitle, kSeedSpaceText, MessageIcon::Error);
        host_.RequestClose();
        return;
    }
    // A stale seed is where the engine stores the seed: under its last component. Only a plain file goes; a
    // link is not followed and a folder not touched.
    const std::string stale = settings_.TargetDir + "/" + seedFile;
    platform::RemoveIfPlainFile(stale);
    engine_.EnqueueUrl(UrlOrigin(LoadResourceString(IDS_PACKAGE_LIST_URL)) + PercentEncodePath(list.seedName),
                       seedFile);
}

void DownloadController::HandleSeedFile() {
    std::string path;
    if (!CurrentFilePath(path)) {
        return;
    }
    std::vector<std::string> names;
    const SeedNamesResult read = ReadSeedNames(path, names);
    if (read == SeedNamesResult::Unreadable) {
        return;
    }
    // More names than any package has, or a name no file can have: the engine would wait for ever or fail.
    if (read != SeedNamesResult::Ok || std::any_of(names.begin(), names.end(), [](const std::string& name) {
            return IsSafeRelativeName(name) && !IsUsableFileName(name);
        })) {
        FatalEngineError();
        return;
    }

    std::uint64_t present = 0;
    for (const std::string& name : names) {
        std::uint64_t size = 0;
        // The engine stores every file under the last component of its name, so that is where it is counted.
        if (!IsSafeRelativeName(name) ||
            !OpenedFileSize(settings_.TargetDir + "/" + platform::LastPathComponent(name), size)) {
            break;
        }
        present += size;
    }
    const std::uint64_t needed = NeededGigabytes(status_.TotalByte, present);
    if (const double free = FreeGigabytes(system_, settings_.TargetDir); static_cast<double>(needed) > free) {
        LogLine(log_, "folder check refused for the package: " + GigabytesText(free) + " free, " +
                          std::to_string(needed) + " GB needed");
        Message(kNoticeTitle, kNeededSpacePrefix + std::to_string(needed) + kNeededSpaceSuffix, MessageIcon::Error);
        host_.RequestClose();
        return;
    }
    // A seed that names nothing to fetch (not gzip, or no usable entry) would otherwise run on to "download
    // complete" with no package on disk: it is an error like any other the engine reports.
    if (std::none_of(names.begin(), names.end(), IsSafeRelativeName)) {
        LogLine(log_, "seed file refused: it names no file to fetch");
        FatalEngineError();
        return;
    }
    for (const std::string& name : names) {
        if (IsSafeRelativeName(name)) {
            engine_.EnqueueUrl(PackageFileUrl(packageBaseUrl_, name), platform::LastPathComponent(name));
        }
    }
}

// --- progress -----------------------------------------------------------------------------------------------

void DownloadController::OnDownloadingTick() {
    speedWindow_.Add(status_.DownloadBandWidth);
    const float meanSpeed = speedWindow_.MeanSpeed();
    if (status_.Status == kEngineStatusError) {
        FatalEngineError();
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
        reports_.Post([percent = ProgressPercent(status_.Percentage), uuid = settings_.UUID, log = log_] {
            SendProgress(percent, uuid, log);
        });
    }
    host_.SetProgressPosition(BarPosition(status_.Percentage));
}

// --- folder -------------------------------------------------------------------------------------------------

bool DownloadController::CheckDownloadFolder() {
    if (platform::KindOf(settings_.TargetDir) != platform::PathKind::Folder) {
        LogLine(log_, "folder check refused: " + settings_.TargetDir + " is not a folder");
        Message(kNoticeTitle, kFolderMissingText, MessageIcon::Error);
        return false;
    }
    if (const double free = FreeGigabytes(system_, settings_.TargetDir); free < kStartMinimumGigabytes) {
        LogLine(log_, "folder check refused at the start: " + GigabytesText(free) + " free, " +
                          GigabytesText(kStartMinimumGigabytes) + " needed");
        Message(kNoticeTitle, kStartSpaceText, MessageIcon::Error);
        host_.RequestClose();
        return false;
    }
    return true;
}

void DownloadController::OnBrowseButton() {
    // The folder is fixed once the download has started.
    if (ended_ || handlerDepth_ > 0 || mode_ != ControllerMode::Idle) {
        return;
    }
    HandlerScope scope(*this);
    std::string chosen;
    for (;;) {
        const std::optional<std::string> picked = host_.ChooseFolder(kBrowseTitle);
        if (!picked) {
            return;
        }
        if (!platform::CanSpellInSystemCodePage(*picked)) {
            LogLine(log_, "folder check refused: the system code page cannot spell " + *picked);
            Message(kNoticeTitle, kUnspellableFolderText, MessageIcon::Error);
            continue;
        }
        if (!system_.IsReadOnlyFolder(*picked)) {
            chosen = *picked;
            break;
        }
        LogLine(log_, "folder check refused: " + *picked + " is read-only");
        host_.ShowReadOnlyFolderWarning(kNoticeTitle, kReadOnlyText);
    }
    settings_.TargetDir = chosen;
    host_.SetFolderEditText(settings_.TargetDir);
    if (const double free = FreeGigabytes(system_, settings_.TargetDir); free < kBrowseMinimumGigabytes) {
        LogLine(log_, "folder check refused for the chosen folder: " + GigabytesText(free) + " free, " +
                          GigabytesText(kBrowseMinimumGigabytes) + " needed");
        Message(kNoticeTitle, kBrowseSpaceText, MessageIcon::Error);
        return;
    }
    // Appended in two steps: one concatenation trips a false -Wrestrict in optimised GCC 12 builds.
    settings_.TargetDir += '/';
    settings_.TargetDir += SubfolderNameNow();
    CreateDirectoryChain(settings_.TargetDir);
    host_.SetFolderEditText(settings_.TargetDir);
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
        host_.SetFolderEditText(settings_.TargetDir);
        host_.MoveFolderEditCaretToEnd();
    }
}

void DownloadController::OpenDownloadFolder() {
    if (ended_) {
        return;
    }
    system_.OpenWithDesktop(settings_.TargetDir, {});
}

// --- completion ---------------------------------------------------------------------------------------------

void DownloadController::OnCompleteTick() {
    UpdateSpeedLine(kNoTimeLeft, 0.0F);
    if (status_.FileName.empty()) {
        return;
    }
    mode_ = ControllerMode::ReadyToInstall;
    settings_.EnableAutoRun = false;
    settings_.PauseDownLoad = false;
    reports_.Post([pause = settings_.PauseDownLoad, log = log_] { SendStatistics(true, pause, log); });
    host_.SetStartButtonMode(mode_);
    host_.StopStatusTimer();
    Message(kNoticeTitle, kCompleteText, MessageIcon::None, MessageButtons::Ok, false);
}

void DownloadController::LaunchInstaller() {
    RemoveAutorun();
    settings_.EnableAutoRun = false;
    host_.ShowFolderEdit(false);
    std::string installer = status_.FileName;
    if (!EndsWith(installer, kInstallerSuffix)) {
        for (const std::string& name : platform::FolderNames(settings_.TargetDir)) {
            if (platform::KindOf(settings_.TargetDir + "/" + name) == platform::PathKind::Folder) {
                continue;
            }
            if (EndsWith(name, kInstallerSuffix)) {
                installer = name;
                break;
            }
        }
    }
    // An argument vector, not a command line: no quoting needed for blanks in the folder.
    if (system_.OpenWithDesktop(settings_.TargetDir + "/" + installer, settings_.TargetDir)) {
        LogLine(log_, "installer launched: " + installer + " in " + settings_.TargetDir);
        ShutdownEngine();
        EndProcess();
        return;
    }
    LogLine(log_, "installer launch failed: " + installer + " in " + settings_.TargetDir);
    char text[1024];
    std::snprintf(text, sizeof text, kInstallerFailureFormat, installer.c_str());
    Message(kNoticeTitle, text, MessageIcon::Warning, MessageButtons::Ok, false);
}

// --- pause, resume, close -----------------------------------------------------------------------------------

void DownloadController::PauseDownload() {
    LogLine(log_, "paused by the user");
    host_.SetStartButtonEnabled(false);
    SetStatusLine("");
    host_.StopStatusTimer();
    engine_.PauseAll();
    SetMode(ControllerMode::Paused);
    host_.SetStartButtonEnabled(true);
}

void DownloadController::ResumeDownload() {
    LogLine(log_, "resumed by the user");
    host_.SetStartButtonEnabled(false);
    engine_.UnpauseAll();
    SetMode(ControllerMode::Downloading);
    host_.StartStatusTimer();
    host_.SetStartButtonEnabled(true);
}

void DownloadController::OnClose() {
    if (ended_ || closing_) {
        return;
    }
    closing_ = true;
    HandlerScope scope(*this);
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

void DownloadController::ApplySpeedLimits() {
    if (ended_) {
        return;
    }
    engine_.ChangeGlobalOption(kUploadLimitOption, settings_.EnableUploadSpeed
                                                       ? std::to_string(settings_.UploadSpeed) + "K"
                                                       : std::string("0"));
    engine_.ChangeGlobalOption(kDownloadLimitOption, settings_.EnableDownloadSpeed
                                                         ? std::to_string(settings_.DownloadSpeed) + "K"
                                                         : std::string("0"));
    if (!settings_.EnableAutoRun) {
        RemoveAutorun();
    }
}

// --- helpers ------------------------------------------------------------------------------------------------

void DownloadController::SetMode(ControllerMode mode) {
    mode_ = mode;
    host_.SetStartButtonMode(mode_);
}

void DownloadController::ShowDownloadControls() {
    host_.ShowBrowseButton(false);
    host_.ShowFolderEdit(false);
    host_.ShowProgressBar(true);
}

void DownloadController::EndProcess() {
    // The reports still pending get a short while; the program does not wait on a silent server beyond it.
    reports_.Shutdown(kReportShutdownGrace);
    LogLine(log_, "program ends");
    ended_ = true;
    host_.EndProcess(0);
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
    return host_.ShowMessageBox(request);
}

} // namespace morvel
