// The logic of the main dialog: one download from the start button to the installer. It starts and polls the
// engine, reads the package documents, checks the download folder, shows progress, and handles pause,
// resume and close.
//
// Window thread only. The window reaches it through the handlers below (On...); it reaches the window only
// through ControllerHost and the operating system only through platform::System, both owned by the caller
// and outliving the controller. It owns the one engine session of the program; the reports and the settings
// file are the modules of reporting/ and settings/. What it does and why goes to the diagnostic log it is given
// (owned by the caller, outliving the controller; null for none), which it hands on to its engine session.
//
// Re-entrancy: a status tick that arrives while any handler is still running (a message box of a tick runs a
// nested event loop) is skipped, so no handler is ever entered halfway through another. Once the controller
// has asked the host to end the process it ignores every further call.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "controller/controller_host.h"
#include "controller/download_stages.h"
#include "controller/package_documents.h"
#include "controller/progress_line.h"
#include "controller/status_log.h"
#include "engine/engine_session.h"
#include "platform/system.h"
#include "reporting/report_sender.h"
#include "settings/app_settings.h"

namespace morvel {

class DownloadController : private EngineUi {
public:
    DownloadController(ControllerHost& host, platform::System& system, bool autostart, DiagnosticLog* log = nullptr);
    ~DownloadController() override;
    DownloadController(const DownloadController&) = delete;
    DownloadController& operator=(const DownloadController&) = delete;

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
    // After the network settings dialog was confirmed and its values copied into Settings(): the limits go to the
    // engine at once. Every engine the controller starts also gets them as soon as it is connected.
    void ApplySpeedLimits();
    // The settings menu's open-folder command.
    void OpenDownloadFolder();

    // --- state, for the window and tests ----------------------------------------------------------------
    ControllerMode Mode() const { return mode_; }
    AppSettings& Settings() { return settings_; }
    const EngineStatus& Status() const { return status_; }
    const std::string& PackageBaseUrl() const { return packageBaseUrl_; }
    const std::string& MachineIdText() const { return machineId_; }
    // The engine session the controller owns (for the window's diagnostics and tests; the controller alone
    // drives it).
    EngineSession& Engine() { return engine_; }
    // True once the controller asked the host to end the process.
    bool HasEnded() const { return ended_; }

private:
    class HandlerScope;

    // The engine's start failure, shown as a box without owner.
    void ShowEngineStartFailure(const std::string& text, const std::string& caption) override;

    bool StartDownload();
    bool LaunchEngine(const std::string& firstUrl);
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

    void SetMode(ControllerMode mode);
    void ShowDownloadControls();
    void FatalEngineError();
    void EndProcess();
    MessageAnswer Message(const std::string& title, const std::string& text, MessageIcon icon,
                          MessageButtons buttons = MessageButtons::Ok, bool ownedByDialog = true);
    // TargetDir/FileName of the status copy; false when the name is unusable.
    bool CurrentFilePath(std::string& path) const;
    // Reads that file, refusing one longer than `maxBytes`.
    FileReadResult ReadCurrentFile(std::size_t maxBytes, std::string& bytes) const;

    ControllerHost& host_;
    platform::System& system_;
    DiagnosticLog* log_;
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
    std::string packageBaseUrl_;
    ControllerMode mode_ = ControllerMode::Idle;

    StatusLog statusLog_;
    SpeedWindow speedWindow_;
    int progressStep_ = 0;
    SlowDownloadCounter slowDownload_;

    int handlerDepth_ = 0;
    bool closing_ = false;
    bool ended_ = false;
    bool slowPromptDue_ = false;
};

} // namespace morvel
