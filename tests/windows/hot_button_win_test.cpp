// The Win32 bitmap button on a real owner-drawn button with the program's pictures: which picture its pointer
// messages select, and what DrawItem copies and how it sizes the button.
#include "ui/win32/widgets/art.h"
#include "ui/win32/widgets/hot_button.h"
#include "ui/win32/widgets/resource_ids.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

namespace morvel::winui {
namespace {

using ui::HotImage;

// One id ties the pieces together: it is the child window's id, the one Attach is given, and the
// CtlID in the draw request.
constexpr int kButtonId = 1234;

// Each test gets its own parent and button. The parent is never shown and no test pumps the
// message queue, so the button's state changes only through what a test sends or calls.
class HotButtonWinTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, not per test, which is why the token it fills has to be
    // static.
    static void SetUpTestSuite() {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(token_); }

    // Attaching is left to the tests, where ASSERT_TRUE can end one that fails.
    HotButtonWinTest() {
        parent_ = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
        ::CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10, 10, 50, 50, parent_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), // NOLINT
                          ::GetModuleHandleW(nullptr), nullptr);
    }
    ~HotButtonWinTest() override {
        // Detached while the window still exists: destroying the parent destroys the child button
        // too, and button_ itself outlives this body.
        button_.Detach();
        ::DestroyWindow(parent_);
    }

    // Sent, not posted, so the handler has finished before the next check. MAKELPARAM keeps 16
    // bits of each coordinate: an x of -3 arrives as 0xFFFD, which reads as 65533 when unsigned.
    void Send(UINT message, WPARAM wParam, int x, int y) {
        ::SendMessageW(button_.Handle(), message, wParam, MAKELPARAM(x, y));
    }

    // The colour DrawItem leaves at `point` of a white canvas, and the button's size afterwards.
    COLORREF DrawnAt(POINT point, SIZE* size) {
        HDC screen = ::GetDC(nullptr);
        HDC canvas = ::CreateCompatibleDC(screen);
        // Made from the screen's DC, as a new memory DC holds a one-bit bitmap and would give a
        // monochrome canvas.
        HBITMAP pixels = ::CreateCompatibleBitmap(screen, 200, 100);
        ::ReleaseDC(nullptr, screen);
        // Kept to be put back at the end, because a bitmap must not be deleted while a DC has it
        // selected.
        HGDIOBJ previous = ::SelectObject(canvas, pixels);
        RECT all{0, 0, 200, 100};
        ::FillRect(canvas, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        // The fields not set below stay zero, rcItem and itemState among them, so neither a size
        // nor a pressed or disabled state is passed in.
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.CtlID = kButtonId;
        item.hwndItem = button_.Handle();
        item.hDC = canvas;
        button_.DrawItem(item);
        const COLORREF colour = ::GetPixel(canvas, point.x, point.y);
        ::SelectObject(canvas, previous);
        ::DeleteObject(pixels);
        ::DeleteDC(canvas);
        // Measured only after the draw; the fixture created the button at 50 by 50.
        RECT rect{};
        ::GetWindowRect(button_.Handle(), &rect);
        *size = SIZE{rect.right - rect.left, rect.bottom - rect.top};
        return colour;
    }

    // The same pixel read straight from the resource, as the reference for DrawnAt. The loaded
    // bitmap belongs to this function, which deletes it on each call.
    static COLORREF PictureAt(int id, POINT point) {
        HBITMAP picture = LoadArtBitmap(id);
        HDC dc = ::CreateCompatibleDC(nullptr);
        HGDIOBJ previous = ::SelectObject(dc, picture);
        const COLORREF colour = ::GetPixel(dc, point.x, point.y);
        ::SelectObject(dc, previous);
        ::DeleteDC(dc);
        ::DeleteObject(picture);
        return colour;
    }

    static ULONG_PTR token_;
    HWND parent_ = nullptr;
    CHotButton button_;
};

ULONG_PTR HotButtonWinTest::token_ = 0;

TEST_F(HotButtonWinTest, PointerMessagesSelectThePictures) {
    ASSERT_TRUE(button_.Attach(parent_, kButtonId));
    button_.SetBitmaps(IDB_PAUSE_NORMAL, 0, IDB_PAUSE_HOVER, IDB_PAUSE_DISABLED);
    EXPECT_EQ(button_.CurrentImage(), HotImage::Normal);

    Send(WM_MOUSEMOVE, 0, 5, 5);
    EXPECT_EQ(button_.CurrentImage(), HotImage::Hover);
    // Sent by hand, as the real pointer is not involved.
    Send(WM_MOUSELEAVE, 0, 0, 0);
    EXPECT_EQ(button_.CurrentImage(), HotImage::Normal);

    // Pressed, dragged off and released there: hover stays until the pointer enters and leaves again.
    Send(WM_MOUSEMOVE, 0, 5, 5);
    Send(WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
    // Pressed is reported although SetBitmaps got 0 for that picture: CurrentImage tells the
    // state, not whether a picture exists for it.
    EXPECT_EQ(button_.CurrentImage(), HotImage::Pressed);
    Send(WM_MOUSEMOVE, MK_LBUTTON, 5, 6);
    EXPECT_EQ(button_.CurrentImage(), HotImage::Pressed);
    // Left of the button: the unsigned position counts as far outside.
    Send(WM_MOUSEMOVE, MK_LBUTTON, -3, 5);
    EXPECT_EQ(button_.CurrentImage(), HotImage::Hover);
    Send(WM_LBUTTONUP, 0, -3, 5);
    // Unlike the leave after a plain hover above, this one does not bring Normal back.
    Send(WM_MOUSELEAVE, 0, 0, 0);
    EXPECT_EQ(button_.CurrentImage(), HotImage::Hover);
    Send(WM_MOUSEMOVE, 0, 5, 5);
    Send(WM_MOUSELEAVE, 0, 0, 0);
    EXPECT_EQ(button_.CurrentImage(), HotImage::Normal);

    ::EnableWindow(button_.Handle(), FALSE);
    // No pointer message is needed: the image follows the window's enabled state in both
    // directions.
    EXPECT_EQ(button_.CurrentImage(), HotImage::Disabled);
    ::EnableWindow(button_.Handle(), TRUE);
    EXPECT_EQ(button_.CurrentImage(), HotImage::Normal);
}

TEST_F(HotButtonWinTest, DrawsThePictureAtItsSizeAndKeepsTheLastOneForAStateWithout) {
    ASSERT_TRUE(button_.Attach(parent_, kButtonId));
    button_.SetBitmaps(IDB_PAUSE_NORMAL, 0, IDB_PAUSE_HOVER, IDB_PAUSE_DISABLED);
    // A point where the normal and the hover pictures differ.
    POINT probe{-1, -1};
    // The break leaves only the inner loop; the test of probe.x ends the outer one. The bounds are
    // the picture's 114 by 41 pixels.
    for (int y = 0; y < 41 && probe.x < 0; ++y) {
        for (int x = 0; x < 114; ++x) {
            if (PictureAt(IDB_PAUSE_NORMAL, {x, y}) != PictureAt(IDB_PAUSE_HOVER, {x, y})) {
                probe = {x, y};
                break;
            }
        }
    }
    // Still -1 if the pictures match everywhere, and then no colour below could tell them apart.
    ASSERT_GE(probe.x, 0);
    const COLORREF normal = PictureAt(IDB_PAUSE_NORMAL, probe);
    const COLORREF hover = PictureAt(IDB_PAUSE_HOVER, probe);

    SIZE size{};
    EXPECT_EQ(DrawnAt(probe, &size), normal);
    EXPECT_EQ(size.cx, 114);
    EXPECT_EQ(size.cy, 41);
    Send(WM_MOUSEMOVE, 0, 5, 5);
    // Hover is drawn before the press on purpose, since the last check expects its colour again.
    EXPECT_EQ(DrawnAt(probe, &size), hover);
    // No pressed picture: the hover one is drawn again rather than nothing.
    Send(WM_LBUTTONDOWN, MK_LBUTTON, 5, 5);
    EXPECT_EQ(button_.CurrentImage(), HotImage::Pressed);
    // DrawnAt starts from a new white canvas each time, so this colour cannot be left over from
    // the draw before.
    EXPECT_EQ(DrawnAt(probe, &size), hover);
}

} // namespace
} // namespace morvel::winui
