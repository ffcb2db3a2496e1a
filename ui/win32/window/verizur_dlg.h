// REVAravaDez: the main dialog, the front dialog of the skin window. It holds the controls at their pixel
// places on the skin (folder edit, browse button, progress bar, start button, the three small buttons, the
// status line) and is the window side of the download controller: it forwards clicks, edit changes, timer ticks
// and the close request to DownloadController and carries out what the controller asks through ControllerHost
// (message boxes, folder picker, status text, button looks, the 500 ms status timer, window timer id 0).
//
// Window thread only. Owned by the skin window. It is handed the program object's controller, attaches itself as
// its host on construction and detaches on destruction; the controller outlives it. EndProcess hides the pair and
// quits the message loop with the exit code; the program object then waits for the pending reports. With
// MORVEL_TRACE_STATUS=1 the controller's calls go through TracingHost, which writes the status trace; then
// through AttentionHost, which puts the progress on the taskbar button and sends a notice when the window is not
// in front.
//
// DPI: the places, the pictures and the fonts are the skin's scaled to the skin window's monitor DPI (ui/common/
// dpi_scale.h), laid out again when the skin window's DPI changes (OnDpiChanged).
//
// Keyboard: after a pause or a resume from the start button the focus is back on it, so Space resumes or pauses
// again; Space or Enter presses the focused button, and the settings menu opened so hangs under its button.
#pragma once

#include <memory>
#include <string>

#include "controller/controller_host.h"
#include "controller/download_controller.h"
#include "ui/common/attention.h"
#include "ui/common/main_dialog_model.h"
#include "ui/common/tracing_host.h"
#include "ui/win32/widgets/hot_button.h"
#include "ui/win32/widgets/pic_progress.h"
#include "ui/win32/widgets/simple_browser.h"
#include "ui/win32/widgets/v_edit.h"
#include "ui/win32/window/standard_dlg.h"
#include "ui/win32/window/window_attention.h"

namespace morvel::winui {

class CNetworkSettingDlg;

class REVAravaDez : public CStandardDlg, public ControllerHost {
public:
    REVAravaDez(HWND parent, DownloadController& controller);
    ~REVAravaDez() override;

    bool PreTranslateMessage(const MSG& message) override;
    void OnDpiChanged(int dpi) override;
    // The DPI the dialog is laid out and drawn at.
    int Dpi() const { return dpi_; }
    void LayoutControls();
    void LoadButtonBitmaps();
    void UpdateStartButton(int mode);
    // The host the controller is attached to: the front of the chain that ends in this dialog.
    ControllerHost& ControllerSide() { return tracingHost_; }
    CWindowAttention& Attention() { return attention_; }

    // --- ControllerHost ----------------------------------------------------------------------------------
    void SetStatusText(const std::string& text) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPosition(int position) override;
    void ShowFolderEdit(bool visible) override;
    void ShowBrowseButton(bool visible) override;
    void ShowProgressBar(bool visible) override;
    void SetFolderEditText(const std::string& text) override;
    void MoveFolderEditCaretToEnd() override;
    void SetStartButtonMode(ControllerMode mode) override;
    void SetStartButtonEnabled(bool enabled) override;
    MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override;
    std::optional<std::string> ChooseFolder(const std::string& title) override;
    void ShowReadOnlyFolderWarning(const std::string& title, const std::string& text) override;
    void ShowSlowDownloadPrompt() override;
    void RequestClose() override;
    void NavigatePage(const std::string& url) override;
    void StartStatusTimer() override;
    void StopStatusTimer() override;
    void RequestStatusTickSoon() override;
    void EndProcess(int exitCode) override;

protected:
    BOOL OnInitDialog() override;
    INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnCommand(int id, int code);
    void ShowSettingsMenu();
    bool PressFocusedButton(const MSG& message);
    void SetStaticText(int id, const std::string& text);
    void ShowControl(HWND control, bool visible);
    void EraseBackground(HDC dc);
    // The controls' names and roles for screen readers.
    void AnnotateControls();

    DownloadController& controller_;
    CWindowAttention attention_;
    ui::AttentionHost attentionHost_;
    // The controller's host: writes the status trace and passes every call on to attentionHost_.
    TracingHost tracingHost_;
    ui::StartFocusRule startFocus_;
    HICON icon_ = nullptr;
    HMENU trayMenu_ = nullptr;
    HMENU settingsMenu_ = nullptr;
    CHotButton settingsButton_;
    CHotButton minimizeButton_;
    CHotButton closeButton_;
    CHotButton browse_;
    CHotButton start_;
    CVEdit folderEdit_;
    CPicProgress progress_;
    SubclassedControl statusLine_;
    HFONT statusFont_ = nullptr;
    HFONT editFont_ = nullptr;
    int dpi_ = 96;
    // The first layout shows the controls; later ones (a DPI change) leave their visibility to the controller.
    bool laidOut_ = false;
    bool ended_ = false;
    // The last button press came from the keyboard (the settings menu then opens under its button).
    bool keyboardInput_ = false;
    // Commands 32781 and 32775: the network settings dialog, made on first use and kept for the run; OK copies
    // its values into the settings and applies the limits.
    void OpenNetworkSettings();
    std::unique_ptr<CNetworkSettingDlg> networkDialog_;

    // Last member: released before the dialog's window goes.
    SimpleBrowser webPage_;
};

} // namespace morvel::winui
