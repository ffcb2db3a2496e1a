#include "ui/common/tracing_host.h"

#include "ui/common/status_trace.h"

namespace morvel {

TracingHost::TracingHost(ControllerHost& inner, bool enabled, std::FILE* out)
    : inner_(inner), enabled_(enabled), out_(out) {}

void TracingHost::Trace(const char* kind, const std::string& text) const {
    if (enabled_) {
        WriteTraceLine(kind, text, out_);
    }
}

void TracingHost::SetStatusText(const std::string& text) {
    inner_.SetStatusText(text);
    if (text != status_) {
        status_ = text;
        Trace("status", text);
    }
}

void TracingHost::SetProgressRange(int lower, int upper) {
    inner_.SetProgressRange(lower, upper);
}

void TracingHost::SetProgressPosition(int position) {
    inner_.SetProgressPosition(position);
}

void TracingHost::ShowFolderEdit(bool visible) {
    inner_.ShowFolderEdit(visible);
}

void TracingHost::ShowBrowseButton(bool visible) {
    inner_.ShowBrowseButton(visible);
}

void TracingHost::ShowProgressBar(bool visible) {
    inner_.ShowProgressBar(visible);
}

void TracingHost::SetFolderEditText(const std::string& text) {
    inner_.SetFolderEditText(text);
}

void TracingHost::MoveFolderEditCaretToEnd() {
    inner_.MoveFolderEditCaretToEnd();
}

void TracingHost::SetStartButtonMode(ControllerMode mode) {
    inner_.SetStartButtonMode(mode);
    Trace("mode", std::to_string(static_cast<int>(mode)));
}

void TracingHost::SetStartButtonEnabled(bool enabled) {
    inner_.SetStartButtonEnabled(enabled);
}

MessageAnswer TracingHost::ShowMessageBox(const MessageBoxRequest& request) {
    Trace("box", request.title + "|" + request.text);
    return inner_.ShowMessageBox(request);
}

std::optional<std::string> TracingHost::ChooseFolder(const std::string& title) {
    return inner_.ChooseFolder(title);
}

void TracingHost::ShowReadOnlyFolderWarning(const std::string& title, const std::string& text) {
    Trace("box", title + "|" + text);
    inner_.ShowReadOnlyFolderWarning(title, text);
}

void TracingHost::ShowSlowDownloadPrompt() {
    Trace("box", "下载速度提示|");
    inner_.ShowSlowDownloadPrompt();
}

void TracingHost::RequestClose() {
    inner_.RequestClose();
}

void TracingHost::NavigatePage(const std::string& url) {
    inner_.NavigatePage(url);
}

void TracingHost::StartStatusTimer() {
    inner_.StartStatusTimer();
}

void TracingHost::RequestStatusTickSoon() {
    inner_.RequestStatusTickSoon();
}

void TracingHost::StopStatusTimer() {
    inner_.StopStatusTimer();
}

void TracingHost::EndProcess(int exitCode) {
    if (!ended_) {
        ended_ = true;
        Trace("end", std::to_string(exitCode));
    }
    inner_.EndProcess(exitCode);
}

} // namespace morvel
