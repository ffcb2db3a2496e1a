// The logic of the main dialog: one download from the start button to the installer. It starts and polls the
// engine, reads the package documents, checks the download folder, shows progress, and handles pause,
// resume and close.
//
// Window thread only. The program object (program/program.h) builds it and hands it to the window, which
// attaches itself as the host; the window reaches it through the handlers below (On...), it reaches the window
// only through ControllerHost and the operating system only through platform::System (owned by the program
// object, outliving the controller). It owns the one engine session of the program and the report sender; the
// settings file is the module of settings/. What it does and why goes to the diagnostic log it shares (null for
// none); every report job holds the log too, so a job left behind at exit never writes to a log that is gone.
// While a download moves bytes it keeps the machine from sleeping (awake_policy.h), through a sleep inhibitor the
// system interface makes, and lets it sleep again on every way out.
//
// Re-entrancy: a message box, the folder picker and the prompts may run a nested event loop, and status ticks
// keep arriving there. Such a tick runs like any other (status line, bar, progress reports, hand-overs), but
// never opens a second box: what would need one (a fatal error, a refused folder, the completion) waits for the
// first tick after the box has closed, as the engine's state still says so then. A tick that arrives while the
// status timer is stopped is ignored (but for the outcome of an engine start under way, which the engine asks a
// tick for), and so is every other button while a box is open.
//
// The engine start: connecting to a freshly started engine happens off the window thread, so the start returns
// at once and the window stays live. Until the ticks see the outcome they do nothing else; what the user asks
// meanwhile (pause, resume, the limits) reaches the engine once it is connected, in order; a failure shows the
// engine's start failure box then, and a close during the wait gives the connection up and stops the engine. Once the
// controller has asked the host to end the process it ignores every further call.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controller/awake_policy.h"
#include "controller/controller_host.h"
#include "controller/download_stages.h"
#include "controller/network_settings.h"
#include "controller/package_documents.h"
#include "controller/package_pipeline.h"
#include "controller/progress_line.h"
#include "controller/status_log.h"
#include "engine/engine_session.h"
#include "platform/sleep_inhibitor.h"
#include "platform/system.h"
#include "reporting/report_sender.h"
#include "settings/app_settings.h"

namespace morvel {

class DownloadController : private EngineUi {
public:
    // Without a host until AttachHost: every call to the host before then does nothing.
    DownloadController(platform::System& system, bool autostart, std::shared_ptr<DiagnosticLog> log = nullptr);
    ~DownloadController() override;
    DownloadController(const DownloadController&) = delete;
    DownloadController& operator=(const DownloadController&) = delete;

    // The window (or a test's stand-in) that shows what the controller asks for; it must outlive the
    // controller or be detached with DetachHost first.
    void AttachHost(ControllerHost& host);
    void DetachHost();

    // Once the process is to end (the window is gone): waits for the reports still pending, each within its own
    // attempts and bounds, but no longer than `limit` in all; logs every report given up. True when all went
    // out. Later calls do nothing and return true.
    bool FinishReports(std::chrono::milliseconds limit);

    // --- handlers the window calls ----------------------------------------------------------------------
    // Dialog initialisation: loads the settings, hands the engine secret to the engine module, fills the
    // folder edit, opens the gift page, and with the autostart flag starts the download at once.
    void OnInitDialog();
    // The start button: start, pause, resume or install by mode.
    void OnStartButton();
    // Every expiry of the status timer.
    void OnStatusTick();
    // The browse button: folder picker, read-only and 9 G checks, time-stamped subfolder.
    void OnBrowseButton();
    // Every change of the folder edit's text (also the ones the controller makes itself).
    void OnFolderEditChanged(const std::string& text);
    // The window's close request (close button, skin window, the controller's own RequestClose).
    void OnClose();
    // The network settings dialog was confirmed: stores its values (ignored once ended) and sends the limits to
    // the engine at once; autorun switched off removes the autostart entry. Every engine the controller starts
    // also gets the limits as soon as it is connected.
    void ApplyNetworkSettings(const NetworkSettingValues& values);
    // The settings menu's open-folder command.
    void OpenDownloadFolder();
    // The settings menu's log-folder command: shows the diagnostic log's folder, made first when nothing has been
    // logged yet, so the file browser still opens (empty).
    void OpenLogFolder();

    // --- state, for the window and tests ----------------------------------------------------------------
    ControllerMode Mode() const { return mode_; }
    const AppSettings& Settings() const { return settings_; }
    const EngineStatus& Status() const { return status_; }
    const std::string& PackageBaseUrl() const { return pipeline_.BaseUrl(); }
    const std::string& MachineIdText() const { return machineId_; }
    // The engine session the controller owns (for the window's diagnostics and tests; the controller alone
    // drives it).
    EngineSession& Engine() { return engine_; }
    // True once the controller asked the host to end the process.
    bool HasEnded() const { return ended_; }
    const std::shared_ptr<DiagnosticLog>& Log() const { return log_; }
    platform::System& System() { return system_; }

private:
    class ModalScope;

    // The engine's start failure, shown as a box without owner.
    void ShowEngineStartFailure(const std::string& text, const std::string& caption) override;

    bool StartDownload();
    bool LaunchEngine(const std::string& firstUrl);
    // Acts on the outcome of the engine start under way: true once it has (connected, or the failure shown),
    // false while the engine is being connected to or its failure waits behind an open box.
    bool TakeEngineStart();
    // The engine's start failure message, and the end of keeping the machine awake.
    void EngineStartFailed();
    // The two limit options of Settings(), upload first; "0" for a limit that is off.
    void SendSpeedLimits();
    void LogTick();
    void OnEarlyStage();
    void ShutdownEngine();
    void SetStatusLine(const std::string& text);
    void CheckDownloadPlan();
    void HandlePackageList();
    void HandleSeedFile();
    void OnDownloadingTick();
    void UpdateSpeedLine(const std::string& remaining, float meanSpeed);
    bool CheckDownloadFolder();
    void OnCompleteTick();
    void LaunchInstaller();
    void PauseDownload();
    void ResumeDownload();

    void StartTimer();
    void StopTimer();
    // Takes over the ticket the plan request drew, once.
    void AdoptPlanTicket();
    void SetMode(ControllerMode mode);
    void ShowDownloadControls();
    void FatalEngineError();
    // The package or `file` could not be verified (`why`, for the log): the verification message, then the end,
    // nothing run.
    void PackageUnverified(const std::string& file, const std::string& why);
    // Shows `text` as an error box, stops the engine and ends the program.
    void EndWithMessage(const std::string& text);
    // An engine error on the file under way: repaired (true) or not.
    bool RepairFileError();
    // Acts on a step of the package pipeline.
    void ApplyPipelineStep(PipelineStep step);
    // Checks the installer on a held handle and hands it to the desktop. Refused (the log says why) when it is
    // not the file the package delivered; Failed when it cannot be opened or the desktop could not start it.
    enum class InstallerStart { Started, Failed, Refused };
    InstallerStart StartCheckedInstaller(const SeedEntry& installer, const std::string& path);
    void EndProcess();
    MessageAnswer Message(const std::string& title, const std::string& text, MessageIcon icon,
                          MessageButtons buttons = MessageButtons::Ok, bool ownedByDialog = true);
    // TargetDir/FileName of the status copy; false when the name is unusable.
    bool CurrentFilePath(std::string& path) const;
    // The engine's control file for `fileName` is still beside it in the folder: the engine is not done with it.
    bool EngineStillHolds(const std::string& fileName) const;

    // Keeping the machine awake: asks the policy with the mode and the status of now, and takes or releases the
    // request when the answer changes.
    void UpdateAwake();
    // The download is over for this program (its end, a refusal, a fatal error): released, and never taken again.
    void EndAwake(const char* why);

    ControllerHost* host_;
    platform::System& system_;
    std::shared_ptr<DiagnosticLog> log_;
    // The host the engine's loop thread asks for a prompt tick (RequestStatusTickSoon); declared before the engine
    // so it outlives the loop.
    std::mutex tickHostLock_;
    ControllerHost* tickHost_ = nullptr;
    // Declared first of the owned members so it is destroyed last: its destructor stops the engine.
    EngineSession engine_;
    // Statistics, progress, plan and failure reports: sent in order on its own thread, never on the window's.
    ReportSender reports_;
    AppSettings settings_;
    EngineStatus status_;
    bool autostart_;
    std::string machineId_;
    std::string enginePath_;
    std::string engineConfigPath_;
    PackagePipeline pipeline_;
    ControllerMode mode_ = ControllerMode::Idle;

    StatusLog statusLog_;
    SpeedWindow speedWindow_;
    int progressStep_ = 0;
    SlowDownloadCounter slowDownload_;

    // The ticket drawn by the plan request, -1 until then; shared with the request's job.
    std::shared_ptr<std::atomic<int>> planTicket_;
    // Message boxes, pickers and prompts open now (nested event loops).
    int modalDepth_ = 0;
    bool timerRunning_ = false;
    // The engine runs and is being connected to; its outcome is for a coming tick.
    bool engineStarting_ = false;
    bool closing_ = false;
    bool ended_ = false;
    bool slowPromptDue_ = false;

    AwakePolicy awakePolicy_;
    bool awake_ = false;
    bool awakeEnded_ = false;
    // Declared last so it is released first, before the engine stops.
    std::unique_ptr<platform::SleepInhibitor> sleepInhibitor_;
};

} // namespace morvel
