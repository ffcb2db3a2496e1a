#include "ui/win32/widgets/v_edit.h"

namespace morvel::winui {

void CVEdit::OnCtlColor() {
    if (::IsRectEmpty(&upperBand_)) {
        ::SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
}

// The rectangles current at the time of the message are measured, not the proposed ones.
void CVEdit::CalcSize(NCCALCSIZE_PARAMS& params) {
    HDC dc = ::GetDC(Handle());
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(Handle(), WM_GETFONT, 0, 0));
    HGDIOBJ previous = font != nullptr ? ::SelectObject(dc, font) : nullptr;
    RECT text{};
    ::DrawTextW(dc, L"Ky", 2, &text, DT_CALCRECT | DT_LEFT);
    if (previous != nullptr) {
        ::SelectObject(dc, previous);
    }
    ::ReleaseDC(Handle(), dc);
    const int textHeight = text.bottom - text.top;

    RECT client{};
    ::GetClientRect(Handle(), &client);
    RECT window{};
    ::GetWindowRect(Handle(), &window);
    const int clientWidth = client.right - client.left;
    const int clientHeight = client.bottom - client.top;
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    // A client area lower than one line gets no margin.
    const int margin = clientHeight > textHeight ? (clientHeight - textHeight) / 2 : 0;
    const int borderX = (width - clientWidth) / 2;
    const int borderY = (height - clientHeight) / 2;
    upperBand_ = RECT{borderX, borderY, width - borderX, height - borderY - margin - textHeight};
    lowerBand_ = RECT{borderX, borderY + margin + textHeight, width - borderX, height - borderY};
    RECT& proposed = params.rgrc[0];
    proposed.top += margin;
    proposed.bottom -= margin;
    proposed.left += borderX;
    proposed.right -= borderX;
}

LRESULT CVEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCALCSIZE:
        CalcSize(*reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)); // NOLINT(performance-no-int-to-ptr)
        return 0;
    case WM_NCPAINT: {
        const LRESULT result = Default(message, wParam, lParam);
        HDC dc = ::GetWindowDC(Handle());
        HBRUSH brush = ::GetSysColorBrush(COLOR_WINDOW);
        ::FillRect(dc, &upperBand_, brush);
        ::FillRect(dc, &lowerBand_, brush);
        ::ReleaseDC(Handle(), dc);
        return result;
    }
    default:
        return Default(message, wParam, lParam);
    }
}

} // namespace morvel::winui
