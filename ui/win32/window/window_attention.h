// The Win32 window's side of what the program says outside its window (ui/common/attention.h): the progress on
// the skin window's taskbar button (ITaskbarList3) and a notification balloon from a notification-area icon that
// exists only while the balloon is up (the design's tray icon otherwise stays hidden). Clicking the balloon or the
// icon brings the window back to the front. The shell is reached through two small interfaces, so that the tests
// see the calls under Wine, whose taskbar and notification area may draw nothing. Window thread only.
#pragma once

#include <windows.h>

#include <shellapi.h>
#include <shobjidl.h>

#include <optional>

#include "ui/common/attention.h"

namespace morvel::winui {

// The taskbar button's progress: ITaskbarList3, made once the shell has the button.
class TaskbarList {
public:
    virtual ~TaskbarList() = default;
    // Called at each "TaskbarButtonCreated" (the shell may restart); false when the shell has no such list.
    virtual bool Connect() = 0;
    virtual void SetProgressState(HWND window, TBPFLAG state) = 0;
    virtual void SetProgressValue(HWND window, ULONGLONG done, ULONGLONG total) = 0;
};

// Shell_NotifyIconW.
class NotifyArea {
public:
    virtual ~NotifyArea() = default;
    virtual bool NotifyIcon(DWORD message, const NOTIFYICONDATAW& data) = 0;
};

// The shell's own: the taskbar list object of the shell (CLSID_TaskbarList).
class ShellTaskbarList : public TaskbarList {
public:
    ShellTaskbarList() = default;
    ~ShellTaskbarList() override;
    ShellTaskbarList(const ShellTaskbarList&) = delete;
    ShellTaskbarList& operator=(const ShellTaskbarList&) = delete;

    bool Connect() override;
    void SetProgressState(HWND window, TBPFLAG state) override;
    void SetProgressValue(HWND window, ULONGLONG done, ULONGLONG total) override;

private:
    ITaskbarList3* list_ = nullptr;
};

class ShellNotifyArea : public NotifyArea {
public:
    bool NotifyIcon(DWORD message, const NOTIFYICONDATAW& data) override;
};

class CWindowAttention : public ui::AttentionSink {
public:
    // The icon's messages to the dialog: lParam says what happened (a mouse message or NIN_BALLOON...).
    static constexpr UINT kIconMessage = WM_APP + 3;
    // The message the shell sends the taskbar button's window once the button exists.
    static UINT TaskbarButtonCreatedMessage();

    CWindowAttention() = default;
    ~CWindowAttention() override;
    CWindowAttention(const CWindowAttention&) = delete;
    CWindowAttention& operator=(const CWindowAttention&) = delete;

    // `dialog`: the front dialog, which gets the icon's messages; `buttonWindow`: the window with the taskbar
    // button (the skin window); `icon` is not owned.
    void Attach(HWND dialog, HWND buttonWindow, HICON icon);
    // Replaces the shell's parts (tests); they outlive this object.
    void UsePlatform(TaskbarList& taskbar, NotifyArea& notifyArea);
    // Shows the progress last asked for on the new button.
    void OnTaskbarButtonCreated();
    void OnIconMessage(LPARAM event);
    // Takes the icon away if it is up (the program ends).
    void RemoveIcon();

    bool IsWindowActive() const override;
    void ShowTaskbarProgress(const ui::TaskbarProgress& progress) override;
    void ShowNotice(const ui::Notice& notice) override;

private:
    void ApplyProgress();
    void BringWindowBack();
    NOTIFYICONDATAW IconData() const;

    ShellTaskbarList shellTaskbar_;
    ShellNotifyArea shellNotifyArea_;
    TaskbarList* taskbar_ = &shellTaskbar_;
    NotifyArea* notifyArea_ = &shellNotifyArea_;
    HWND dialog_ = nullptr;
    HWND buttonWindow_ = nullptr;
    HICON icon_ = nullptr;
    bool connected_ = false;
    bool iconShown_ = false;
    ui::TaskbarProgress progress_;
    std::optional<TBPFLAG> applied_; // the state last shown on the button
};

} // namespace morvel::winui
