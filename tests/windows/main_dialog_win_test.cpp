// The main dialog from the program's resources, on a controller that never starts: the start button's focus
// across the disabling that a pause and a resume go through.
#include "controller/download_controller.h"
#include "platform/system.h"
#include "ui/common/ids.h"
#include "ui/win32/window/verizur_dlg.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <objidl.h>
#include <ole2.h>

#include <gdiplus.h>

namespace morvel::winui {
namespace {

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::OleInitialize(nullptr);
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
    }
    void TearDown() override {
        Gdiplus::GdiplusShutdown(gdiplus_);
        ::OleUninitialize();
    }

    ULONG_PTR gdiplus_ = 0;
    platform::System system_;
};

TEST_F(MainDialogTest, StartButtonGetsTheFocusBackAfterItWasDisabledWithIt) {
    DownloadController controller(system_, false);
    REVAravaDez dialog(nullptr, controller);
    ASSERT_TRUE(dialog.Create());
    HWND window = dialog.Handle();
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    HWND start = ::GetDlgItem(window, IDC_START);
    HWND folder = ::GetDlgItem(window, IDC_FOLDER_EDIT);

    // Tab from the folder box passes the browse button and lands on the start button.
    ::SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(folder), TRUE);
    ::SendMessageW(window, WM_NEXTDLGCTL, 0, FALSE);
    ::SendMessageW(window, WM_NEXTDLGCTL, 0, FALSE);
    ASSERT_EQ(::GetFocus(), start);

    // What a pause or a resume does to the button.
    dialog.SetStartButtonEnabled(false);
    EXPECT_NE(::GetFocus(), start);
    dialog.SetStartButtonEnabled(true);
    EXPECT_EQ(::GetFocus(), start);

    // With the focus elsewhere, enabling leaves it there.
    ::SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(folder), TRUE);
    dialog.SetStartButtonEnabled(false);
    dialog.SetStartButtonEnabled(true);
    EXPECT_EQ(::GetFocus(), folder);
    ::DestroyWindow(window);
}

} // namespace
} // namespace morvel::winui
