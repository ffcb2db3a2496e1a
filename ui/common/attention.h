// What the program says outside its window while a long download runs: the progress on the taskbar button (or
// the launcher entry docks read), and a notification when something needs the user and the window is not in
// front: the completion, the fatal error and the slow download. AttentionHost decides it from what the
// controller asks of the window, so both windows say the same at the same moments; each window only carries it
// out through an AttentionSink with its platform's facility.
#pragma once

#include <string>

#include "controller/controller_host.h"

namespace morvel::ui {

enum class TaskbarState {
    None,   // idle or complete: no progress shown
    Normal, // downloading
    Paused,
    Error, // the download ended in a fatal error
};

struct TaskbarProgress {
    TaskbarState state = TaskbarState::None;
    int percent = 0; // 0 to 100; 0 while the state is None

    bool operator==(const TaskbarProgress&) const = default;
};

enum class NoticeKind { Completed, Failed, SlowDownload };

struct Notice {
    NoticeKind kind;
    std::string title; // UTF-8
    std::string text;  // UTF-8
};

// The title and text of the slow-download notification (the prompt's own title and words, without its link).
extern const char* const kSlowNoticeTitle; // "下载速度提示"
extern const char* const kSlowNoticeText;  // "检测到您的下载速度过慢，可以选择其他的下载方式。"

class AttentionSink {
public:
    virtual ~AttentionSink() = default;
    // Whether the window is in front and active: then the user sees the box itself and no notification goes out.
    virtual bool IsWindowActive() const = 0;
    // Called only when the progress shown outside the window changes.
    virtual void ShowTaskbarProgress(const TaskbarProgress& progress) = 0;
    virtual void ShowNotice(const Notice& notice) = 0;
};

// A ControllerHost in front of a window's host that passes every call on, after telling the sink what changed
// outside the window: a notice goes out before the box (or prompt) that says the same blocks the window thread.
// Window thread only; the inner host and the sink outlive it.
class AttentionHost : public ControllerHost {
public:
    AttentionHost(ControllerHost& inner, AttentionSink& sink);

    const TaskbarProgress& Progress() const { return shown_; }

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
    void RequestStatusTickSoon() override; // any thread: forwarded only
    void EndProcess(int exitCode) override;

private:
    void Update(TaskbarState state);
    void Notify(NoticeKind kind, const std::string& title, const std::string& text);

    ControllerHost& inner_;
    AttentionSink& sink_;
    ControllerMode mode_ = ControllerMode::Idle;
    int lower_ = 0;
    int upper_ = 0;
    int position_ = 0;
    TaskbarState state_ = TaskbarState::None;
    TaskbarProgress shown_;
    bool completionNoticed_ = false;
};

} // namespace morvel::ui
