#include "ui/win32/widgets/download_speed_prompt.h"

#include "ui/common/other_downloads_link.h"
#include "ui/win32/widgets/resource_ids.h"

#include <oleacc.h>
#include <windowsx.h>

namespace morvel::winui {

void CDownloadSpeedPrompt::DoModal(HWND owner) {
    ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SPEED_PROMPT), owner, &Procedure,
                      reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CDownloadSpeedPrompt::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    }
    auto* self = reinterpret_cast<CDownloadSpeedPrompt*>( // NOLINT(performance-no-int-to-ptr)
        ::GetWindowLongPtrW(dialog, DWLP_USER));
    return self != nullptr ? self->Handle(dialog, message, wParam, lParam) : FALSE;
}

INT_PTR CDownloadSpeedPrompt::Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        ::GetWindowRect(::GetDlgItem(dialog, IDC_SPEED_LINK), &link_);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&link_), 2);
        // Named by its text.
        if (linkControl_.Attach(dialog, IDC_SPEED_LINK)) {
            linkControl_.Accessible().SetRole(ROLE_SYSTEM_LINK);
        }
        ::SetWindowPos(dialog, nullptr, x_, y_, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
        return TRUE;
    }
    case WM_MOUSEMOVE: {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (::PtInRect(&link_, point)) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        }
        return FALSE;
    }
    case WM_LBUTTONDOWN: {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (::PtInRect(&link_, point)) {
            ui::OpenOtherDownloadsLink();
        }
        return FALSE;
    }
    case WM_CTLCOLORSTATIC:
        if (::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == IDC_SPEED_LINK) { // NOLINT(performance-no-int-to-ptr)
            ::SetTextColor(reinterpret_cast<HDC>(wParam), RGB(178, 178, 178));
            ::SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            return reinterpret_cast<INT_PTR>(::GetSysColorBrush(COLOR_BTNFACE));
        }
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) {
            ::EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

void ShowDownloadSpeedPrompt(HWND owner, HWND progressBar) {
    RECT bar{};
    if (progressBar != nullptr) {
        ::GetWindowRect(progressBar, &bar);
    }
    CDownloadSpeedPrompt prompt(bar.left, bar.bottom);
    prompt.DoModal(owner);
}

} // namespace morvel::winui
