/*
 * Forwards window requests to the inner host and derives from some of them what appears outside
 * the window. Range, position and mode calls are stored in fields, from which Update works out the
 * taskbar figure. Message boxes are judged by the stored mode, so the mode call must come before
 * the box it belongs to.
 */
#include "ui/common/attention.h"

#include "ui/common/accessible_names.h"

namespace morvel::ui {

// A const at namespace scope is local to its file by default; the extern declarations in the
// header make these two visible to others.
const char* const kSlowNoticeTitle = "下载速度提示";
const char* const kSlowNoticeText = "检测到您的下载速度过慢，可以选择其他的下载方式。";

AttentionHost::AttentionHost(ControllerHost& inner, AttentionSink& sink) : inner_(inner), sink_(sink) {}

void AttentionHost::Update(TaskbarState state) {
    state_ = state;
    TaskbarProgress next{state, 0};
    // The percentage stays 0 without a state, so bar movements while nothing is shown compare
    // equal and don't reach the sink.
    if (state != TaskbarState::None) {
        next.percent = AccessibleProgressValue(lower_, upper_, position_);
    }
    // Only a changed pair goes out: with range 0 to 200, positions 50 and 51 both give 25, and the
    // second is dropped.
    if (next != shown_) {
        shown_ = next;
        sink_.ShowTaskbarProgress(shown_);
    }
}

void AttentionHost::Notify(NoticeKind kind, const std::string& title, const std::string& text) {
    // A notice held back here is dropped, not kept for when the window loses the focus.
    if (!sink_.IsWindowActive()) {
        sink_.ShowNotice({kind, title, text});
    }
}

void AttentionHost::SetStatusText(const std::string& text) {
    inner_.SetStatusText(text);
}

void AttentionHost::SetProgressRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    Update(state_);
    inner_.SetProgressRange(lower, upper);
}

void AttentionHost::SetProgressPosition(int position) {
    position_ = position;
    // Passing the current state recomputes the figure alone, so a paused or failed display keeps
    // its look.
    Update(state_);
    inner_.SetProgressPosition(position);
}

void AttentionHost::ShowFolderEdit(bool visible) {
    inner_.ShowFolderEdit(visible);
}

void AttentionHost::ShowBrowseButton(bool visible) {
    inner_.ShowBrowseButton(visible);
}

void AttentionHost::ShowProgressBar(bool visible) {
    inner_.ShowProgressBar(visible);
}

void AttentionHost::SetFolderEditText(const std::string& text) {
    inner_.SetFolderEditText(text);
}

void AttentionHost::MoveFolderEditCaretToEnd() {
    inner_.MoveFolderEditCaretToEnd();
}

void AttentionHost::SetStartButtonMode(ControllerMode mode) {
    mode_ = mode;
    switch (mode) {
    case ControllerMode::Downloading:
        Update(TaskbarState::Normal);
        break;
    case ControllerMode::Paused:
        Update(TaskbarState::Paused);
        break;
    case ControllerMode::ReadyToInstall:
        // Full before it goes: the last tick's figure may have stopped short of the end.
        if (state_ != TaskbarState::None) {
            position_ = upper_;
            Update(TaskbarState::Normal);
        }
        Update(TaskbarState::None);
        break;
    case ControllerMode::Idle:
        Update(TaskbarState::None);
        break;
    }
    inner_.SetStartButtonMode(mode);
}

void AttentionHost::SetStartButtonEnabled(bool enabled) {
    inner_.SetStartButtonEnabled(enabled);
}

MessageAnswer AttentionHost::ShowMessageBox(const MessageBoxRequest& request) {
    // The icon doesn't matter here. The flag is set even if the active window suppresses the
    // notice, and it is never cleared, so one object announces completion at most once.
    if (mode_ == ControllerMode::ReadyToInstall && !completionNoticed_) {
        // The completion's box is the first one once the install look is set.
        completionNoticed_ = true;
        Notify(NoticeKind::Completed, request.title, request.text);
    } else if (request.icon == MessageIcon::Error &&
               (mode_ == ControllerMode::Downloading || mode_ == ControllerMode::Paused)) {
        // An error box once the download has begun ends it: what a user must come back for. Refusals before the
        // start answer the user's own click and need no notice.
        Update(TaskbarState::Error);
        Notify(NoticeKind::Failed, request.title, request.text);
    }
    return inner_.ShowMessageBox(request);
}

std::optional<std::string> AttentionHost::ChooseFolder(const std::string& title) {
    return inner_.ChooseFolder(title);
}

void AttentionHost::ShowReadOnlyFolderWarning(const std::string& title, const std::string& text) {
    inner_.ShowReadOnlyFolderWarning(title, text);
}

void AttentionHost::ShowSlowDownloadPrompt() {
    // No flag limits this one: each prompt sends a notice while the window is inactive.
    Notify(NoticeKind::SlowDownload, kSlowNoticeTitle, kSlowNoticeText);
    inner_.ShowSlowDownloadPrompt();
}

void AttentionHost::RequestClose() {
    inner_.RequestClose();
}

void AttentionHost::NavigatePage(const std::string& url) {
    inner_.NavigatePage(url);
}

void AttentionHost::StartStatusTimer() {
    inner_.StartStatusTimer();
}

void AttentionHost::StopStatusTimer() {
    inner_.StopStatusTimer();
}

void AttentionHost::RequestStatusTickSoon() {
    inner_.RequestStatusTickSoon();
}

void AttentionHost::EndProcess(int exitCode) {
    // The taskbar button goes with the window; an error state stays until then.
    if (state_ != TaskbarState::Error) {
        Update(TaskbarState::None);
    }
    inner_.EndProcess(exitCode);
}

} // namespace morvel::ui
