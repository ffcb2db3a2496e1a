// TracingHost: a ControllerHost in front of a window's own host (or the headless runner's) that passes every
// call on and writes the status trace of what the user is shown: each change of the status line, each box
// ("box: <title>|<text>", the slow-download prompt as its title with no text) before it blocks, each start
// button mode as its number, and the end once. Window thread only; the inner host outlives it.
#pragma once

#include <cstdio>
#include <string>

#include "controller/controller_host.h"

namespace morvel {

class TracingHost : public ControllerHost {
public:
    // `enabled`: whether lines are written (the windows follow MORVEL_TRACE_STATUS, the headless runner always
    // writes them); `out`: where they go.
    TracingHost(ControllerHost& inner, bool enabled, std::FILE* out = stdout);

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
    void RequestStatusTickSoon() override; // any thread: forwarded, not traced
    void EndProcess(int exitCode) override;

private:
    void Trace(const char* kind, const std::string& text) const;

    ControllerHost& inner_;
    bool enabled_;
    std::FILE* out_;
    std::string status_;
    bool ended_ = false;
};

} // namespace morvel
