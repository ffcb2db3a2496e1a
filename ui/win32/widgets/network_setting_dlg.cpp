#include "ui/win32/widgets/network_setting_dlg.h"

#include "platform/win32/text.h"
#include "ui/common/speed_limit_input.h"
#include "ui/win32/widgets/resource_ids.h"
#include "ui/win32/widgets/window_text.h"

#include <commctrl.h>

#include <string>

namespace morvel::winui {
namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

std::wstring ClipboardText(HWND owner) {
    std::wstring text;
    if (!::OpenClipboard(owner)) {
        return text;
    }
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT); data != nullptr) {
        if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data)); chars != nullptr) {
            text = chars;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

int MaximumOf(int editId) {
    return editId == IDC_UPLOAD_EDIT ? kMaxUploadSpeedLimit : kMaxDownloadSpeedLimit;
}

} // namespace

LRESULT CNetworkSettingDlg::DigitsEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The digits-only style filters typed characters but not a paste: a letter read as 0 would silently limit
    // the download to 1 KB/s.
    if (message == WM_PASTE && !IsSpeedLimitDigits(Narrow(ClipboardText(Handle())))) {
        return 0;
    }
    return Default(message, wParam, lParam);
}

bool CNetworkSettingDlg::Edit(HWND owner, AppSettings& settings) {
    if (hwnd_ != nullptr) {
        ::SetForegroundWindow(hwnd_);
        return false;
    }
    working_ = settings;
    const INT_PTR result = ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_NETWORK_SETTINGS), owner,
                                             &Procedure, reinterpret_cast<LPARAM>(this));
    hwnd_ = nullptr;
    if (result != IDOK) {
        return false;
    }
    settings = working_;
    return true;
}

INT_PTR CALLBACK CNetworkSettingDlg::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        reinterpret_cast<CNetworkSettingDlg*>(lParam)->hwnd_ = dialog; // NOLINT(performance-no-int-to-ptr)
    }
    auto* self = reinterpret_cast<CNetworkSettingDlg*>( // NOLINT(performance-no-int-to-ptr)
        ::GetWindowLongPtrW(dialog, DWLP_USER));
    return self != nullptr ? self->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CNetworkSettingDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog();
        return TRUE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        switch (id) {
        case IDOK:
        case IDCANCEL:
            ::EndDialog(hwnd_, id);
            return TRUE;
        case IDC_UPLOAD_CHECK:
            EnableBox(IDC_UPLOAD_CHECK, IDC_UPLOAD_EDIT, working_.EnableUploadSpeed);
            return TRUE;
        case IDC_DOWNLOAD_CHECK:
            EnableBox(IDC_DOWNLOAD_CHECK, IDC_DOWNLOAD_EDIT, working_.EnableDownloadSpeed);
            return TRUE;
        case IDC_AUTORUN_CHECK:
            working_.EnableAutoRun = ::IsDlgButtonChecked(hwnd_, IDC_AUTORUN_CHECK) == BST_CHECKED;
            return TRUE;
        case IDC_UPLOAD_EDIT:
            if (code == EN_CHANGE) {
                OnTextChanged(IDC_UPLOAD_EDIT, kMaxUploadSpeedLimit, working_.UploadSpeed);
            }
            return TRUE;
        case IDC_DOWNLOAD_EDIT:
            if (code == EN_CHANGE) {
                OnTextChanged(IDC_DOWNLOAD_EDIT, kMaxDownloadSpeedLimit, working_.DownloadSpeed);
            }
            return TRUE;
        default:
            return FALSE;
        }
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam); // NOLINT(performance-no-int-to-ptr)
        if (header->code == UDN_DELTAPOS &&
            (header->idFrom == IDC_UPLOAD_SPIN || header->idFrom == IDC_DOWNLOAD_SPIN)) {
            OnDeltaPos(*reinterpret_cast<NMUPDOWN*>(lParam)); // NOLINT(performance-no-int-to-ptr)
            // Zero lets the spin go on with its own (wrapping) step.
            ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY:
        uploadEdit_.Detach();
        downloadEdit_.Detach();
        return FALSE;
    default:
        return FALSE;
    }
}

void CNetworkSettingDlg::OnInitDialog() {
    const AppSettings start = working_;
    const struct {
        int check, edit, spin, maximum, value;
        bool enabled;
        DigitsEdit& filter;
    } boxes[] = {
        {IDC_UPLOAD_CHECK, IDC_UPLOAD_EDIT, IDC_UPLOAD_SPIN, kMaxUploadSpeedLimit, start.UploadSpeed,
         start.EnableUploadSpeed, uploadEdit_},
        {IDC_DOWNLOAD_CHECK, IDC_DOWNLOAD_EDIT, IDC_DOWNLOAD_SPIN, kMaxDownloadSpeedLimit, start.DownloadSpeed,
         start.EnableDownloadSpeed, downloadEdit_},
    };
    for (const auto& box : boxes) {
        HWND edit = ::GetDlgItem(hwnd_, box.edit);
        HWND spin = ::GetDlgItem(hwnd_, box.spin);
        ::SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
        ::SendMessageW(spin, UDM_SETRANGE32, kMinSpeedLimit, box.maximum);
        // The spin takes over the edit's arrow keys when it becomes its buddy; the paste filter goes on top.
        box.filter.Attach(hwnd_, box.edit);
        ::SetWindowTextW(edit, std::to_wstring(static_cast<unsigned>(box.value)).c_str());
        ::SendMessageW(spin, UDM_SETPOS32, 0, box.value);
        ::CheckDlgButton(hwnd_, box.check, box.enabled ? BST_CHECKED : BST_UNCHECKED);
        ::EnableWindow(edit, box.enabled ? TRUE : FALSE);
    }
    // The text changes above ran the typing rule, unless a text was already there; run it once more either way.
    OnTextChanged(IDC_UPLOAD_EDIT, kMaxUploadSpeedLimit, working_.UploadSpeed);
    OnTextChanged(IDC_DOWNLOAD_EDIT, kMaxDownloadSpeedLimit, working_.DownloadSpeed);
    ::CheckDlgButton(hwnd_, IDC_AUTORUN_CHECK, start.EnableAutoRun ? BST_CHECKED : BST_UNCHECKED);
}

void CNetworkSettingDlg::OnTextChanged(int editId, int maximum, int& stored) {
    HWND edit = ::GetDlgItem(hwnd_, editId);
    const SpeedLimitInput input = FitSpeedLimitText(Narrow(WindowText(edit)), maximum);
    stored = input.value;
    if (input.replaced) {
        // Comes back here with the new text, which fits; then the caret goes after the last digit.
        ::SetWindowTextW(edit, Widen(input.text).c_str());
        const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(edit));
        ::SendMessageW(edit, EM_SETSEL, end, static_cast<LPARAM>(end));
        ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    }
}

void CNetworkSettingDlg::OnDeltaPos(NMUPDOWN& change) {
    const int editId = change.hdr.idFrom == IDC_UPLOAD_SPIN ? IDC_UPLOAD_EDIT : IDC_DOWNLOAD_EDIT;
    HWND edit = ::GetDlgItem(hwnd_, editId);
    const std::string text = Narrow(WindowText(edit));
    // The spin starts from what the box shows (clamped into its range), not from where it last stood.
    const SpeedLimitInput typed = FitSpeedLimitText(text, MaximumOf(editId));
    ::SendMessageW(change.hdr.hwndFrom, UDM_SETPOS32, 0, typed.value);
    change.iPos = static_cast<int>(::SendMessageW(change.hdr.hwndFrom, UDM_GETPOS32, 0, 0));
    const int next = StepSpeedLimit(text, change.iDelta, MaximumOf(editId));
    ::SetWindowTextW(edit, std::to_wstring(next).c_str());
}

void CNetworkSettingDlg::EnableBox(int checkId, int editId, bool& enabled) {
    enabled = ::IsDlgButtonChecked(hwnd_, checkId) == BST_CHECKED;
    ::EnableWindow(::GetDlgItem(hwnd_, editId), enabled ? TRUE : FALSE);
}

} // namespace morvel::winui
