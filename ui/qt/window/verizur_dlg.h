// REVAravaDez: the main dialog, the front dialog of the skin window. It holds the controls at their pixel
// places on the skin (folder box, browse button, progress bar, start button, the three small buttons, the
// status line, the embedded page) and is the window side of the download controller: it forwards clicks, text
// changes, timer ticks and the close request to DownloadController and carries out what the controller asks
// through ControllerHost (message boxes, folder picker, status text, button looks, the 500 ms status timer).
//
// Keyboard: every control takes the focus with Tab, in the order folder box, browse, start, settings, minimise,
// close, page; Space or Enter clicks the focused button, Alt+S the browse button. The buttons take no focus from
// the mouse, and the focus is drawn (a gold ring, FocusRing) only once the keyboard has been used to move around
// the window (Tab, or a key with Alt), so a window used with the mouse alone looks as it always did.
//
// GUI thread only. Owned by the skin window. It is handed the program object's controller, attaches itself as
// its host on construction and detaches on destruction; the controller outlives it. EndProcess hides the window
// and ends the application's event loops with the exit code (also when it is called before the main loop has
// started); the program object then waits for the pending reports, without a window.
//
// With MORVEL_TRACE_STATUS=1 in the environment the controller's side goes through TracingHost (status, box,
// mode, end) and the dialog adds "page: fallback" when the gift page could not be shown and "focus: ctl<id>"
// when the focus ring moves to another control, for the end-to-end tests and the demo.
#pragma once

#include <QTimer>
#include <optional>
#include <string>

#include "controller/controller_host.h"
#include "controller/download_controller.h"
#include "log/diagnostic_log.h"
#include "platform/system.h"
#include "ui/common/attention.h"
#include "ui/common/main_dialog_model.h"
#include "ui/common/tracing_host.h"
#include "ui/qt/window/desktop_attention.h"
#include "ui/qt/window/standard_dlg.h"

class QLabel;
class QMenu;

namespace morvel::ui {

class CHotButton;
class FocusRing;
class CPicProgress;
class CVEdit;
class SimpleBrowser;
class CNetworkSettingDlg;

class REVAravaDez : public CStandardDlg, public ControllerHost {
    Q_OBJECT

public:
    // Control and menu command ids are ui/common/ids.h's; object names of the controls are "ctl<id>".

    // The settings menu opens the folder of the controller's diagnostic log, or the default log folder when the
    // controller has none.
    REVAravaDez(QWidget* parent, DownloadController& controller);
    ~REVAravaDez() override;

    // Lays out and skins the controls, then lets the controller initialise (settings, page, autorun start).
    void OnInitDialog() override;
    void OnOwnerClose() override;

    // Pixel layout on the skin and the button pictures; OnInitDialog runs both, in this order.
    void LayoutControls();
    void LoadButtonBitmaps();
    // The start button's pictures for `mode`; other values leave it unchanged.
    void UpdateStartButton(int mode);
    // Runs a settings-menu command (the menu's actions call this).
    void OnCommand(int command);

    DownloadController& Controller() { return controller_; }
    CHotButton* StartButton() const { return start_; }
    CHotButton* BrowseButton() const { return browse_; }
    CVEdit* FolderEdit() const { return folderEdit_; }
    CPicProgress* ProgressBar() const { return progress_; }
    QLabel* StatusLine() const { return statusLine_; }
    QLabel* SecondLine() const { return secondLine_; }
    SimpleBrowser* Browser() const { return browser_; }
    CHotButton* SettingsButton() const { return settingsButton_; }
    FocusRing* FocusFrame() const { return focusRing_; }
    // The controls in their Tab order (the page last, when there is one).
    QList<QWidget*> TabOrder() const;
    // True once the keyboard was used to move around the window: from then on the focus is drawn.
    bool KeyboardCuesShown() const { return keyboardCues_; }
    bool StatusTimerActive() const { return statusTimer_.isActive(); }
    bool Ended() const { return ended_; }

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
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void ShowSettingsMenu();
    void ShowKeyboardCues();
    // Puts the focus ring around the control that has the focus, or hides it.
    void UpdateFocusRing();
    void MinimizeWindow();
    // The control of a dialog id (the page's view holder for the page), or null.
    QWidget* Control(int id) const;
    void OpenNetworkSettings();

    DownloadController& controller_;
    QTimer statusTimer_;
    CHotButton* settingsButton_ = nullptr;
    CHotButton* minimizeButton_ = nullptr;
    CHotButton* closeButton_ = nullptr;
    CHotButton* browse_ = nullptr;
    CHotButton* start_ = nullptr;
    CVEdit* folderEdit_ = nullptr;
    CPicProgress* progress_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QLabel* secondLine_ = nullptr;
    SimpleBrowser* browser_ = nullptr;
    QWidget* pagePlaceholder_ = nullptr;
    FocusRing* focusRing_ = nullptr;
    QMenu* settingsMenu_ = nullptr;
    CNetworkSettingDlg* networkDialog_ = nullptr;
    QString tracedFocus_;
    bool ended_ = false;
    bool keyboardCues_ = false;
    StartFocusRule startFocus_;
    // What is said outside the window (launcher progress, notifications), decided in front of this dialog.
    DesktopAttention attention_;
    AttentionHost attentionHost_;
    // The controller's host: writes the status trace and passes every call on through the attention host.
    TracingHost tracingHost_;
};

} // namespace morvel::ui
