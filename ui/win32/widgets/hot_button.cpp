#include "ui/win32/widgets/hot_button.h"

#include "ui/win32/widgets/art.h"

#include <initializer_list>
#include <windowsx.h>

namespace morvel::winui {

CHotButton::~CHotButton() {
    DeleteImages();
    if (memoryDc_ != nullptr) {
        ::DeleteDC(memoryDc_);
    }
}

void CHotButton::DeleteImages() {
    for (HBITMAP* image : {&normal_, &pressed_, &hover_, &disabled_}) {
        if (*image != nullptr) {
            ::DeleteObject(*image);
            *image = nullptr;
        }
    }
    current_ = nullptr;
}

void CHotButton::SetBitmaps(int normal, int pressed, int hover, int disabled) {
    DeleteImages();
    normal_ = LoadArtBitmap(normal);
    pressed_ = LoadArtBitmap(pressed);
    hover_ = LoadArtBitmap(hover);
    disabled_ = LoadArtBitmap(disabled);
    Select(normal_, true);
}

void CHotButton::Select(HBITMAP image, bool repaint) {
    current_ = image;
    if (repaint && Handle() != nullptr) {
        ::InvalidateRect(Handle(), nullptr, FALSE);
    }
}

LRESULT CHotButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ENABLE:
        Select(wParam != 0 ? normal_ : disabled_, false);
        break;
    case WM_MOUSEMOVE: {
        RECT client{};
        ::GetClientRect(Handle(), &client);
        // The position as unsigned words: a pointer left of or above the button counts as far outside.
        const POINT point{static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam))};
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof(track);
        track.hwndTrack = Handle();
        if (::PtInRect(&client, point)) {
            if ((wParam & MK_LBUTTON) != 0) {
                Select(pressed_, false);
            } else {
                Select(hover_, false);
                track.dwFlags = TME_HOVER | TME_LEAVE;
                track.dwHoverTime = 1;
                ::TrackMouseEvent(&track);
            }
        } else {
            Select(hover_, false);
            track.dwFlags = TME_CANCEL | TME_HOVER | TME_LEAVE;
            ::TrackMouseEvent(&track);
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        Select(pressed_, true);
        break;
    case WM_LBUTTONUP:
        Select(hover_, true);
        break;
    case WM_MOUSEHOVER:
        Select((wParam & MK_LBUTTON) != 0 ? pressed_ : hover_, true);
        break;
    case WM_MOUSELEAVE:
        Select(normal_, true);
        break;
    default:
        break;
    }
    return Default(message, wParam, lParam);
}

void CHotButton::DrawItem(const DRAWITEMSTRUCT& item) {
    if (current_ == nullptr) {
        return;
    }
    if (memoryDc_ == nullptr) {
        memoryDc_ = ::CreateCompatibleDC(item.hDC);
    }
    const SIZE size = BitmapSize(current_);
    ::SetWindowPos(Handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE);
    HGDIOBJ previous = ::SelectObject(memoryDc_, current_);
    ::BitBlt(item.hDC, 0, 0, size.cx, size.cy, memoryDc_, 0, 0, SRCCOPY);
    ::SelectObject(memoryDc_, previous);
    // The focus shows once the keyboard has been used in the window (the system hides it until then).
    if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0) {
        RECT ring{0, 0, size.cx, size.cy};
        ::InflateRect(&ring, -1, -1);
        ::DrawFocusRect(item.hDC, &ring);
    }
}

} // namespace morvel::winui
