// What the download controller needs from its window. The Qt main dialog implements it; tests implement it
// with a recording fake. Every call is made on the window thread, from inside one of the controller's
// handlers. The controller owns no window state: it only tells the host what to show.
//
// Re-entrancy: calls that block for the user (message boxes, the folder picker, the read-only warning, the
// slow-download prompt) may run a nested event loop. The host keeps delivering status-timer ticks while one is
// open, and may deliver other events; the controller runs the ticks behind the box and ignores what it must
// not do then (download_controller.h), so the host need not filter anything.
#pragma once

#include <optional>
#include <string>

namespace morvel {

// The controller's mode, which is also the start button's role and look.
enum class ControllerMode : int {
    Idle = 0,           // start button starts the download (start look)
    Downloading = 1,    // start button pauses (pause look)
    Paused = 2,         // start button resumes (start look)
    ReadyToInstall = 3, // start button launches the installer (install look)
};

enum class MessageIcon { None, Error, Warning, Information };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// One message box. `ownedByDialog` false means a box without owner window (a top-level box); true means a box
// parented to the main dialog. Texts are UTF-8 and must be shown byte for byte (leading blanks and line breaks
// included).
struct MessageBoxRequest {
    std::string title;
    std::string text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    bool ownedByDialog = true;
};

class ControllerHost {
public:
    virtual ~ControllerHost() = default;

    // --- status area -------------------------------------------------------------------------------------
    // Replaces the text of the status line under the progress bar and makes it visible at once (repaint the
    // skin behind it). An empty text clears the line.
    virtual void SetStatusText(const std::string& text) = 0;
    // Range and position of the progress bar. The controller sets the range 0..10000 once per start and then
    // positions within it.
    virtual void SetProgressRange(int lower, int upper) = 0;
    virtual void SetProgressPosition(int position) = 0;

    // --- visibility of the folder controls and the bar --------------------------------------------------
    // While a download runs the progress bar takes the place of the folder edit and the browse button.
    virtual void ShowFolderEdit(bool visible) = 0;
    virtual void ShowBrowseButton(bool visible) = 0;
    virtual void ShowProgressBar(bool visible) = 0;

    // --- folder edit ---------------------------------------------------------------------------------------
    // Replaces the folder edit's text. The host may report the change back through
    // DownloadController::OnFolderEditChanged (as a text-changed signal does) or not; both are handled.
    virtual void SetFolderEditText(const std::string& text) = 0;
    // Puts the caret at the end of the folder edit's text and scrolls it into view.
    virtual void MoveFolderEditCaretToEnd() = 0;

    // --- start button --------------------------------------------------------------------------------------
    // Gives the start button the look of `mode` (the design's UpdateStartButton).
    virtual void SetStartButtonMode(ControllerMode mode) = 0;
    virtual void SetStartButtonEnabled(bool enabled) = 0;

    // --- modal interaction ---------------------------------------------------------------------------------
    // Shows a modal message box and returns the button pressed. Closing the box without a button counts as
    // Ok for an Ok box and No for a Yes/No box. The engine's start-failure message also arrives here (the
    // controller forwards it from the engine module), as a box without owner titled "错误".
    virtual MessageAnswer ShowMessageBox(const MessageBoxRequest& request) = 0;
    // Shows a folder picker titled `title` (no owner window, new-style dialog). Returns the chosen folder's
    // file-system path (possibly empty when the choice has none), or nullopt when the user cancelled.
    virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
    // Shows the skinned read-only warning box (icon 202, one button "我知道了") modally and returns when it is
    // closed.
    virtual void ShowReadOnlyFolderWarning(const std::string& title, const std::string& text) = 0;
    // Shows the slow-download prompt modally under the progress bar and returns when it is closed. The
    // controller calls it after its status tick has finished, so ticks keep running behind the prompt.
    virtual void ShowSlowDownloadPrompt() = 0;

    // --- window and page -----------------------------------------------------------------------------------
    // Asks the window to close, which runs DownloadController::OnClose. The host may call OnClose before
    // returning (as a sent close message does) or soon after from its event loop; the controller is ready for
    // either.
    virtual void RequestClose() = 0;
    // Opens `url` in the embedded web page.
    virtual void NavigatePage(const std::string& url) = 0;

    // --- heartbeat and process ------------------------------------------------------------------------------
    // Starts (or restarts) the 500 ms status timer whose every expiry calls DownloadController::OnStatusTick;
    // stops it. Stopping a stopped timer is harmless.
    virtual void StartStatusTimer() = 0;
    virtual void StopStatusTimer() = 0;
    // Asks for one more status tick as soon as the window thread is free, besides the timer's: the engine has
    // just finished what the next stage waits for, or its connection at the start was made or given up (asked
    // also while the timer is stopped). Called from the engine's loop thread, so a host only posts (an event, a
    // message); one that cannot may ignore it and the timer's next tick does the same, later.
    virtual void RequestStatusTickSoon() {}
    // Ends the process with `exitCode`. The engine has been shut down before this call. A real host does not
    // return (or quits its event loop at once); a test host may return: the controller then treats itself as
    // finished and ignores every later call.
    virtual void EndProcess(int exitCode) = 0;
};

} // namespace morvel
