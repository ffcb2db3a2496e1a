#include "ui/win32/window/translucent_dlg.h"

#include "app/string_table.h"
#include "platform/win32/text.h"
#include "ui/win32/widgets/art.h"
#include "ui/win32/widgets/resource_ids.h"
#include "ui/win32/window/standard_dlg.h"
#include "ui/win32/window/verizur_dlg.h"

#include <objidl.h>

#include <gdiplus.h>

#include <cstring>

namespace morvel::winui {
namespace {

constexpr const wchar_t* kWindowClass = L"MorvelSkinWindow";
// The style of the window as first created: captioned, so the centring allows for a frame the shown window
// no longer has (the skin sits left of and above the exact centre by half of it).
constexpr DWORD kCreateStyle = WS_CAPTION | WS_SYSMENU;

constexpr int kFallbackWidth = 860;
constexpr int kFallbackHeight = 494;

} // namespace

CTranslucentDlg::CTranslucentDlg(int skinId, bool frontArgument)
    : skin_(LoadPngResource(skinId)), frontArgument_(frontArgument) {}

CTranslucentDlg::~CTranslucentDlg() {
    front_.reset();
    if (hwnd_ != nullptr && ::IsWindow(hwnd_)) {
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd_);
    }
    delete skin_;
}

int CTranslucentDlg::DoModal() {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);

    const int width = skin_ != nullptr ? static_cast<int>(skin_->GetWidth()) : kFallbackWidth;
    const int height = skin_ != nullptr ? static_cast<int>(skin_->GetHeight()) : kFallbackHeight;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    if (centre_) {
        RECT frame{0, 0, width, height};
        ::AdjustWindowRect(&frame, kCreateStyle, FALSE);
        RECT work{};
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        x = work.left + ((work.right - work.left) - (frame.right - frame.left)) / 2;
        y = work.top + ((work.bottom - work.top) - (frame.bottom - frame.top)) / 2;
    }
    hwnd_ =
        ::CreateWindowExW(0, kWindowClass, L"", kCreateStyle, x, y, width, height, nullptr, nullptr, instance, this);
    if (hwnd_ == nullptr) {
        return -1;
    }
    OnInitDialog();
    ::ShowWindow(hwnd_, SW_SHOW);
    // Drawn again now that the window is shown: a window system without composition (Wine on X) keeps no
    // picture of a layered window that was drawn while hidden.
    UpdateLayered();
    if (front_ != nullptr) {
        ::ShowWindow(front_->Handle(), SW_SHOW);
    }

    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (PreTranslateMessage(message)) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

bool CTranslucentDlg::PreTranslateMessage(const MSG& message) {
    // The front dialog first: the web page inside it takes Enter before the key is swallowed.
    if (front_ != nullptr && front_->PreTranslateMessage(message)) {
        return true;
    }
    return CStandardDlg::IsSwallowedKey(message);
}

LRESULT CTranslucentDlg::OnCreate(const CREATESTRUCTW& create) {
    const int width = skin_ != nullptr ? static_cast<int>(skin_->GetWidth()) : kFallbackWidth;
    const int height = skin_ != nullptr ? static_cast<int>(skin_->GetHeight()) : kFallbackHeight;
    front_.reset(CreateFrontDialog(frontArgument_));
    if (front_ != nullptr) {
        // Shown once the skin is, below: window systems without a window manager stack the later shown window
        // on top, and the front dialog must lie above the skin.
        if (front_->Create()) {
            ::ShowWindow(front_->Handle(), SW_HIDE);
        } else {
            front_.reset();
        }
    }
    LONG_PTR style = ::GetWindowLongPtrW(hwnd_, GWL_STYLE);
    style = (style & ~static_cast<LONG_PTR>(WS_CAPTION)) | WS_POPUP;
    ::SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
    // The frame goes with the caption: without this the window keeps the captioned frame's client area.
    ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    ::MoveWindow(hwnd_, create.x, create.y, width, height, TRUE);
    return 0;
}

BOOL CTranslucentDlg::OnInitDialog() {
    blend_.BlendOp = AC_SRC_OVER;
    blend_.BlendFlags = 0;
    blend_.SourceConstantAlpha = 255;
    blend_.AlphaFormat = AC_SRC_ALPHA;
    UpdateLayered();
    return TRUE;
}

void CTranslucentDlg::UpdateLayered() {
    if (skin_ == nullptr) {
        return;
    }
    const int width = static_cast<int>(skin_->GetWidth());
    const int height = static_cast<int>(skin_->GetHeight());
    const LONG_PTR exStyle = ::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
    if ((exStyle & WS_EX_LAYERED) == 0) {
        ::SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
    }
    HDC windowDc = ::GetDC(hwnd_);
    HDC memoryDc = ::CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down, row order as the picture's
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(width * 4 * height);
    void* bits = nullptr;
    HBITMAP dib = ::CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib != nullptr && bits != nullptr) {
        std::memset(bits, 0, static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
        // The picture's own premultiplied pixels, which is what per-pixel alpha blending takes.
        Gdiplus::Rect area(0, 0, width, height);
        Gdiplus::BitmapData data{};
        if (skin_->LockBits(&area, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) == Gdiplus::Ok) {
            for (int row = 0; row < height; ++row) {
                std::memcpy(static_cast<unsigned char*>(bits) + static_cast<std::size_t>(row) * width * 4,
                            static_cast<const unsigned char*>(data.Scan0) +
                                static_cast<std::ptrdiff_t>(row) * data.Stride,
                            static_cast<std::size_t>(width) * 4);
            }
            skin_->UnlockBits(&data);
        }
        HGDIOBJ previous = ::SelectObject(memoryDc, dib);
        RECT window{};
        ::GetWindowRect(hwnd_, &window);
        POINT destination{window.left, window.top};
        SIZE size{width, height};
        POINT source{0, 0};
        ::UpdateLayeredWindow(hwnd_, windowDc, &destination, &size, memoryDc, &source, 0, &blend_, ULW_ALPHA);
        ::SelectObject(memoryDc, previous);
    }
    if (dib != nullptr) {
        ::DeleteObject(dib);
    }
    ::DeleteDC(memoryDc);
    ::ReleaseDC(hwnd_, windowDc);
}

LRESULT CTranslucentDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        return OnCreate(*reinterpret_cast<const CREATESTRUCTW*>(lParam)); // NOLINT(performance-no-int-to-ptr)
    case WM_MOVE:
        if (front_ != nullptr) {
            RECT window{};
            ::GetWindowRect(hwnd_, &window);
            ::SetWindowPos(front_->Handle(), nullptr, window.left, window.top, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
        }
        return 0;
    case WM_SIZE:
        if (front_ != nullptr) {
            ::SetWindowPos(front_->Handle(), nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER | SWP_NOMOVE);
        }
        return 0;
    case WM_ERASEBKGND:
        return TRUE;

    case WM_LBUTTONDOWN:
        if (drag_) {
            ::SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
            ::SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
        }
        return 0;
    default:
        return ::DefWindowProcW(hwnd_, message, wParam, lParam);
    }
}

LRESULT CALLBACK CTranslucentDlg::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam); // NOLINT(performance-no-int-to-ptr)
        auto* self = static_cast<CTranslucentDlg*>(create->lpCreateParams);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<CTranslucentDlg*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)); // NOLINT
    return self != nullptr ? self->WindowProc(message, wParam, lParam)
                           : ::DefWindowProcW(hwnd, message, wParam, lParam);
}

CVERizurTranslucentDlg::CVERizurTranslucentDlg(bool autorun, DownloadController* controller)
    : CTranslucentDlg(IDR_SKIN, autorun), icon_(LoadArtIcon(IDI_APP)), controller_(controller) {}

CVERizurTranslucentDlg::~CVERizurTranslucentDlg() {
    if (icon_ != nullptr) {
        ::DestroyIcon(icon_);
    }
}

CStandardDlg* CVERizurTranslucentDlg::CreateFrontDialog(bool /*frontArgument: the controller has it*/) {
    return new REVAravaDez(Handle(), *controller_);
}

BOOL CVERizurTranslucentDlg::OnInitDialog() {
    ::SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    CTranslucentDlg::OnInitDialog();
    std::string title = LoadResourceString(IDS_WINDOW_TITLE);
    if (title.empty()) {
        title = "Morvel下载器";
    }
    ::SetWindowTextW(Handle(), platform::win32::Widen(title).c_str());
    return TRUE;
}

LRESULT CVERizurTranslucentDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // The skin window never closes itself: the front dialog decides.
        if (FrontDialog() != nullptr) {
            ::SendMessageW(FrontDialog()->Handle(), WM_CLOSE, 0, 0);
        }
        return 0;
    }
    return CTranslucentDlg::WindowProc(message, wParam, lParam);
}

} // namespace morvel::winui
