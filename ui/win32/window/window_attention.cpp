#include "ui/win32/window/window_attention.h"

#include "app/string_table.h"
#include "platform/win32/text.h"

#include <cwchar>
#include <initializer_list>
#include <string>

namespace morvel::winui {
namespace {

constexpr UINT kIconId = 1;

template <std::size_t N> void CopyInto(wchar_t (&field)[N], const std::wstring& text) {
    std::wcsncpy(field, text.c_str(), N - 1);
    field[N - 1] = L'\0';
}

} // namespace

ShellTaskbarList::~ShellTaskbarList() {
    if (list_ != nullptr) {
        list_->Release();
    }
}

bool ShellTaskbarList::Connect() {
    if (list_ != nullptr) {
        return true;
    }
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                  reinterpret_cast<void**>(&list_))) ||
        list_ == nullptr) {
        list_ = nullptr;
        return false;
    }
    if (FAILED(list_->HrInit())) {
        list_->Release();
        list_ = nullptr;
        return false;
    }
    return true;
}

void ShellTaskbarList::SetProgressState(HWND window, TBPFLAG state) {
    if (list_ != nullptr) {
        list_->SetProgressState(window, state);
    }
}

void ShellTaskbarList::SetProgressValue(HWND window, ULONGLONG done, ULONGLONG total) {
    if (list_ != nullptr) {
        list_->SetProgressValue(window, done, total);
    }
}

bool ShellNotifyArea::NotifyIcon(DWORD message, const NOTIFYICONDATAW& data) {
    NOTIFYICONDATAW copy = data;
    return ::Shell_NotifyIconW(message, &copy) != FALSE;
}

UINT CWindowAttention::TaskbarButtonCreatedMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

CWindowAttention::~CWindowAttention() {
    RemoveIcon();
}

void CWindowAttention::Attach(HWND dialog, HWND buttonWindow, HICON icon) {
    dialog_ = dialog;
    buttonWindow_ = buttonWindow != nullptr ? buttonWindow : dialog;
    icon_ = icon;
    // An elevated program would not get the shell's message otherwise.
    ::ChangeWindowMessageFilterEx(buttonWindow_, TaskbarButtonCreatedMessage(), MSGFLT_ALLOW, nullptr);
}

void CWindowAttention::UsePlatform(TaskbarList& taskbar, NotifyArea& notifyArea) {
    RemoveIcon();
    taskbar_ = &taskbar;
    notifyArea_ = &notifyArea;
    connected_ = false;
    applied_.reset();
}

void CWindowAttention::OnTaskbarButtonCreated() {
    connected_ = taskbar_->Connect();
    applied_.reset();
    ApplyProgress();
}

void CWindowAttention::ApplyProgress() {
    if (!connected_ || buttonWindow_ == nullptr) {
        return;
    }
    TBPFLAG state = TBPF_NOPROGRESS;
    switch (progress_.state) {
    case ui::TaskbarState::None:
        break;
    case ui::TaskbarState::Normal:
        state = TBPF_NORMAL;
        break;
    case ui::TaskbarState::Paused:
        state = TBPF_PAUSED;
        break;
    case ui::TaskbarState::Error:
        state = TBPF_ERROR;
        break;
    }
    if (applied_ != state) {
        taskbar_->SetProgressState(buttonWindow_, state);
        applied_ = state;
    }
    if (state != TBPF_NOPROGRESS) {
        taskbar_->SetProgressValue(buttonWindow_, static_cast<ULONGLONG>(progress_.percent), 100);
    }
}

void CWindowAttention::ShowTaskbarProgress(const ui::TaskbarProgress& progress) {
    progress_ = progress;
    ApplyProgress();
}

bool CWindowAttention::IsWindowActive() const {
    if (dialog_ == nullptr || ::IsIconic(buttonWindow_) != FALSE || ::IsIconic(dialog_) != FALSE ||
        ::IsWindowVisible(dialog_) == FALSE) {
        return false;
    }
    HWND front = ::GetForegroundWindow();
    if (front == nullptr) {
        return false;
    }
    // The dialog, the skin window or a box they own.
    HWND owner = ::GetAncestor(front, GA_ROOTOWNER);
    return front == dialog_ || front == buttonWindow_ || owner == dialog_ || owner == buttonWindow_;
}

NOTIFYICONDATAW CWindowAttention::IconData() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = dialog_;
    data.uID = kIconId;
    return data;
}

void CWindowAttention::ShowNotice(const ui::Notice& notice) {
    if (dialog_ == nullptr) {
        return;
    }
    NOTIFYICONDATAW data = IconData();
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_INFO;
    data.uCallbackMessage = kIconMessage;
    data.hIcon = icon_;
    CopyInto(data.szTip, platform::win32::Widen(LoadResourceString(IDS_WINDOW_TITLE)));
    CopyInto(data.szInfoTitle, platform::win32::Widen(notice.title));
    CopyInto(data.szInfo, platform::win32::Widen(notice.text));
    switch (notice.kind) {
    case ui::NoticeKind::Completed:
        data.dwInfoFlags = NIIF_INFO;
        break;
    case ui::NoticeKind::Failed:
        data.dwInfoFlags = NIIF_ERROR;
        break;
    case ui::NoticeKind::SlowDownload:
        data.dwInfoFlags = NIIF_WARNING;
        break;
    }
    // A second notice while the first is up replaces its balloon.
    if (iconShown_) {
        iconShown_ = notifyArea_->NotifyIcon(NIM_MODIFY, data);
    } else {
        iconShown_ = notifyArea_->NotifyIcon(NIM_ADD, data);
    }
}

void CWindowAttention::OnIconMessage(LPARAM event) {
    switch (static_cast<UINT>(event)) {
    case NIN_BALLOONUSERCLICK:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONUP:
        BringWindowBack();
        RemoveIcon();
        break;
    case NIN_BALLOONTIMEOUT:
    case NIN_BALLOONHIDE:
        // The icon was only there for the balloon.
        RemoveIcon();
        break;
    default:
        break;
    }
}

void CWindowAttention::RemoveIcon() {
    if (!iconShown_) {
        return;
    }
    iconShown_ = false;
    notifyArea_->NotifyIcon(NIM_DELETE, IconData());
}

void CWindowAttention::BringWindowBack() {
    for (HWND window : {buttonWindow_, dialog_}) {
        if (::IsIconic(window) != FALSE) {
            ::ShowWindow(window, SW_RESTORE);
        }
    }
    // A click on the icon or its balloon lets the program come to the front.
    ::SetForegroundWindow(dialog_);
}

} // namespace morvel::winui
