// A window stand-in for controller tests: records every call, answers message boxes and folder pickers from a
// script, and runs the controller's close handler when asked to close, as the real window does. Test thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "controller/controller_host.h"
#include "platform/system.h"

namespace morvel::test {

class FakeHost : public ControllerHost {
public:
    // Set once the controller exists; RequestClose and folder-edit changes go to it.
    std::function<void()> onClose;
    std::function<void(const std::string&)> onFolderEditChanged;
    // Called while a message box or the slow-download prompt is "open", to act like a nested event loop.
    std::function<void(const MessageBoxRequest&)> whileMessageOpen;
    std::function<void()> whilePromptOpen;

    // Answers for Yes/No boxes, in order; an empty script answers No.
    std::deque<MessageAnswer> answers;
    // Results of the folder picker, in order; an empty script cancels.
    std::deque<std::optional<std::string>> pickedFolders;

    std::vector<std::string> statusTexts; // every status-line change, in order (repeats collapsed)
    std::string statusText;
    std::vector<MessageBoxRequest> messages;
    std::vector<std::string> readOnlyWarnings;
    std::vector<std::string> pickerTitles;
    std::vector<std::string> navigations;
    std::vector<ControllerMode> buttonModes;
    std::vector<int> positions;
    int rangeLower = -1;
    int rangeUpper = -1;
    std::string folderEditText;
    bool folderEditVisible = true;
    bool browseVisible = true;
    bool progressVisible = false;
    bool startEnabled = true;
    bool timerRunning = false;
    int closeRequests = 0;
    int slowPrompts = 0;
    std::optional<int> exitCode;
    // Ticks asked for from the engine's loop thread (RequestStatusTickSoon); the test delivers them itself.
    std::atomic<int> tickRequests{0};

    void SetStatusText(const std::string& text) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPosition(int position) override { positions.push_back(position); }
    void ShowFolderEdit(bool visible) override { folderEditVisible = visible; }
    void ShowBrowseButton(bool visible) override { browseVisible = visible; }
    void ShowProgressBar(bool visible) override { progressVisible = visible; }
    void SetFolderEditText(const std::string& text) override;
    void MoveFolderEditCaretToEnd() override {}
    void SetStartButtonMode(ControllerMode mode) override { buttonModes.push_back(mode); }
    void SetStartButtonEnabled(bool enabled) override { startEnabled = enabled; }
    MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override;
    std::optional<std::string> ChooseFolder(const std::string& title) override;
    void ShowReadOnlyFolderWarning(const std::string& title, const std::string& text) override;
    void ShowSlowDownloadPrompt() override;
    void RequestClose() override;
    void NavigatePage(const std::string& url) override { navigations.push_back(url); }
    void StartStatusTimer() override { timerRunning = true; }
    void StopStatusTimer() override { timerRunning = false; }
    void RequestStatusTickSoon() override { ++tickRequests; }
    void EndProcess(int code) override { exitCode = code; }

    // Texts of the message boxes shown so far.
    std::vector<std::string> messageTexts() const;
};

// The operating system with an injectable free-space figure and read-only set, and a sleep inhibitor that records
// what it is asked.
class FakeSystem : public platform::System {
public:
    // Free bytes reported for every folder; nullopt makes the query fail.
    std::optional<std::uint64_t> freeBytes = std::uint64_t{100} << 30;
    std::set<std::string> readOnly;
    // The settings' code page; unset, it spells everything (as UTF-8 does).
    std::function<bool(const std::string&)> canSpell;
    int freeQueries = 0;
    // Every change asked of an inhibitor made here, in order: "inhibit: <why>" or "allow: <why>", and "destroyed
    // while inhibited" when one went away still held.
    std::vector<std::string> sleepRequests;
    bool sleepInhibited = false;

    bool QueryFreeBytes(const std::string& path, std::uint64_t& bytes) override;
    bool IsReadOnlyFolder(const std::string& path) override;
    bool CanSpellInSystemCodePage(const std::string& text) override;
    // The inhibitor records into this object, which must outlive it (the program object holds both).
    std::unique_ptr<platform::SleepInhibitor> MakeSleepInhibitor(platform::SleepInhibitor::Report report) override;
};

} // namespace morvel::test
