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
    for (HBITMAP* image : {&pictures_.normal, &pictures_.pressed, &pictures_.hover, &pictures_.disabled}) {
        if (*image != nullptr) {
            ::DeleteObject(*image);
            *image = nullptr;
        }
    }
}

void CHotButton::SetBitmaps(int normal, int pressed, int hover, int disabled) {
    DeleteImages();
    ids_ = {normal, pressed, hover, disabled};
    pictures_ = {LoadArtBitmap(normal, dpi_), LoadArtBitmap(pressed, dpi_), LoadArtBitmap(hover, dpi_),
                 LoadArtBitmap(disabled, dpi_)};
    model_.SetPictures(pictures_.normal != nullptr, pictures_.pressed != nullptr, pictures_.hover != nullptr,
                       pictures_.disabled != nullptr);
    Repaint();
}

void CHotButton::SetDpi(int dpi) {
    if (dpi == dpi_) {
        return;
    }
    dpi_ = dpi;
    if (ids_.normal != 0 || ids_.pressed != 0 || ids_.hover != 0 || ids_.disabled != 0) {
        SetBitmaps(ids_.normal, ids_.pressed, ids_.hover, ids_.disabled);
    }
}

void CHotButton::Repaint() {
    if (Handle() != nullptr) {
        ::InvalidateRect(Handle(), nullptr, FALSE);
    }
}

LRESULT CHotButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ENABLE:
        model_.SetEnabled(wParam != 0);
        break;
    case WM_MOUSEMOVE: {
        RECT client{};
        ::GetClientRect(Handle(), &client);
        // The position as unsigned words: a pointer left of or above the button counts as far outside.
        const POINT point{static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam))};
        const bool inside = ::PtInRect(&client, point) != FALSE;
        const ui::HotButtonModel::Move move = model_.PointerMoved(inside, (wParam & MK_LBUTTON) != 0);
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof(track);
        track.hwndTrack = Handle();
        if (move.watchLeave) {
            track.dwFlags = TME_LEAVE;
            ::TrackMouseEvent(&track);
        } else if (!inside) {
            track.dwFlags = TME_CANCEL | TME_LEAVE;
            ::TrackMouseEvent(&track);
        }
        if (move.repaint) {
            Repaint();
        }
        break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        model_.Pressed();
        Repaint();
        break;
    case WM_LBUTTONUP:
        model_.Released();
        Repaint();
        break;
    case WM_MOUSELEAVE:
        if (model_.Left()) {
            Repaint();
        }
        break;
    default:
        break;
    }
    return Default(message, wParam, lParam);
}

void CHotButton::DrawItem(const DRAWITEMSTRUCT& item) {
    HBITMAP picture = pictures_.Of(model_.Draw());
    if (picture == nullptr) {
        return;
    }
    if (memoryDc_ == nullptr) {
        memoryDc_ = ::CreateCompatibleDC(item.hDC);
    }
    const SIZE size = BitmapSize(picture);
    ::SetWindowPos(Handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE);
    HGDIOBJ previous = ::SelectObject(memoryDc_, picture);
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
