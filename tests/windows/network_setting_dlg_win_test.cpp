// The Win32 network settings dialog from the program's own template, run modally and driven by the messages the
// user's typing, pasting, arrow keys and clicks send it.
#include "ui/win32/widgets/network_setting_dlg.h"
#include "ui/win32/widgets/resource_ids.h"
#include "windows/accessible_read.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>

using morvel::NetworkSettingValues;
using morvel::winui::CNetworkSettingDlg;

namespace {

// What runs inside the dialog's modal loop; it sets the button that then ends the dialog (Cancel unless told).
using Script = std::function<void(HWND dialog, int& button)>;

// State handed to RunScript through a global, because a timer callback gets only a window, a
// message, an id and a time, with no pointer of the caller's. The two pointers borrow RunDialog's
// arguments and are good only while that call is running.
struct Run {
    CNetworkSettingDlg* dialog = nullptr;
    const Script* script = nullptr;
    // Set just before the script starts. It stays false when the callback found no window, which
    // RunDialog then reports as a failed test.
    bool ran = false;
};
// There is one slot, so runs cannot be nested: a RunDialog called from within a script would
// overwrite the state of the outer one.
Run g_run;

// Called on the test's own thread when the dialog's modal loop dispatches the timer message, so
// the script can use the dialog object and its controls directly. The timer repeats by nature;
// killing it first makes it fire once, even if the script pumps messages or runs longer than the
// interval.
void CALLBACK RunScript(HWND /*window*/, UINT /*message*/, UINT_PTR timer, DWORD /*time*/) {
    ::KillTimer(nullptr, timer);
    HWND window = g_run.dialog->Handle();
    // Without a window there is nothing to click; ran stays false.
    if (window == nullptr) {
        return;
    }
    g_run.ran = true;
    // The script gets this by reference and may change it to IDOK. A script that returns early
    // leaves the dialog to be cancelled.
    int button = IDCANCEL;
    (*g_run.script)(window, button);
    // A real click, so a script that stopped at a failed assertion still ends the dialog.
    ::SendMessageW(::GetDlgItem(window, button), BM_CLICK, 0, 0);
}

// dialog.Edit(values) with `script` run once the dialog is up; returns what Edit returned.
bool RunDialog(CNetworkSettingDlg& dialog, NetworkSettingValues& values, const Script& script) {
    // Has to be filled before Edit starts the modal loop, since the callback reads it from there.
    g_run = Run{&dialog, &script, false};
    // With no window the system picks the id and ignores the 0 passed in, so the returned id is
    // the one to kill. The message waits in this thread's queue until a loop fetches it, and that
    // loop is the dialog's.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, &RunScript);
    // Blocks until the script's button click ends the dialog. The kill after it matters when Edit
    // returns before the timer has fired: a timer left over would otherwise go off inside the next
    // run.
    const bool confirmed = dialog.Edit(nullptr, values);
    ::KillTimer(nullptr, timer);
    EXPECT_TRUE(g_run.ran) << "the dialog did not come up";
    return confirmed;
}

// Reads what the box shows at this moment, as opposed to the number the dialog has stored. An
// empty box gives an empty string, and anything past 63 characters is cut.
std::wstring Text(HWND dialog, int id) {
    wchar_t buffer[64] = {};
    ::GetDlgItemTextW(dialog, id, buffer, 64);
    return buffer;
}

// Each wide character is simply cut to a char, which is right for ASCII only.
std::string Narrow(const std::wstring& text) {
    return {text.begin(), text.end()}; // digits only here
}

// Returns void because ASSERT_TRUE leaves the function on failure. The memory is not freed here:
// once SetClipboardData has accepted it, it belongs to the system.
void SetClipboard(const std::string& text) {
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    const std::wstring wide(text.begin(), text.end());
    // Clipboard data has to be movable global memory, and the text format needs its closing zero,
    // hence the + 1: "50000" takes 6 wide characters.
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
    std::memcpy(::GlobalLock(memory), wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    ::SetClipboardData(CF_UNICODETEXT, memory);
    ::CloseClipboard();
}

// Sends the characters straight to the edit, so neither focus nor the keyboard layout plays a
// part, while the edit's own filter for digits still sees each one. An empty string sends nothing.
void Type(HWND edit, const std::string& keys) {
    for (const char key : keys) {
        ::SendMessageW(edit, WM_CHAR, static_cast<WPARAM>(key), 1);
    }
}

// Selects the whole text first, so an accepted paste replaces the content instead of adding to it.
void Paste(HWND edit, const std::string& text) {
    SetClipboard(text);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    ::SendMessageW(edit, WM_PASTE, 0, 0);
}

// Picks the stored number that belongs to a box; an id other than the upload edit's means
// download.
int Stored(const NetworkSettingValues& values, int editId) {
    return editId == IDC_UPLOAD_EDIT ? values.UploadSpeed : values.DownloadSpeed;
}

// Each test gets a fresh dialog object and fresh values, but the runs within one test share them,
// so the tests that loop over cases also open the same object again and again.
class NetworkSettingDlgWinTest : public ::testing::Test {
protected:
    // The up-down class must be registered before the template is loaded, as a dialog with a
    // control of an unknown class is not created. Once for the suite is enough.
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof(controls);
        controls.dwICC = ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES;
        ::InitCommonControlsEx(&controls);
    }

    // Both limits start switched on so that both edits are enabled, and at 100, which is well
    // inside either range.
    void SetUp() override {
        values_.EnableUploadSpeed = true;
        values_.EnableDownloadSpeed = true;
        values_.EnableAutoRun = false;
        values_.UploadSpeed = 100;
        values_.DownloadSpeed = 100;
    }

    CNetworkSettingDlg dialog_;
    NetworkSettingValues values_;
};

TEST_F(NetworkSettingDlgWinTest, OpensWithTheValuesAndTheirTextsFitted) {
    // The first five columns go in, the rest is what must come out: the text of each box and the
    // number stored for it. For 5000 the box keeps 500, as 5000 is above 4096; for 200000 it keeps
    // 20000, as 200000 is above 131072.
    const struct {
        bool upOn, downOn, autorun;
        int up, down;
        const wchar_t* upText;
        const wchar_t* downText;
        int upStored, downStored;
    } cases[] = {
        {true, true, false, 100, 100, L"100", L"100", 100, 100},
        {false, true, true, 4096, 131072, L"4096", L"131072", 4096, 131072},
        // A settings file can hold more than the boxes take: the typing rule cuts it as if typed.
        {true, false, false, 5000, 200000, L"500", L"20000", 500, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.up);
        values_.EnableUploadSpeed = c.upOn;
        values_.EnableDownloadSpeed = c.downOn;
        values_.EnableAutoRun = c.autorun;
        values_.UploadSpeed = c.up;
        values_.DownloadSpeed = c.down;
        RunDialog(dialog_, values_, [&](HWND dialog, int&) {
            EXPECT_EQ(Text(dialog, IDC_UPLOAD_EDIT), c.upText);
            EXPECT_EQ(Text(dialog, IDC_DOWNLOAD_EDIT), c.downText);
            // Values() is read while the dialog is still open, so the cut already shows in the
            // stored number without any OK.
            EXPECT_EQ(dialog_.Values().UploadSpeed, c.upStored);
            EXPECT_EQ(dialog_.Values().DownloadSpeed, c.downStored);
            EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_UPLOAD_CHECK) == BST_CHECKED, c.upOn);
            EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_DOWNLOAD_CHECK) == BST_CHECKED, c.downOn);
            EXPECT_EQ(::IsDlgButtonChecked(dialog, IDC_AUTORUN_CHECK) == BST_CHECKED, c.autorun);
            EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(dialog, IDC_UPLOAD_EDIT)) != FALSE, c.upOn);
            EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(dialog, IDC_DOWNLOAD_EDIT)) != FALSE, c.downOn);
            // The spins start where the boxes do (clamped into their ranges).
            EXPECT_EQ(::SendDlgItemMessageW(dialog, IDC_UPLOAD_SPIN, UDM_GETPOS32, 0, 0), c.up > 4096 ? 4096 : c.up);
            EXPECT_EQ(::SendDlgItemMessageW(dialog, IDC_DOWNLOAD_SPIN, UDM_GETPOS32, 0, 0),
                      c.down > 131072 ? 131072 : c.down);
        });
    }
}

TEST_F(NetworkSettingDlgWinTest, ScreenReadersReadEveryControlByName) {
    // Differs from the download box's 100, so the value read below can only have come from the
    // upload box.
    values_.UploadSpeed = 256;
    RunDialog(dialog_, values_, [&](HWND dialog, int&) {
        const struct {
            int id;
            const wchar_t* name;
        } cases[] = {
            {IDC_UPLOAD_CHECK, L"上传速度"},
            {IDC_UPLOAD_EDIT, L"上传速度 KB/S"},
            {IDC_DOWNLOAD_CHECK, L"下载速度"},
            {IDC_DOWNLOAD_EDIT, L"下载速度 KB/S"},
            {IDC_AUTORUN_CHECK, L"开机自动运行"},
            {IDOK, L"确定"},
            {IDCANCEL, L"取消"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.id);
            EXPECT_EQ(morvel::test::ReadAccessible(::GetDlgItem(dialog, c.id)).name, c.name);
        }
        // The speed boxes have no label before them: the name is made for them, the role and value stay an edit's.
        const morvel::test::AccessibleRead upload = morvel::test::ReadAccessible(::GetDlgItem(dialog, IDC_UPLOAD_EDIT));
        EXPECT_EQ(upload.role, ROLE_SYSTEM_TEXT);
        EXPECT_EQ(upload.value, L"256");
    });
}

// A control's rectangle in the dialog's client coordinates.
RECT PlaceOf(HWND dialog, HWND control) {
    // Screen coordinates first; mapping from the null window then turns them into the dialog's.
    // The count of 2 treats the rectangle as its two corner points.
    RECT place{};
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// Dialog units to pixels as the dialog manager converts them: the place and the size each by itself.
RECT Pixels(HWND dialog, int x, int y, int cx, int cy) {
    // The right and bottom fields carry the width and height here, not edges. Rounding makes a
    // difference: at a base width of 6 pixels, 75 and 71 units become 113 and 107, together 220,
    // whereas their sum of 146 units would give 219.
    RECT units{x, y, cx, cy};
    ::MapDialogRect(dialog, &units);
    return {units.left, units.top, units.left + units.right, units.top + units.bottom};
}

TEST_F(NetworkSettingDlgWinTest, TemplateHasItsControlsTextsAndPlaces) {
    RunDialog(dialog_, values_, [&](HWND dialog, int&) {
        wchar_t caption[32] = {};
        ::GetWindowTextW(dialog, caption, 32);
        EXPECT_STREQ(caption, L"网络设置");
        RECT client{};
        ::GetClientRect(dialog, &client);
        // A client rectangle starts at 0,0, so its right and bottom are the size to compare.
        const RECT size = Pixels(dialog, 0, 0, 225, 125);
        EXPECT_EQ(client.right, size.right);
        EXPECT_EQ(client.bottom, size.bottom);

        // The controls without an id are found by class and text, in template order.
        HWND group = ::FindWindowExW(dialog, nullptr, L"Button", L"网络设置");
        HWND uploadUnit = ::FindWindowExW(dialog, nullptr, L"Static", L"KB/S");
        // Passing the first match as the starting point makes the search go on after it, to the
        // second label with the same text.
        HWND downloadUnit = ::FindWindowExW(dialog, uploadUnit, L"Static", L"KB/S");
        const struct {
            HWND control;
            const wchar_t* text;
            LONG style; // what must be set of the control's style
            int x, y, cx, cy;
        } controls[] = {
            {::GetDlgItem(dialog, IDOK), L"确定", BS_DEFPUSHBUTTON, 112, 95, 50, 14},
            {::GetDlgItem(dialog, IDCANCEL), L"取消", 0, 166, 95, 50, 14},
            {group, L"网络设置", BS_GROUPBOX, 8, 10, 208, 79},
            {::GetDlgItem(dialog, IDC_UPLOAD_CHECK), L"上传速度", BS_AUTOCHECKBOX, 23, 25, 48, 10},
            {uploadUnit, L"KB/S", 0, 151, 27, 46, 8},
            {::GetDlgItem(dialog, IDC_DOWNLOAD_CHECK), L"下载速度", BS_AUTOCHECKBOX, 23, 46, 48, 10},
            {downloadUnit, L"KB/S", 0, 150, 49, 54, 8},
            {::GetDlgItem(dialog, IDC_AUTORUN_CHECK), L"开机自动运行", BS_AUTOCHECKBOX, 23, 68, 64, 10},
        };
        for (const auto& c : controls) {
            // Names the failing row by its place: 112,95 is traced as 112095.
            SCOPED_TRACE(c.x * 1000 + c.y);
            // Leaves only the script; RunScript still clicks Cancel afterwards.
            ASSERT_NE(c.control, nullptr);
            wchar_t text[32] = {};
            ::GetWindowTextW(c.control, text, 32);
            EXPECT_STREQ(text, c.text);
            // The low four bits hold a button's type. Only bits the row asks for are compared, so
            // a row with 0 accepts any style.
            EXPECT_EQ(::GetWindowLongW(c.control, GWL_STYLE) & 0xF & c.style, c.style & 0xF);
            const RECT want = Pixels(dialog, c.x, c.y, c.cx, c.cy);
            const RECT got = PlaceOf(dialog, c.control);
            EXPECT_EQ(got.left, want.left);
            EXPECT_EQ(got.top, want.top);
            EXPECT_EQ(got.right, want.right);
            EXPECT_EQ(got.bottom, want.bottom);
        }

        // Each edit takes digits only and has its spin at its right edge (the spin narrows it to make room).
        const struct {
            // Place and size are the template's, before the spin takes its share of the edit's
            // width.
            int edit, spin, maximum, x, y, cx, cy;
        } boxes[] = {
            {IDC_UPLOAD_EDIT, IDC_UPLOAD_SPIN, 4096, 75, 23, 72, 14},
            {IDC_DOWNLOAD_EDIT, IDC_DOWNLOAD_SPIN, 131072, 75, 45, 71, 14},
        };
        for (const auto& b : boxes) {
            SCOPED_TRACE(b.edit);
            HWND edit = ::GetDlgItem(dialog, b.edit);
            HWND spin = ::GetDlgItem(dialog, b.spin);
            EXPECT_NE(::GetWindowLongW(edit, GWL_STYLE) & ES_NUMBER, 0);
            const LONG spinStyle = ::GetWindowLongW(spin, GWL_STYLE);
            // UDS_SETBUDDYINT is in the mask but not in the expected value, so it must be off. The
            // control then does not write the number into the edit by itself, and a changed text
            // has to come from the dialog.
            EXPECT_EQ(spinStyle & (UDS_WRAP | UDS_ARROWKEYS | UDS_ALIGNRIGHT | UDS_SETBUDDYINT),
                      UDS_WRAP | UDS_ARROWKEYS | UDS_ALIGNRIGHT);
            EXPECT_EQ(reinterpret_cast<HWND>(::SendMessageW(spin, UDM_GETBUDDY, 0, 0)), edit);
            int low = 0;
            int high = 0;
            ::SendMessageW(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
            // The range starts at 1, so stepping down from 1 wraps to the maximum and not to 0.
            EXPECT_EQ(low, 1);
            EXPECT_EQ(high, b.maximum);
            const RECT want = Pixels(dialog, b.x, b.y, b.cx, b.cy);
            const RECT got = PlaceOf(dialog, edit);
            const RECT arrows = PlaceOf(dialog, spin);
            EXPECT_EQ(got.left, want.left);
            EXPECT_EQ(got.top, want.top);
            EXPECT_EQ(got.bottom, want.bottom);
            // Only the right edge moves; the spin fills the freed strip. The 3 pixels allowed
            // below cover borders that overlap or leave a small gap.
            EXPECT_LT(got.right, want.right);
            EXPECT_NEAR(arrows.right, want.right, 3);
            EXPECT_GE(arrows.left, got.right - 3);
        }
    });
}

// Typing and pasting too large a number must end alike: 500 still fits under 4096 and 5000 does
// not, so "50000" leaves 500 either way. The dialog opens anew for each row, and Cancel leaves
// values_ as it was.
TEST_F(NetworkSettingDlgWinTest, TypingAndPastingKeepTheBoxesInRange) {
    enum How { kType, kPaste };
    const struct {
        int edit;
        How how;
        const char* input;
        const wchar_t* shown;
        int stored;
    } cases[] = {
        {IDC_UPLOAD_EDIT, kType, "50000", L"500", 500},
        {IDC_UPLOAD_EDIT, kPaste, "50000", L"500", 500},
        {IDC_DOWNLOAD_EDIT, kType, "200000", L"20000", 20000},
        {IDC_DOWNLOAD_EDIT, kPaste, "200000", L"20000", 20000},
        // Cleared: 1 is stored, the box stays empty.
        {IDC_UPLOAD_EDIT, kType, "", L"", 1},
        // Both boxes take digits only: typed letters are dropped, a paste with any is refused whole.
        {IDC_DOWNLOAD_EDIT, kType, "k1x2", L"12", 12},
        {IDC_UPLOAD_EDIT, kType, "-7", L"7", 7},
        {IDC_DOWNLOAD_EDIT, kPaste, "7a", L"", 1},
        {IDC_UPLOAD_EDIT, kPaste, "-5", L"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edit == IDC_UPLOAD_EDIT ? "upload " : "download ") +
                     (c.how == kType ? "typed " : "pasted ") + c.input);
        RunDialog(dialog_, values_, [&](HWND dialog, int&) {
            HWND edit = ::GetDlgItem(dialog, c.edit);
            ::SetWindowTextW(edit, L"");
            // For the empty input Type sends nothing, so that row checks the effect of clearing
            // the box alone.
            if (c.how == kType) {
                Type(edit, c.input);
            } else {
                Paste(edit, c.input);
            }
            EXPECT_EQ(Text(dialog, c.edit), c.shown);
            EXPECT_EQ(Stored(dialog_.Values(), c.edit), c.stored);
            // After a cut the caret is after the last digit, where typing goes on.
            DWORD start = 0;
            DWORD end = 0;
            ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            // The caret must stand at the text's length, 3 for "500" and 0 for an empty box.
            // Setting an edit's text moves the caret to the front, so a cut has to put it back or
            // the next digit would land before the others.
            EXPECT_EQ(end, std::wcslen(c.shown));
        });
    }
}

TEST_F(NetworkSettingDlgWinTest, SpinArrowsAndArrowKeysWrapAtBothEnds) {
    enum How { kKey, kClick };
    // Each row sets the start text, makes one step and compares the text. Wrapping is covered in
    // both directions: 4096 up gives 1, and 1 down gives 4096.
    const struct {
        int edit, spin;
        const wchar_t* start;
        How how;
        bool up;
        const wchar_t* result;
    } cases[] = {
        {IDC_UPLOAD_EDIT, IDC_UPLOAD_SPIN, L"4096", kKey, true, L"1"},
        {IDC_UPLOAD_EDIT, IDC_UPLOAD_SPIN, L"4096", kClick, true, L"1"},
        {IDC_UPLOAD_EDIT, IDC_UPLOAD_SPIN, L"1", kKey, false, L"4096"},
        {IDC_UPLOAD_EDIT, IDC_UPLOAD_SPIN, L"1", kClick, false, L"4096"},
        {IDC_DOWNLOAD_EDIT, IDC_DOWNLOAD_SPIN, L"1", kKey, false, L"131072"},
        {IDC_DOWNLOAD_EDIT, IDC_DOWNLOAD_SPIN, L"1", kClick, false, L"131072"},
        {IDC_DOWNLOAD_EDIT, IDC_DOWNLOAD_SPIN, L"131072", kClick, true, L"1"},
        {IDC_DOWNLOAD_EDIT, IDC_DOWNLOAD_SPIN, L"41", kClick, true, L"42"},
        {IDC_DOWNLOAD_EDIT, IDC_DOWNLOAD_SPIN, L"41", kKey, false, L"40"},
        // The spin goes from what the box shows, not from where it last stood.
        {IDC_UPLOAD_EDIT, IDC_UPLOAD_SPIN, L"", kKey, true, L"2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.start) + (c.up ? " up" : " down") + (c.how == kKey ? " by key" : " by click") +
                     (c.edit == IDC_UPLOAD_EDIT ? " in upload" : " in download"));
        RunDialog(dialog_, values_, [&](HWND dialog, int&) {
            // Opening left the spin at 100. If it did not follow the text set below, Up on the
            // empty box would give 101; the expected 2 is one step from the 1 an empty box stands
            // for.
            HWND edit = ::GetDlgItem(dialog, c.edit);
            HWND spin = ::GetDlgItem(dialog, c.spin);
            ::SetWindowTextW(edit, c.start);
            if (c.how == kKey) {
                // The key goes to the edit, not to the spin: with UDS_ARROWKEYS the spin handles
                // the up and down keys of its buddy. The key-up value marks a key that was down
                // and is now released.
                const WPARAM key = c.up ? VK_UP : VK_DOWN;
                ::SendMessageW(edit, WM_KEYDOWN, key, 1);
                ::SendMessageW(edit, WM_KEYUP, key, 0xC0000001);
            } else {
                RECT area{};
                ::GetClientRect(spin, &area);
                const int x = (area.right - area.left) / 2;
                // The upper half of the spin is the up arrow, so a quarter and three quarters of
                // the height hit the middle of each: 5 and 15 for a height of 20. The release
                // follows at once, so the press does not repeat.
                const int y = c.up ? area.bottom / 4 : area.bottom * 3 / 4;
                ::SendMessageW(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
                ::SendMessageW(spin, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
            }
            EXPECT_EQ(Text(dialog, c.edit), c.result);
            // The stored number must have followed the text, or OK would hand back the old one.
            EXPECT_EQ(Stored(dialog_.Values(), c.edit), std::stoi(Narrow(c.result)));
        });
    }
}

TEST_F(NetworkSettingDlgWinTest, CheckBoxesSwitchTheirValuesAndEdits) {
    const struct {
        // An edit of 0 marks a check box that has no box to enable.
        int check, edit;
        bool NetworkSettingValues::*member;
    } cases[] = {
        {IDC_UPLOAD_CHECK, IDC_UPLOAD_EDIT, &NetworkSettingValues::EnableUploadSpeed},
        {IDC_DOWNLOAD_CHECK, IDC_DOWNLOAD_EDIT, &NetworkSettingValues::EnableDownloadSpeed},
        {IDC_AUTORUN_CHECK, 0, &NetworkSettingValues::EnableAutoRun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        RunDialog(dialog_, values_, [&](HWND dialog, int&) {
            const bool before = dialog_.Values().*c.member;
            // Two clicks, there and back, test both directions whatever the starting state, and
            // leave the box as it was.
            for (const bool expected : {!before, before}) {
                ::SendDlgItemMessageW(dialog, c.check, BM_CLICK, 0, 0);
                EXPECT_EQ(::IsDlgButtonChecked(dialog, c.check) == BST_CHECKED, expected);
                EXPECT_EQ(dialog_.Values().*c.member, expected);
                if (c.edit != 0) {
                    EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(dialog, c.edit)) != FALSE, expected);
                }
            }
        });
    }
}

TEST_F(NetworkSettingDlgWinTest, OkCopiesBackAndCancelChangesNothing) {
    // A copy, because Edit gets values_ by reference and may write to it.
    const NetworkSettingValues before = values_;
    // Run on two separate openings. The check boxes are toggled, not set, so the result depends on
    // what the dialog opened with.
    const auto edit = [](HWND dialog) {
        ::SetDlgItemTextW(dialog, IDC_UPLOAD_EDIT, L"");
        ::SetDlgItemTextW(dialog, IDC_DOWNLOAD_EDIT, L"2048");
        ::SendDlgItemMessageW(dialog, IDC_DOWNLOAD_CHECK, BM_CLICK, 0, 0);
        ::SendDlgItemMessageW(dialog, IDC_AUTORUN_CHECK, BM_CLICK, 0, 0);
    };

    EXPECT_FALSE(RunDialog(dialog_, values_, [&](HWND dialog, int& button) {
        edit(dialog);
        button = IDCANCEL;
    }));
    EXPECT_EQ(values_.UploadSpeed, before.UploadSpeed);
    EXPECT_EQ(values_.DownloadSpeed, before.DownloadSpeed);
    EXPECT_EQ(values_.EnableDownloadSpeed, before.EnableDownloadSpeed);
    EXPECT_EQ(values_.EnableAutoRun, before.EnableAutoRun);

    EXPECT_TRUE(RunDialog(dialog_, values_, [&](HWND dialog, int& button) {
        edit(dialog);
        button = IDOK;
    }));
    EXPECT_EQ(values_.UploadSpeed, 1); // the empty box
    EXPECT_EQ(values_.DownloadSpeed, 2048);
    EXPECT_TRUE(values_.EnableUploadSpeed);
    // One toggle away from the starting values, on to off here and off to on below. Had the
    // cancelled run left its toggles behind, these would have flipped back.
    EXPECT_FALSE(values_.EnableDownloadSpeed);
    EXPECT_TRUE(values_.EnableAutoRun);

    // The next opening starts from the values handed in, not from the last edit.
    RunDialog(dialog_, values_, [&](HWND dialog, int&) {
        // The last edit left this box empty; the 1 comes from values_, which OK filled in.
        EXPECT_EQ(Text(dialog, IDC_UPLOAD_EDIT), L"1");
        EXPECT_EQ(::IsWindowEnabled(::GetDlgItem(dialog, IDC_DOWNLOAD_EDIT)), FALSE);
    });
}

TEST_F(NetworkSettingDlgWinTest, OpeningAgainWhileOpenBringsTheDialogForward) {
    NetworkSettingValues other = values_;
    other.UploadSpeed = 7;
    RunDialog(dialog_, values_, [&](HWND dialog, int&) {
        // Called from inside the first dialog's modal loop. It has to return false at once: the
        // timer is already dead, so no script would close a second loop and the test would hang.
        EXPECT_FALSE(dialog_.Edit(nullptr, other));
        EXPECT_EQ(dialog_.Handle(), dialog);
        EXPECT_EQ(other.UploadSpeed, 7);
        // The open dialog keeps its own 100 and does not take the 7 from the second call.
        EXPECT_EQ(Text(dialog, IDC_UPLOAD_EDIT), L"100");
    });
    // The handle must be cleared once the dialog has ended; RunScript relies on null to mean that
    // no dialog is up.
    EXPECT_EQ(dialog_.Handle(), nullptr);
}

} // namespace
