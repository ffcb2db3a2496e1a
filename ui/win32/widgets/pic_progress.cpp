#include "ui/win32/widgets/pic_progress.h"

#include "ui/common/accessible_names.h"
#include "ui/common/progress_fill.h"
#include "ui/win32/widgets/art.h"
#include "ui/win32/widgets/resource_ids.h"

#include <commctrl.h>
#include <initializer_list>
#include <string>

namespace morvel::winui {

CPicProgress::~CPicProgress() {
    DeleteImages();
}

void CPicProgress::DeleteImages() {
    for (HBITMAP* image : {&foreground_, &background_}) {
        if (*image != nullptr) {
            ::DeleteObject(*image);
            *image = nullptr;
        }
    }
}

void CPicProgress::LoadImages(int dpi) {
    DeleteImages();
    foreground_ = LoadArtBitmap(IDB_PROGRESS_FG, dpi);
    background_ = LoadArtBitmap(IDB_PROGRESS_BG, dpi);
    if (Handle() != nullptr) {
        ::InvalidateRect(Handle(), nullptr, FALSE);
        UpdateAccessibleValue();
    }
}

void CPicProgress::UpdateAccessibleValue() {
    PBRANGE range{};
    ::SendMessageW(Handle(), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    const int position = static_cast<int>(::SendMessageW(Handle(), PBM_GETPOS, 0, 0));
    const int percent = ui::AccessibleProgressValue(range.iLow, range.iHigh, position);
    // Told only when the percent changes, not at every byte.
    Accessible().SetValue(Handle(), std::to_wstring(percent) + L"%");
}

LRESULT CPicProgress::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint();
        return 0;
    case WM_NCPAINT:
        return 0;
    case WM_ERASEBKGND:
        return TRUE;
    case PBM_SETPOS:
    case PBM_DELTAPOS:
    case PBM_STEPIT:
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        const LRESULT result = Default(message, wParam, lParam);
        UpdateAccessibleValue();
        return result;
    }
    default:
        return Default(message, wParam, lParam);
    }
}

void CPicProgress::Paint() {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(Handle(), &paint);
    RECT client{};
    ::GetClientRect(Handle(), &client);
    const int position = static_cast<int>(::SendMessageW(Handle(), PBM_GETPOS, 0, 0));
    PBRANGE range{};
    ::SendMessageW(Handle(), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    HDC memory = ::CreateCompatibleDC(dc);
    if (background_ != nullptr) {
        const SIZE size = BitmapSize(background_);
        HGDIOBJ previous = ::SelectObject(memory, background_);
        ::StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, size.cx, size.cy, SRCCOPY);
        ::SelectObject(memory, previous);
    }
    if (foreground_ != nullptr) {
        const SIZE size = BitmapSize(foreground_);
        const int width = ui::ProgressFillWidth(size.cx, range.iLow, range.iHigh, position);
        HGDIOBJ previous = ::SelectObject(memory, foreground_);
        ::BitBlt(dc, 0, 0, width, size.cy, memory, 0, 0, SRCCOPY);
        ::SelectObject(memory, previous);
    }
    ::DeleteDC(memory);
    ::EndPaint(Handle(), &paint);
}

} // namespace morvel::winui
