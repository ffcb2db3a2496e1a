#include "ui/win32/window/standard_dlg.h"

namespace morvel::winui {

CStandardDlg::CStandardDlg(int templateId, HWND parent) : templateId_(templateId), parent_(parent) {}

CStandardDlg::~CStandardDlg() {
    if (hwnd_ != nullptr && ::IsWindow(hwnd_)) {
        ::SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
        ::DestroyWindow(hwnd_);
    }
    if (keyBrush_ != nullptr) {
        ::DeleteObject(keyBrush_);
    }
}

bool CStandardDlg::Create() {
    hwnd_ = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), parent_, &Procedure,
                                 reinterpret_cast<LPARAM>(this));
    return hwnd_ != nullptr;
}

bool CStandardDlg::IsSwallowedKey(const MSG& message) {
    return message.message == WM_KEYDOWN && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE);
}

bool CStandardDlg::PreTranslateMessage(const MSG& message) {
    if (IsSwallowedKey(message)) {
        return true;
    }
    return hwnd_ != nullptr && ::IsDialogMessageW(hwnd_, const_cast<MSG*>(&message)) != FALSE;
}

BOOL CStandardDlg::OnInitDialog() {
    keyBrush_ = ::CreateSolidBrush(keyColor_);
    ::SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, ::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) | WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(hwnd_, keyColor_, 0, LWA_COLORKEY);
    return TRUE;
}

void CStandardDlg::OnOK() {
    if (parent_ != nullptr) {
        ::SendMessageW(parent_, WM_CLOSE, 0, 0);
    }
}

void CStandardDlg::OnCancel() {
    if (parent_ != nullptr) {
        ::SendMessageW(parent_, WM_CLOSE, 0, 0);
    }
}

INT_PTR CStandardDlg::DialogProc(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_CTLCOLORDLG:
        return reinterpret_cast<INT_PTR>(keyBrush_);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK CStandardDlg::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        reinterpret_cast<CStandardDlg*>(lParam)->hwnd_ = dialog; // NOLINT(performance-no-int-to-ptr)
    }
    auto* self = reinterpret_cast<CStandardDlg*>(::GetWindowLongPtrW(dialog, DWLP_USER)); // NOLINT
    return self != nullptr ? self->DialogProc(message, wParam, lParam) : FALSE;
}

} // namespace morvel::winui
