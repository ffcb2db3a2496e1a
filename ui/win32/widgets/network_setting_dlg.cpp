#include "ui/win32/widgets/network_setting_dlg.h"

#include "platform/win32/text.h"
#include "ui/win32/widgets/resource_ids.h"
#include "ui/win32/widgets/window_text.h"

#include <commctrl.h>
#include <oleacc.h>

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

int EditOf(SpeedBox box) {
    return box == SpeedBox::Upload ? IDC_UPLOAD_EDIT : IDC_DOWNLOAD_EDIT;
}

} // namespace

LRESULT CNetworkSettingDlg::DigitsEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The digits-only style filters typed characters but not a paste: a letter read as 0 would silently limit
    // the download to 1 KB/s.
    if (message == WM_PASTE && !NetworkSettingsModel::AcceptsPaste(Narrow(ClipboardText(Handle())))) {
        return 0;
    }
    return Default(message, wParam, lParam);
}

bool CNetworkSettingDlg::Edit(HWND owner, NetworkSettingValues& values) {
    if (hwnd_ != nullptr) {
        ::SetForegroundWindow(hwnd_);
        return false;
    }
    start_ = values;
    model_.Load(values);
    const INT_PTR result = ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_NETWORK_SETTINGS), owner,
                                             &Procedure, reinterpret_cast<LPARAM>(this));
    hwnd_ = nullptr;
    if (result != IDOK) {
        return false;
    }
    values = model_.Values();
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
            EnableBox(SpeedBox::Upload);
            return TRUE;
        case IDC_DOWNLOAD_CHECK:
            EnableBox(SpeedBox::Download);
            return TRUE;
        case IDC_AUTORUN_CHECK:
            model_.SetAutoRun(::IsDlgButtonChecked(hwnd_, IDC_AUTORUN_CHECK) == BST_CHECKED);
            return TRUE;
        case IDC_UPLOAD_EDIT:
        case IDC_DOWNLOAD_EDIT:
            if (code == EN_CHANGE) {
                OnTextChanged(id == IDC_UPLOAD_EDIT ? SpeedBox::Upload : SpeedBox::Download);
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
    const struct {
        SpeedBox box;
        int check, spin, value;
        DigitsEdit& filter;
    } boxes[] = {
        {SpeedBox::Upload, IDC_UPLOAD_CHECK, IDC_UPLOAD_SPIN, start_.UploadSpeed, uploadEdit_},
        {SpeedBox::Download, IDC_DOWNLOAD_CHECK, IDC_DOWNLOAD_SPIN, start_.DownloadSpeed, downloadEdit_},
    };
    for (const auto& box : boxes) {
        HWND edit = ::GetDlgItem(hwnd_, EditOf(box.box));
        HWND spin = ::GetDlgItem(hwnd_, box.spin);
        ::SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
        ::SendMessageW(spin, UDM_SETRANGE32, kMinSpeedLimit, NetworkSettingsModel::Maximum(box.box));
        // The spin takes over the edit's arrow keys when it becomes its buddy; the paste filter goes on top.
        box.filter.Attach(hwnd_, EditOf(box.box));
        // No label precedes the edit: a screen reader names it by its check box and the unit.
        box.filter.Accessible().SetRole(ROLE_SYSTEM_TEXT);
        box.filter.Accessible().SetName(nullptr, WindowText(::GetDlgItem(hwnd_, box.check)) + L" KB/S");
        // The model already stores what the box opens with; the change this raises stores the same again.
        ::SetWindowTextW(edit, Widen(model_.StartText(box.box)).c_str());
        ::SendMessageW(spin, UDM_SETPOS32, 0, box.value);
        const bool enabled = model_.Enabled(box.box);
        ::CheckDlgButton(hwnd_, box.check, enabled ? BST_CHECKED : BST_UNCHECKED);
        ::EnableWindow(edit, enabled ? TRUE : FALSE);
    }
    ::CheckDlgButton(hwnd_, IDC_AUTORUN_CHECK, model_.Values().EnableAutoRun ? BST_CHECKED : BST_UNCHECKED);
}

void CNetworkSettingDlg::OnTextChanged(SpeedBox box) {
    HWND edit = ::GetDlgItem(hwnd_, EditOf(box));
    const SpeedLimitInput input = model_.TextChanged(box, Narrow(WindowText(edit)));
    if (input.replaced) {
        // Comes back here with the new text, which fits; then the caret goes after the last digit.
        ::SetWindowTextW(edit, Widen(input.text).c_str());
        const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(edit));
        ::SendMessageW(edit, EM_SETSEL, end, static_cast<LPARAM>(end));
        ::SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    }
}

void CNetworkSettingDlg::OnDeltaPos(NMUPDOWN& change) {
    const SpeedBox box = change.hdr.idFrom == IDC_UPLOAD_SPIN ? SpeedBox::Upload : SpeedBox::Download;
    HWND edit = ::GetDlgItem(hwnd_, EditOf(box));
    const std::string text = Narrow(WindowText(edit));
    // The spin starts from what the box shows (clamped into its range), not from where it last stood.
    const SpeedLimitInput typed = FitSpeedLimitText(text, NetworkSettingsModel::Maximum(box));
    ::SendMessageW(change.hdr.hwndFrom, UDM_SETPOS32, 0, typed.value);
    change.iPos = static_cast<int>(::SendMessageW(change.hdr.hwndFrom, UDM_GETPOS32, 0, 0));
    ::SetWindowTextW(edit, Widen(model_.Step(box, text, change.iDelta)).c_str());
}

void CNetworkSettingDlg::EnableBox(SpeedBox box) {
    const bool enabled =
        ::IsDlgButtonChecked(hwnd_, box == SpeedBox::Upload ? IDC_UPLOAD_CHECK : IDC_DOWNLOAD_CHECK) == BST_CHECKED;
    model_.SetEnabled(box, enabled);
    ::EnableWindow(::GetDlgItem(hwnd_, EditOf(box)), enabled ? TRUE : FALSE);
}

} // namespace morvel::winui
