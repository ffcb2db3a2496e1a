// The Win32 window at the screen's DPI, run by scripts/test-windows-dpi.sh in a Wine prefix of its own, once at 96
// DPI and once with Wine's LogPixels at 144 (MORVEL_TEST_DPI names the one set). The skin window and the main
// dialog from the program's resources (its manifest makes the process per-monitor aware), on a controller that is
// never started: the pair must be the skin's size scaled to the DPI, each control at its scaled place, and the
// buttons must show the pictures drawn for that scale, not the 1x ones blown up. A WM_DPICHANGED (what moving the
// window to another monitor sends) must redo it all at the new DPI and at the place the system suggests.
#include "controller/download_controller.h"
#include "platform/system.h"
#include "ui/common/dpi_scale.h"
#include "ui/common/ids.h"
#include "ui/common/main_dialog_model.h"
#include "ui/win32/widgets/art.h"
#include "ui/win32/widgets/dpi.h"
#include "ui/win32/window/translucent_dlg.h"
#include "ui/win32/window/verizur_dlg.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <objidl.h>
#include <ole2.h>

#include <gdiplus.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace morvel::winui {
namespace {

using Pixels = std::vector<std::uint32_t>;

struct Picture {
    int width = 0;
    int height = 0;
    Pixels pixels; // 0x00RRGGBB, top-down
};

// What `control` draws of itself, read through WM_PRINT (the owner-drawn button paints into the given DC).
Picture Capture(HWND control) {
    // Drawn once first: the button takes its picture's size when it draws.
    ::RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT client{};
    ::GetClientRect(control, &client);
    Picture picture{client.right, client.bottom, {}};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP dib = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = ::CreateCompatibleDC(screen);
    HGDIOBJ previous = ::SelectObject(memory, dib);
    ::SendMessageW(control, WM_PRINT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    ::GdiFlush();
    const auto* words = static_cast<const std::uint32_t*>(bits);
    picture.pixels.assign(words, words + static_cast<std::size_t>(picture.width) * picture.height);
    for (std::uint32_t& pixel : picture.pixels) {
        pixel &= 0xFFFFFFu;
    }
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
    ::DeleteObject(dib);
    ::ReleaseDC(nullptr, screen);
    return picture;
}

Picture PixelsOf(Gdiplus::Bitmap& bitmap) {
    Picture picture{static_cast<int>(bitmap.GetWidth()), static_cast<int>(bitmap.GetHeight()), {}};
    Gdiplus::Rect area(0, 0, picture.width, picture.height);
    Gdiplus::BitmapData data{};
    if (bitmap.LockBits(&area, Gdiplus::ImageLockModeRead, PixelFormat32bppRGB, &data) != Gdiplus::Ok) {
        return {};
    }
    for (int row = 0; row < picture.height; ++row) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(data.Scan0) +
                                                                  static_cast<std::ptrdiff_t>(row) * data.Stride);
        for (int column = 0; column < picture.width; ++column) {
            picture.pixels.push_back(line[column] & 0xFFFFFFu);
        }
    }
    bitmap.UnlockBits(&data);
    return picture;
}

// The picture drawn for `artDpi`, decoded straight from its resource.
Picture DrawnArt(int id, int artDpi) {
    std::unique_ptr<Gdiplus::Bitmap> bitmap(LoadPngResource(id, artDpi));
    return bitmap != nullptr ? PixelsOf(*bitmap) : Picture{};
}

// The 1x picture blown up to `width` x `height`, as the system would stretch an unaware window.
Picture Stretched1x(int id, int width, int height, Gdiplus::InterpolationMode mode) {
    std::unique_ptr<Gdiplus::Bitmap> small(LoadPngResource(id));
    Gdiplus::Bitmap big(width, height, PixelFormat32bppRGB);
    Gdiplus::Graphics graphics(&big);
    graphics.SetInterpolationMode(mode);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    graphics.DrawImage(small.get(), Gdiplus::Rect(0, 0, width, height), 0, 0, static_cast<INT>(small->GetWidth()),
                       static_cast<INT>(small->GetHeight()), Gdiplus::UnitPixel);
    return PixelsOf(big);
}

// The share of pixels whose colour differs by more than a rounding step in some channel.
double ShareDiffering(const Picture& a, const Picture& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) {
        return 1.0;
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int x = static_cast<int>((a.pixels[i] >> shift) & 0xFFu);
            const int y = static_cast<int>((b.pixels[i] >> shift) & 0xFFu);
            if (std::abs(x - y) > 8) {
                ++differing;
                break;
            }
        }
    }
    return static_cast<double>(differing) / static_cast<double>(a.pixels.size());
}

SIZE SizeOf(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

RECT PlaceIn(HWND dialog, int id) {
    RECT rect{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

class WindowDpiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::OleInitialize(nullptr);
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
        const char* expected = std::getenv("MORVEL_TEST_DPI");
        expectedDpi_ = expected != nullptr ? std::atoi(expected) : ui::kBaseDpi;
    }
    void TearDown() override {
        Gdiplus::GdiplusShutdown(gdiplus_);
        ::OleUninitialize();
    }

    // The pair's sizes, places and pictures at `dpi`.
    void ExpectDrawnAt(CVERizurTranslucentDlg& window, int dpi) {
        SCOPED_TRACE("at " + std::to_string(dpi) + " DPI");
        auto* dialog = static_cast<REVAravaDez*>(window.FrontDialog());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(window.Dpi(), dpi);
        EXPECT_EQ(dialog->Dpi(), dpi);
        const SIZE skin = SizeOf(window.Handle());
        EXPECT_EQ(skin.cx, ui::ScaleForDpi(860, dpi));
        EXPECT_EQ(skin.cy, ui::ScaleForDpi(494, dpi));
        const SIZE front = SizeOf(dialog->Handle());
        EXPECT_EQ(front.cx, skin.cx);
        EXPECT_EQ(front.cy, skin.cy);
        for (const int id : {IDC_FOLDER_EDIT, IDC_PROGRESS, IDC_STATUS_LINE}) {
            const ui::ControlPlace place = *ui::PlaceOf(id);
            const ui::ScaledRect scaled = ui::ScaleRectForDpi(place.x, place.y, place.width, place.height, dpi);
            const RECT actual = PlaceIn(dialog->Handle(), id);
            EXPECT_EQ(actual.left, scaled.x) << id;
            EXPECT_EQ(actual.top, scaled.y) << id;
            EXPECT_EQ(actual.right - actual.left, scaled.width) << id;
            EXPECT_EQ(actual.bottom - actual.top, scaled.height) << id;
        }
        // The buttons size themselves to their pictures, which are the 1x ones' sizes scaled.
        struct Button {
            int control;
            int picture;
        };
        for (const Button button : {Button{IDC_START, IDB_DOWNLOAD_NORMAL}, Button{IDC_CLOSE, IDB_CLOSE_NORMAL},
                                    Button{IDC_BROWSE, IDB_BROWSE_NORMAL}}) {
            SCOPED_TRACE("button " + std::to_string(button.control));
            HWND control = ::GetDlgItem(dialog->Handle(), button.control);
            const ui::ControlPlace place = *ui::PlaceOf(button.control);
            const RECT at = PlaceIn(dialog->Handle(), button.control);
            EXPECT_EQ(at.left, ui::ScaleForDpi(place.x, dpi));
            EXPECT_EQ(at.top, ui::ScaleForDpi(place.y, dpi));
            const Picture shown = Capture(control);
            const Picture base = DrawnArt(button.picture, ui::kBaseDpi);
            EXPECT_EQ(shown.width, ui::ScaleForDpi(base.width, dpi));
            EXPECT_EQ(shown.height, ui::ScaleForDpi(base.height, dpi));
            const ui::ArtScale scale = ui::ArtScaleForDpi(dpi);
            if (scale.dpi == dpi) {
                // Exactly the picture drawn for this DPI.
                const Picture drawn = DrawnArt(button.picture, dpi);
                ASSERT_EQ(drawn.width, shown.width);
                EXPECT_EQ(ShareDiffering(shown, drawn), 0.0);
            }
            if (dpi > ui::kBaseDpi) {
                // Not the 1x picture blown up, however smoothly: the drawn edges and glyphs fall elsewhere.
                for (const auto mode :
                     {Gdiplus::InterpolationModeNearestNeighbor, Gdiplus::InterpolationModeHighQualityBicubic}) {
                    const Picture blownUp = Stretched1x(button.picture, shown.width, shown.height, mode);
                    EXPECT_GT(ShareDiffering(shown, blownUp), 0.05) << "interpolation " << mode;
                }
            }
        }
    }

    ULONG_PTR gdiplus_ = 0;
    int expectedDpi_ = ui::kBaseDpi;
    platform::System system_;
};

TEST_F(WindowDpiTest, ThePairIsDrawnAtTheScreensDpiAndRedrawnWhenItChanges) {
    DownloadController controller(system_, false);
    CVERizurTranslucentDlg window(false, &controller);
    ASSERT_TRUE(window.Show());
    // The prefix's setting reached the window: the process is DPI aware through its manifest.
    ASSERT_EQ(WindowDpi(window.Handle()), expectedDpi_);
    ExpectDrawnAt(window, expectedDpi_);

    // Moved to a monitor of another DPI: the system suggests a rectangle, the pair takes its place, at the size
    // of its own skin for that DPI.
    for (const int dpi : {192, 120, expectedDpi_}) {
        RECT suggested{40, 30, 40 + ui::ScaleForDpi(860, dpi), 30 + ui::ScaleForDpi(494, dpi)};
        ::SendMessageW(window.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        ExpectDrawnAt(window, dpi);
        RECT at{};
        ::GetWindowRect(window.Handle(), &at);
        EXPECT_EQ(at.left, 40);
        EXPECT_EQ(at.top, 30);
        RECT front{};
        ::GetWindowRect(window.FrontDialog()->Handle(), &front);
        EXPECT_EQ(front.left, 40);
        EXPECT_EQ(front.top, 30);
    }
    // The controller's visibility survived the relayouts: the progress bar is still hidden, the folder box shown.
    HWND dialog = window.FrontDialog()->Handle();
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dialog, IDC_PROGRESS)));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(dialog, IDC_FOLDER_EDIT)));
}

} // namespace
} // namespace morvel::winui
