// The program's own message box and the slow-download notice, run modally from the program's resources and
// driven from inside their modal loops by the messages that clicks, keys and the close box send.
#include "app/string_table.h"
#include "ui/common/link_table.h"
#include "ui/win32/widgets/art.h"
#include "ui/win32/widgets/download_speed_prompt.h"
#include "ui/win32/widgets/resource_ids.h"
#include "ui/win32/widgets/vud_msg_box.h"
#include "windows/accessible_read.h"
#include "windows/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using morvel::test::ReadAccessible;
using morvel::winui::CDownloadSpeedPrompt;
using morvel::winui::CVudMsgBox;

namespace {

// The result of a dialog ended by force. RunBox also starts from it, so a test that expects a real
// id fails if the box gave none.
constexpr int kStuck = -999;
// Used both for a dialog that does not end after its last step and for an address that does not
// arrive in the record.
constexpr DWORD kPatienceMs = 5000;
constexpr LONG kMessageFontHeight = 14;

// What is done inside a dialog's modal loop, one step per timer tick, so that what a step posts has been handled
// when the next one runs.
using Step = std::function<void(HWND dialog)>;

// What Tick needs to know from one call to the next: the steps, the index of the next one, the
// dialog once found, and the tick count from which the patience is measured.
struct DriveState {
    std::vector<Step> steps;
    std::size_t next = 0;
    HWND dialog = nullptr;
    DWORD last = 0;
    bool stuck = false;
};
// Global because a timer callback gets no pointer to data of the caller's. Drive resets it at the
// start, so one drive must end before another begins.
DriveState g_drive;

// Called for the windows of this thread until it returns FALSE. The class name #32770 is the
// system's own for dialogs. A dialog that is still hidden is passed over, so that no step runs
// before it is shown.
BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    if (std::wstring(name) == L"#32770" && ::IsWindowVisible(window) != FALSE) {
        *reinterpret_cast<HWND*>(found) = window; // NOLINT(performance-no-int-to-ptr)
        return FALSE;
    }
    return TRUE;
}

// Each call does at most one thing: find the dialog and run the first step, run the next step, or
// check the patience when no steps are left. The modal loop dispatches the timer message, so this
// runs on the dialog's own thread and may touch its controls directly.
void CALLBACK Tick(HWND /*window*/, UINT /*message*/, UINT_PTR /*timer*/, DWORD /*time*/) {
    if (g_drive.dialog == nullptr) {
        ::EnumThreadWindows(::GetCurrentThreadId(), &FindDialog, reinterpret_cast<LPARAM>(&g_drive.dialog));
        if (g_drive.dialog == nullptr) {
            return; // not shown yet
        }
        // The patience starts when the dialog is found, not when the timer is set, so a slow start
        // does not count against it.
        g_drive.last = ::GetTickCount();
    }
    if (g_drive.next < g_drive.steps.size()) {
        // The index moves on before the step runs. If a step lets messages through and the timer
        // fires inside it, the same step is not started twice.
        const Step& step = g_drive.steps[g_drive.next++];
        step(g_drive.dialog);
        // Taken again after the step, because a step may itself wait for seconds, as the one that
        // waits for an opened address does.
        g_drive.last = ::GetTickCount();
    } else if (::GetTickCount() - g_drive.last > kPatienceMs && !g_drive.stuck) {
        // The steps did not end the dialog: end it, so that the test goes on and says so.
        g_drive.stuck = true;
        ::EndDialog(g_drive.dialog, kStuck);
    }
}

// Runs `modal` (which shows a dialog modally) with `steps` done inside its loop; false if the dialog had to be
// ended by force.
bool Drive(const std::function<void()>& modal, std::vector<Step> steps) {
    // Clears the dialog handle and the stuck flag of the previous drive; with an old handle Tick
    // would not look for the new dialog.
    g_drive = {};
    g_drive.steps = std::move(steps);
    // With no window given, the timer belongs to this thread and its messages reach Tick through
    // whichever loop is dispatching, here the modal one. It must be set before modal() is called,
    // as that call returns after the dialog has ended.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &Tick);
    modal();
    ::KillTimer(nullptr, timer);
    // These checks catch a call that returned without showing a dialog, and a dialog that closed
    // too early: with two steps and a box that ends in the first, next is 1 and the size 2.
    EXPECT_NE(g_drive.dialog, nullptr) << "no dialog came up";
    EXPECT_EQ(g_drive.next, g_drive.steps.size()) << "the dialog ended before its last step";
    return !g_drive.stuck;
}

// Drive's own return value is not needed here: a box ended by force gives kStuck as its result,
// and the caller's comparison with the expected id then fails.
int RunBox(CVudMsgBox& box, std::vector<Step> steps) {
    int result = kStuck;
    Drive([&] { result = box.DoModal(); }, std::move(steps));
    return result;
}

// A key pressed where the focus is (the dialog itself when nothing in it has the focus), through the modal loop.
void PressKey(HWND dialog, WPARAM key) {
    // Posted rather than sent, so that the keys pass through the modal loop, where the handling of
    // Enter, Escape and Space for a dialog begins. They are therefore handled after the step has
    // returned, and their effect can be checked in the next step at the earliest.
    HWND target = ::GetFocus() != nullptr ? ::GetFocus() : dialog;
    ::PostMessageW(target, WM_KEYDOWN, key, 1);
    ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

// The command that the title bar's close box gives. It is sent, so it has been handled when this
// returns, unlike a posted WM_CLOSE.
void CloseBox(HWND dialog) {
    ::SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

std::wstring TextOf(HWND window) {
    // One more than the reported length, for the terminator that GetWindowTextW writes; resizing
    // to the returned count drops it again and also copes with a length that was reported too
    // large.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    // The rich edit ends its paragraphs with "\r" or "\r\n".
    std::wstring plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            plain += L'\n';
            // Skips the second half of a pair, so that "a\r\nb" and "a\rb" both become "a\nb" and
            // can be compared with messages written with "\n".
            if (i + 1 < text.size() && text[i + 1] == L'\n') {
                ++i;
            }
        } else {
            plain += text[i];
        }
    }
    return plain;
}

std::string Utf8(const std::wstring& text) {
    // The length -1 means up to and including the terminator, so the size counts it as well: a
    // single Chinese character of three bytes gives 4.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    // Drops the terminator that was counted in the size; otherwise the string would end in a zero
    // character.
    bytes.resize(bytes.size() - 1);
    return bytes;
}

// Walks the direct children in Z order and keeps those of the given class. The tests rely on this
// order when they take the front button as the first one added. Class names are compared without
// regard to case, as Windows itself does.
std::vector<HWND> Children(HWND dialog, const wchar_t* className) {
    std::vector<HWND> found;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[32] = {};
        ::GetClassNameW(child, name, 32);
        if (::lstrcmpiW(name, className) == 0) {
            found.push_back(child);
        }
    }
    return found;
}

HWND MessageControl(HWND dialog) {
    const std::vector<HWND> edits = Children(dialog, L"RICHEDIT50W");
    // Null when the dialog has no rich edit, which the callers that need one check before they use
    // it.
    return edits.empty() ? nullptr : edits.front();
}

// A child's rectangle in the dialog's client coordinates.
RECT PlaceOf(HWND dialog, HWND control) {
    // GetWindowRect gives screen coordinates; mapping from the null window, which stands for the
    // screen, moves both corners, hence the count of 2.
    RECT place{};
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

// Pixels of `x` and `y` dialog units as the box converts them (through the scale of 1000 units).
POINT Dlu(HWND dialog, int x, int y) {
    // Converting 1000 units and then dividing can round differently from converting the few units
    // directly, and the tests compare exact pixels. If 1000 units are 1750 pixels wide, 7 units
    // give 7 * 1750 / 1000 = 12.
    RECT scale{0, 0, 1000, 1000};
    ::MapDialogRect(dialog, &scale);
    return {x * scale.right / 1000, y * scale.bottom / 1000};
}

SIZE TextExtent(HWND control, const std::wstring& text) {
    HDC dc = ::GetDC(control);
    // A fresh device context has the system's default font, so the control's own font must be
    // selected before measuring. The previous font is put back before the context is released.
    HGDIOBJ previous = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    ::SelectObject(dc, previous);
    ::ReleaseDC(control, dc);
    return extent;
}

// Every character of the rich edit lies inside it: none is cut off at the right or the bottom.
void ExpectWholeTextShown(HWND edit) {
    RECT area{};
    ::GetClientRect(edit, &area);
    const std::wstring text = TextOf(edit);
    const auto count = static_cast<LONG>(::SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0));
    // Without text there would be no last character to ask for: the index count - 1 below would be
    // -1. The assertion leaves this helper but not the step that called it.
    ASSERT_GT(count, 0);
    // The line pitch, or the message font's 14 pixels for a single line.
    LONG lineHeight = kMessageFontHeight;
    // The number of lines as displayed, so a line that was wrapped counts more than once.
    const LONG lines = static_cast<LONG>(::SendMessageW(edit, EM_GETLINECOUNT, 0, 0));
    if (lines > 1) {
        POINTL first{};
        POINTL second{};
        ::SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&first), 0);
        ::SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&second),
                       ::SendMessageW(edit, EM_LINEINDEX, 1, 0));
        lineHeight = second.y - first.y;
    }
    POINTL last{};
    ::SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&last), count - 1);
    EXPECT_GE(last.y, 0);
    // The position is the top of the last character, so a line height is added to reach its
    // bottom. With the last line at 36 and a pitch of 18 the text ends at 54, and an edit 53
    // pixels high still passes by the one pixel allowed.
    EXPECT_LE(last.y + lineHeight, area.bottom + 1) << "the last line is cut off";
    for (LONG line = 0; line < lines; ++line) {
        // EM_LINELENGTH expects the index of a character in the line and not the line's number, so
        // the start has to be asked for first.
        const auto start = static_cast<LONG>(::SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0));
        const auto length = static_cast<LONG>(::SendMessageW(edit, EM_LINELENGTH, static_cast<WPARAM>(start), 0));
        // An empty line has no last character; start + length - 1 would name one in the line
        // before.
        if (length == 0) {
            continue;
        }
        POINTL end{};
        ::SendMessageW(edit, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&end), start + length - 1);
        EXPECT_LE(end.x, area.right) << "line " << line << " runs past the right edge";
    }
}

// GDI+ has to be running before a box draws with it, so it is started once before the first test
// of the suite and shut down after the last.
class BoxesWinTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(gdiplus_); }

    // Static because the suite's start and end are static functions: the token from the one is
    // needed by the other.
    static ULONG_PTR gdiplus_;
};
ULONG_PTR BoxesWinTest::gdiplus_ = 0;

struct Button {
    unsigned id;
    const wchar_t* text;
};

// The order of the vector is the order in which the box gets its buttons, and the layout test
// expects them from left to right in that order.
void AddButtons(CVudMsgBox& box, const std::vector<Button>& buttons) {
    for (const Button& button : buttons) {
        box.AddButton(button.id, button.text);
    }
}

TEST_F(BoxesWinTest, MessageBoxShowsTitleTextAndButtonsInOneCentredRow) {
    const struct {
        const wchar_t* title;
        const wchar_t* message;
        std::vector<Button> buttons;
    } cases[] = {
        {L"提示", L"该文件夹为只读，\n请重新选择", {{114, L"我知道了"}}},
        {L"Morvel", L"One line.", {{1, L"确定"}, {2, L"取消"}}},
        {L"三个", L"短", {{7, L"是"}, {8, L"一个相当长的按钮文字"}, {9, L"否"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.message));
        CVudMsgBox box;
        box.SetTitle(c.title);
        box.SetMessage(c.message);
        AddButtons(box, c.buttons);
        const int result = RunBox(
            box, {[&](HWND dialog) {
                EXPECT_EQ(TextOf(dialog), c.title);
                HWND edit = MessageControl(dialog);
                ASSERT_NE(edit, nullptr);
                EXPECT_EQ(TextOf(edit), c.message);
                // A screen reader reads the message as the box's text, the buttons by theirs.
                const morvel::test::AccessibleRead spoken = ReadAccessible(edit);
                EXPECT_EQ(spoken.name, c.message);
                EXPECT_EQ(spoken.role, ROLE_SYSTEM_STATICTEXT);
                EXPECT_NE(::GetWindowLongW(edit, GWL_STYLE) & ES_READONLY, 0);
                ExpectWholeTextShown(edit);

                RECT client{};
                ::GetClientRect(dialog, &client);
                const std::vector<HWND> buttons = Children(dialog, L"Button");
                ASSERT_EQ(buttons.size(), c.buttons.size());
                const POINT margin = Dlu(dialog, 7, 4);
                const POINT gap = Dlu(dialog, 10, 10);
                const RECT first = PlaceOf(dialog, buttons.front());
                const RECT last = PlaceOf(dialog, buttons.back());
                EXPECT_LE(std::abs(first.left - (client.right - last.right)), 1) << "the row is not centred";
                EXPECT_EQ(client.bottom - first.bottom, gap.y); // bottom margin
                // The text above the buttons, with the band gap between.
                EXPECT_LE(PlaceOf(dialog, edit).bottom + Dlu(dialog, 16, 16).y, first.top);
                for (std::size_t i = 0; i < buttons.size(); ++i) {
                    SCOPED_TRACE(i);
                    const RECT place = PlaceOf(dialog, buttons[i]);
                    EXPECT_EQ(TextOf(buttons[i]), c.buttons[i].text);
                    const morvel::test::AccessibleRead read = ReadAccessible(buttons[i]);
                    EXPECT_EQ(read.name, c.buttons[i].text);
                    EXPECT_EQ(read.role, ROLE_SYSTEM_PUSHBUTTON);
                    EXPECT_EQ(::GetDlgCtrlID(buttons[i]), static_cast<int>(c.buttons[i].id));
                    EXPECT_EQ(place.top, first.top);
                    EXPECT_EQ(place.right - place.left, first.right - first.left);
                    EXPECT_EQ(place.bottom - place.top, first.bottom - first.top);
                    EXPECT_EQ(place.left, first.left + static_cast<LONG>(i) * (first.right - first.left + gap.x));
                    const SIZE text = TextExtent(buttons[i], c.buttons[i].text);
                    EXPECT_GE(place.right - place.left, text.cx + 2 * margin.x) << "the button text is cut off";
                    EXPECT_GE(place.bottom - place.top, text.cy + 2 * margin.y);
                }
                EXPECT_GE(first.right - first.left, Dlu(dialog, 40, 0).x + 2 * margin.x);
                ::SendMessageW(buttons.front(), BM_CLICK, 0, 0);
            }});
        EXPECT_EQ(result, static_cast<int>(c.buttons.front().id));
    }
}

TEST_F(BoxesWinTest, MessageBoxEndsWithTheIdOfTheButtonPressed) {
    // The ids of the dialog manager's own OK and Cancel are button ids like any other.
    const std::vector<Button> buttons = {
        {114, L"我知道了"}, {7, L"其他"}, {40000, L"第三"}, {IDOK, L"确定"}, {IDCANCEL, L"取消"}};
    // The two ways to press a button: a click message to the button itself, or the focus moved to
    // it and the Space key through the modal loop.
    enum How { kClick, kSpace };
    for (const How how : {kClick, kSpace}) {
        for (const int escapeId : {3, CVudMsgBox::kNoId}) {
            // A new box for each button, way and escape id: 5 * 2 * 2 = 20 boxes. Id 40000 is
            // above the largest signed 16-bit number, so it would come back negative if it were
            // cut to a short on the way.
            for (const Button& pressed : buttons) {
                SCOPED_TRACE(std::string(how == kClick ? "click on " : "Space on ") + std::to_string(pressed.id) +
                             ", escape id " + std::to_string(escapeId));
                CVudMsgBox box;
                box.SetMessage(L"选择一个");
                AddButtons(box, buttons);
                // The default and escape ids are set to show that they do not replace the id of
                // the button that was really pressed.
                box.SetDefaultId(7);
                box.SetEscapeId(escapeId);
                const int result =
                    RunBox(box, {[&](HWND dialog) {
                               HWND button = ::GetDlgItem(dialog, static_cast<int>(pressed.id));
                               if (how == kClick) {
                                   ::SendMessageW(button, BM_CLICK, 0, 0);
                               } else {
                                   ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
                                   // Moving the focus with WM_NEXTDLGCTL lets the dialog manager
                                   // keep its default button in step. The message was sent, so the
                                   // focus is already on the button when PressKey looks for it.
                                   PressKey(dialog, VK_SPACE);
                               }
                           }});
                EXPECT_EQ(result, static_cast<int>(pressed.id));
            }
        }
    }
}

// The cases set out an order of preference: the id of the focused button, then the default id,
// then -1. The focus in the message counts as no button. The last case shows that the default id
// need not belong to a button: a box without buttons gives 9.
TEST_F(BoxesWinTest, EnterGivesTheFocusedButtonElseTheDefaultId) {
    const struct {
        const char* name;
        std::vector<Button> buttons;
        int defaultId;
        int focus; // id of the button given the focus; 0: it stays, -1: taken from all, -2: in the message
        int result;
    } cases[] = {
        {"focus on the first", {{114, L"我知道了"}, {7, L"其他"}}, CVudMsgBox::kNoId, 114, 114},
        {"focus on the second", {{114, L"我知道了"}, {7, L"其他"}}, CVudMsgBox::kNoId, 7, 7},
        {"focus moved off the default", {{114, L"我知道了"}, {7, L"其他"}}, 7, 114, 114},
        {"the default takes the focus", {{114, L"我知道了"}, {7, L"其他"}}, 7, 0, 7},
        {"the first button has the focus", {{114, L"我知道了"}, {7, L"其他"}}, CVudMsgBox::kNoId, 0, 114},
        {"no focus, a default", {{114, L"我知道了"}, {7, L"其他"}}, 7, -1, 7},
        {"no focus, no default", {{114, L"我知道了"}, {7, L"其他"}}, CVudMsgBox::kNoId, -1, -1},
        {"clicked into the message, a default", {{114, L"我知道了"}, {7, L"其他"}}, 7, -2, 7},
        {"clicked into the message, no default", {{114, L"我知道了"}, {7, L"其他"}}, CVudMsgBox::kNoId, -2, -1},
        {"no buttons, no default", {}, CVudMsgBox::kNoId, 0, -1},
        {"no buttons, a default", {}, 9, 0, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVudMsgBox box;
        box.SetMessage(L"按回车");
        AddButtons(box, c.buttons);
        box.SetDefaultId(c.defaultId);
        const int result = RunBox(box, {[&](HWND dialog) {
                                      // WM_NEXTDLGCTL takes a window handle here because its last
                                      // argument is TRUE. A focus of 0 matches none of the
                                      // branches and leaves the focus where the box put it.
                                      if (c.focus > 0) {
                                          ::SendMessageW(dialog, WM_NEXTDLGCTL,
                                                         reinterpret_cast<WPARAM>(::GetDlgItem(dialog, c.focus)), TRUE);
                                      } else if (c.focus == -1) {
                                          ::SetFocus(nullptr);
                                      } else if (c.focus == -2) {
                                          HWND edit = MessageControl(dialog);
                                          ::SendMessageW(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
                                          ::SendMessageW(edit, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
                                          // Makes sure that the click did move the focus;
                                          // otherwise Enter would go to a button and the case
                                          // would test something else.
                                          EXPECT_EQ(::GetFocus(), edit);
                                      }
                                      // With the focus taken from all windows, GetFocus gives null
                                      // and the key goes to the dialog itself.
                                      PressKey(dialog, VK_RETURN);
                                  }});
        EXPECT_EQ(result, c.result);
    }
}

// An escape id decides two things: whether the box has a close box at all, and whether Escape, the
// close box or a close message ends it. The escape ids 3 to 6 differ from the button's 114, so the
// result tells which path ended the box.
TEST_F(BoxesWinTest, EscapeAndTheCloseBoxGiveTheEscapeIdAndNothingWithoutOne) {
    enum How { kEscape, kEscapeInMessage, kCloseBox, kClose };
    const struct {
        const char* name;
        std::vector<Button> buttons;
        How how;
        int escapeId;
    } cases[] = {
        {"Escape on the button", {{114, L"我知道了"}}, kEscape, 3},
        {"Escape with no buttons", {}, kEscape, 3},
        {"the close box", {{114, L"我知道了"}}, kCloseBox, 4},
        {"a close message", {{114, L"我知道了"}}, kClose, 5},
        {"Escape without an escape id", {{114, L"我知道了"}}, kEscape, CVudMsgBox::kNoId},
        {"the close box without an escape id", {{114, L"我知道了"}}, kCloseBox, CVudMsgBox::kNoId},
        {"a close message without an escape id", {{114, L"我知道了"}}, kClose, CVudMsgBox::kNoId},
        {"Escape with no buttons and no escape id", {}, kEscape, CVudMsgBox::kNoId},
        {"Escape in the message", {}, kEscapeInMessage, 6},
        {"Escape in the message without an escape id", {{114, L"我知道了"}}, kEscapeInMessage, CVudMsgBox::kNoId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVudMsgBox box;
        box.SetMessage(L"按 Esc");
        AddButtons(box, c.buttons);
        box.SetEscapeId(c.escapeId);
        // The step holds the case by reference, which is fine because RunBox runs it before this
        // turn of the loop ends.
        std::vector<Step> steps = {[&](HWND dialog) {
            // A close box only with an escape id.
            EXPECT_EQ((::GetWindowLongW(dialog, GWL_STYLE) & WS_SYSMENU) != 0, c.escapeId != CVudMsgBox::kNoId);
            if (c.how == kEscape) {
                PressKey(dialog, VK_ESCAPE);
            } else if (c.how == kEscapeInMessage) {
                ::SetFocus(MessageControl(dialog));
                // The focus was put into the rich edit first, so the key is addressed to that
                // control and not to a button.
                PressKey(dialog, VK_ESCAPE);
            } else if (c.how == kCloseBox) {
                CloseBox(dialog);
            } else {
                ::PostMessageW(dialog, WM_CLOSE, 0, 0);
            }
        }};
        // This has to be a second step: the key or close message of the first was posted, and has
        // been handled by the time of the next tick.
        if (c.escapeId == CVudMsgBox::kNoId) {
            // Nothing happened: the box is still up, and Enter (or its one button) still ends it.
            steps.push_back([](HWND dialog) {
                EXPECT_NE(::IsWindowVisible(dialog), FALSE) << "the box went away";
                PressKey(dialog, VK_RETURN);
            });
        }
        const int result = RunBox(box, steps);
        // Enter after a refused Escape: the focused button's id, or -1 from the message or a box without buttons.
        int expected = c.escapeId;
        // With no escape id and one button, Enter gives 114. From the message, or without buttons,
        // the expected value stays at kNoId.
        if (c.escapeId == CVudMsgBox::kNoId && !c.buttons.empty() && c.how != kEscapeInMessage) {
            expected = static_cast<int>(c.buttons.front().id);
        }
        EXPECT_EQ(result, expected);
    }
}

// Each message is shown in a box of its own, which is measured inside the modal loop and then
// closed by its button. The widths are gathered on the way and compared once the boxes are gone.
TEST_F(BoxesWinTest, MessageBoxFitsItsTextAndStaysOnTheScreen) {
    std::wstring longLine;
    // 30 times 12 characters make 360 without a line break, so the box has to break the line
    // itself.
    for (int i = 0; i < 30; ++i) {
        longLine += L"这是一行很长的说明文字。";
    }
    // Lines of different widths, the widest one unique.
    std::wstring manyLines;
    // Line i has i characters, so the twelfth is the widest. With the last line added after the
    // loop there are 13 lines in all.
    for (int i = 1; i <= 12; ++i) {
        manyLines += std::wstring(static_cast<std::size_t>(i), L'字') + L"\n";
    }
    manyLines += L"最后一行";
    const struct {
        const char* name;
        std::wstring message;
        bool wrapped; // the message's own lines are broken further
    } cases[] = {
        {"short", L"该文件夹为只读，\n请重新选择", false},
        {"one long line", longLine, true},
        {"many lines", manyLines, false},
        {"a long word", std::wstring(400, L'W'), true},
    };
    // The work area is the screen without the taskbar; position, centring and the limit on the
    // width are all measured against it.
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    std::vector<LONG> widths;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVudMsgBox box;
        box.SetMessage(c.message);
        box.AddButton(114, L"我知道了");
        RunBox(box, {[&](HWND dialog) {
                   RECT window{};
                   ::GetWindowRect(dialog, &window);
                   EXPECT_GE(window.left, work.left);
                   EXPECT_GE(window.top, work.top);
                   EXPECT_LE(window.right, work.right);
                   EXPECT_LE(window.bottom, work.bottom);
                   // Centred on the work area.
                   EXPECT_LE(std::abs((window.left + window.right) - (work.left + work.right)), 2);
                   // Sums of opposite edges are compared instead of centres, which avoids halves:
                   // a difference of 2 in the sum is one pixel in the centre.
                   EXPECT_LE(std::abs((window.top + window.bottom) - (work.top + work.bottom)), 2);

                   HWND edit = MessageControl(dialog);
                   ASSERT_NE(edit, nullptr);
                   ExpectWholeTextShown(edit);
                   RECT client{};
                   ::GetClientRect(dialog, &client);
                   const RECT text = PlaceOf(dialog, edit);
                   const POINT margin = Dlu(dialog, 20, 20);
                   EXPECT_EQ(text.top, margin.y);
                   // Between the margins (the 2 pixels added to the text width go 1 to each side).
                   EXPECT_GE(text.left, margin.x - 1);
                   EXPECT_LE(text.right, client.right - margin.x + 1);
                   const auto lines = ::SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
                   // The lines that the message itself asks for, one more than its line breaks:
                   // the short message has one break and so 2 lines.
                   const auto ownLines = std::count(c.message.begin(), c.message.end(), L'\n') + 1;
                   if (c.wrapped) {
                       EXPECT_GT(lines, ownLines);
                       // Broken at about half the screen: the narrowest width of as many lines as there.
                       EXPECT_LE(text.right - text.left, (work.right - work.left) / 2 + 4);
                       // A lower limit as well, so that a box which breaks the text into a narrow
                       // column fails too.
                       EXPECT_GT(text.right - text.left, (work.right - work.left) / 3);
                   } else {
                       // The search for the width may end a pixel too narrow: then the widest line wraps once.
                       EXPECT_GE(lines, ownLines);
                       EXPECT_LE(lines, ownLines + 1);
                   }
                   widths.push_back(text.right - text.left);
                   ::SendMessageW(Children(dialog, L"Button").front(), BM_CLICK, 0, 0);
               }});
    }
    // A step that stops at a failed assertion adds no width, so the number is checked before the
    // widths are used by index.
    ASSERT_EQ(widths.size(), std::size(cases));
    EXPECT_GT(widths[1], widths[0]) << "the box does not grow with a longer line";
    // A loose check: the widest of the many lines has 12 characters against 8 in the short
    // message, so more than half its width is certainly expected.
    EXPECT_GT(widths[2], widths[0] / 2);
}

// The warning icon 202 as the program loads it.
SIZE WarningIconSize() {
    // The icon is destroyed below after measuring. Without an icon the size stays 0 by 0, which
    // the test that uses it turns into a failure.
    HICON icon = morvel::winui::LoadArtIcon(IDI_FOLDER_WARNING);
    SIZE size{};
    ICONINFO info{};
    // GetIconInfo makes copies of the two bitmaps that the caller has to delete, apart from the
    // icon itself.
    if (icon != nullptr && ::GetIconInfo(icon, &info) != FALSE) {
        size = morvel::winui::BitmapSize(info.hbmColor);
        ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
    }
    if (icon != nullptr) {
        ::DestroyIcon(icon);
    }
    return size;
}

// The expected place and size of the icon come from the resource loaded separately, so the test
// does not depend on fixed pixel sizes.
TEST_F(BoxesWinTest, NoticeBoxHasTheWarningIconAndTheOneGotItButton) {
    const SIZE iconSize = WarningIconSize();
    ASSERT_GT(iconSize.cx, 0) << "no icon 202 in the resources";
    enum How { kClick, kEnter };
    for (const How how : {kClick, kEnter}) {
        SCOPED_TRACE(how == kClick ? "click" : "Enter");
        int result = kStuck;
        // The box is made inside ShowNoticeBox, so RunBox cannot be used; the returned id is
        // caught by the lambda instead.
        Drive([&] { result = morvel::winui::ShowNoticeBox("提示", "该文件夹为只读，\n请重新选择"); },
              {[&](HWND dialog) {
                   EXPECT_EQ(TextOf(dialog), L"提示");
                   // No escape id means no close box, and for the same reason the Escape at the
                   // end of this step must leave the box up.
                   EXPECT_EQ((::GetWindowLongW(dialog, GWL_STYLE) & WS_SYSMENU), 0)
                       << "a close box without an escape id";
                   HWND edit = MessageControl(dialog);
                   ASSERT_NE(edit, nullptr);
                   EXPECT_EQ(TextOf(edit), L"该文件夹为只读，\n请重新选择");
                   ExpectWholeTextShown(edit);

                   const std::vector<HWND> icons = Children(dialog, L"Static");
                   // Exactly one static control is expected, so the front one can be taken for the
                   // icon.
                   ASSERT_EQ(icons.size(), 1u);
                   EXPECT_NE(::GetWindowLongW(icons.front(), GWL_STYLE) & SS_ICON, 0);
                   EXPECT_NE(::SendMessageW(icons.front(), STM_GETICON, 0, 0), 0);
                   const RECT icon = PlaceOf(dialog, icons.front());
                   const POINT margin = Dlu(dialog, 20, 20);
                   EXPECT_EQ(icon.left, margin.x);
                   EXPECT_EQ(icon.top, margin.y);
                   EXPECT_EQ(icon.right - icon.left, iconSize.cx);
                   EXPECT_EQ(icon.bottom - icon.top, iconSize.cy);
                   // The text right of the icon, with the gap between.
                   EXPECT_GE(PlaceOf(dialog, edit).left, icon.right + Dlu(dialog, 10, 0).x - 1);

                   const std::vector<HWND> buttons = Children(dialog, L"Button");
                   ASSERT_EQ(buttons.size(), 1u);
                   EXPECT_EQ(TextOf(buttons.front()), L"我知道了");
                   EXPECT_EQ(::GetDlgCtrlID(buttons.front()), morvel::IDS_BUTTON_GOT_IT);
                   // The button must have the focus from the start, since the second step presses
                   // Enter without moving it.
                   EXPECT_EQ(::GetFocus(), buttons.front());
                   // Escape does nothing here.
                   PressKey(dialog, VK_ESCAPE);
               },
               [&](HWND dialog) {
                   // The Escape of the step before has been handled by now, so a box that is still
                   // visible has ignored it.
                   EXPECT_NE(::IsWindowVisible(dialog), FALSE);
                   if (how == kClick) {
                       ::SendMessageW(Children(dialog, L"Button").front(), BM_CLICK, 0, 0);
                   } else {
                       PressKey(dialog, VK_RETURN);
                   }
               }});
        EXPECT_EQ(result, morvel::IDS_BUTTON_GOT_IT);
    }
}

// --- The slow-download notice ---

constexpr const char* kAlternativeUrl = "http://127.0.0.1:9/download/";

// The machine's handler of web addresses pointed, for the life of the object, at a command that appends each
// address it is given to a file, so that what the program asks the desktop to open can be read back.
class RecordingWebHandler {
public:
    RecordingWebHandler() {
        record_ = morvel::platform::win32::Widen(scratch_.path()) + L"\\opened.txt";
        if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr) !=
            ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        wchar_t old[1024] = {};
        DWORD size = sizeof(old);
        DWORD type = 0;
        if (::RegQueryValueExW(key_, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS) {
            old_ = old;
            hadOld_ = true;
        }
        wchar_t system[MAX_PATH] = {};
        ::GetSystemDirectoryW(system, MAX_PATH);
        Set(std::wstring(system) + L"\\cmd.exe /c echo %1>>\"" + record_ + L"\"");
    }
    ~RecordingWebHandler() {
        if (key_ != nullptr) {
            if (hadOld_) {
                Set(old_);
            } else {
                ::RegDeleteValueW(key_, nullptr);
            }
            ::RegCloseKey(key_);
        }
    }
    RecordingWebHandler(const RecordingWebHandler&) = delete;
    RecordingWebHandler& operator=(const RecordingWebHandler&) = delete;

    bool Valid() const { return key_ != nullptr; }
    // The addresses opened so far, one a line.
    std::vector<std::string> Opened() const {
        std::vector<std::string> lines;
        // No file means that the command has not run yet, which counts as no addresses and not as
        // an error.
        FILE* file = ::_wfopen(record_.c_str(), L"rb");
        if (file == nullptr) {
            return lines;
        }
        std::string text;
        char buffer[256];
        for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) {
            text.append(buffer, n);
        }
        std::fclose(file);
        std::string line;
        for (const char c : text) {
            // An address counts once its line is complete. A line still without its end is left
            // out, so a half-written address is not returned. Carriage returns and blanks that
            // echo leaves around the address are dropped.
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else if (c != '\r' && c != ' ') {
                line += c;
            }
        }
        return lines;
    }
    // Waits until `count` addresses were opened (or the patience runs out); returns them.
    std::vector<std::string> WaitFor(std::size_t count) const {
        const DWORD start = ::GetTickCount();
        // The command runs in another process, so the file has to be polled. The unsigned
        // difference of tick counts stays right when the counter wraps around.
        while (Opened().size() < count && ::GetTickCount() - start < kPatienceMs) {
            ::Sleep(20);
        }
        return Opened();
    }

private:
    // The default value of this key is the command that the desktop runs to open an http address.
    static constexpr const wchar_t* kKey = L"http\\shell\\open\\command";

    // Writes the default value, which the null name stands for. The size is in bytes and includes
    // the terminator: 10 characters give 11 * 2 = 22.
    void Set(const std::wstring& command) {
        ::RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                         static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    }

    morvel::test::ScratchFolder scratch_{"morvel-opened-"};
    HKEY key_ = nullptr;
    std::wstring record_;
    std::wstring old_;
    // Tells an empty old command, which is written back, from no command, where the value is
    // removed.
    bool hadOld_ = false;
};

// Finds a static by its whole text, not by part of it; null when none matches.
HWND PromptControl(HWND dialog, const wchar_t* text) {
    for (HWND control : Children(dialog, L"Static")) {
        if (TextOf(control) == text) {
            return control;
        }
    }
    return nullptr;
}

// Sends the mouse messages to the notice itself, in its client coordinates. That is where real
// clicks on its statics arrive, since they let the mouse through.
void Click(HWND dialog, POINT point) {
    ::SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x, point.y));
    ::SendMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
}

TEST_F(BoxesWinTest, PromptOpensWhereToldWithItsTextsAndClosesByEscapeEnterOrCloseBox) {
    enum How { kEscape, kEnter, kCloseBox };
    const struct {
        int x, y;
        How how;
    } cases[] = {{123, 77, kEscape}, {0, 0, kCloseBox}, {600, 500, kEnter}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        CDownloadSpeedPrompt prompt(c.x, c.y);
        const bool ended = Drive(
            [&] { prompt.DoModal(nullptr); }, {[&](HWND dialog) {
                RECT window{};
                ::GetWindowRect(dialog, &window);
                EXPECT_EQ(window.left, c.x);
                EXPECT_EQ(window.top, c.y);
                EXPECT_EQ(TextOf(dialog), L"下载速度提示");
                EXPECT_NE(::GetWindowLongW(dialog, GWL_STYLE) & WS_SYSMENU, 0);
                for (const wchar_t* text : {L"检测到您的下载速度过慢，可以", L"点击这里", L"选择其他的下载方式。"}) {
                    SCOPED_TRACE(Utf8(text));
                    HWND control = PromptControl(dialog, text);
                    ASSERT_NE(control, nullptr);
                    EXPECT_EQ(ReadAccessible(control).name, text);
                    RECT area{};
                    ::GetClientRect(control, &area);
                    EXPECT_LE(TextExtent(control, text).cx, area.right) << "the text is cut off";
                }
                EXPECT_EQ(PromptControl(dialog, L"点击这里"), ::GetDlgItem(dialog, IDC_SPEED_LINK));
                EXPECT_EQ(ReadAccessible(::GetDlgItem(dialog, IDC_SPEED_LINK)).role, ROLE_SYSTEM_LINK);
                if (c.how == kEscape) {
                    PressKey(dialog, VK_ESCAPE);
                } else if (c.how == kEnter) {
                    PressKey(dialog, VK_RETURN);
                } else {
                    CloseBox(dialog);
                }
            }});
        EXPECT_TRUE(ended) << "the notice did not close";
    }
}

// The owner has no border, so the bar at 37, 120 in it lies at 237, 270 on the screen, and its
// height of 14 puts the expected corner at 237, 284.
TEST_F(BoxesWinTest, PromptOfTheProgressBarOpensUnderItsBottomLeftCorner) {
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 200, 150, 400, 300, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    HWND bar = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 37, 120, 250, 14, owner, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    // Read from the bar in screen coordinates, the same that the notice's window rectangle is in.
    RECT place{};
    ::GetWindowRect(bar, &place);
    Drive([&] { morvel::winui::ShowDownloadSpeedPrompt(owner, bar); }, {[&](HWND dialog) {
              RECT window{};
              ::GetWindowRect(dialog, &window);
              EXPECT_EQ(window.left, place.left);
              EXPECT_EQ(window.top, place.bottom);
              EXPECT_EQ(::GetWindow(dialog, GW_OWNER), owner);
              // Checked while the notice is up: a modal dialog keeps its owner disabled until it
              // ends.
              EXPECT_EQ(::IsWindowEnabled(owner), FALSE) << "not modal to its owner";
              PressKey(dialog, VK_ESCAPE);
          }});
    ::DestroyWindow(owner);
}

TEST_F(BoxesWinTest, PromptLinkAsksTheDesktopToOpenTheAlternativeDownloadsPage) {
    // The link table is read once per process, so the address is set before the first lookup.
    ::_putenv_s("MORVEL_ALT_DOWNLOADS_URL", kAlternativeUrl);
    // Fails if something in this process looked up a link earlier, as the table would then hold
    // another address. It is fatal, so that no click opens a page other than the one meant.
    ASSERT_EQ(morvel::ui::GetResourceLink(morvel::ui::kOtherDownloadsKey), kAlternativeUrl);
    // Made before the notice comes up and kept to the end of the test, so that the opened address
    // goes to the record and not to the user's browser. The skip below runs its destructor too.
    RecordingWebHandler handler;
    if (!handler.Valid()) {
        GTEST_SKIP() << "the handler of web addresses cannot be replaced here";
    }
    CDownloadSpeedPrompt prompt(100, 100);
    std::vector<std::string> opened;
    const bool ended = Drive([&] { prompt.DoModal(nullptr); },
                             {[&](HWND dialog) {
                                  HWND link = ::GetDlgItem(dialog, IDC_SPEED_LINK);
                                  ASSERT_NE(link, nullptr);
                                  // The statics let the mouse through to the notice.
                                  for (HWND control : Children(dialog, L"Static")) {
                                      // HTTRANSPARENT passes the mouse on to the window beneath in
                                      // the same thread, so the notice must find out by position
                                      // whether the link was hit.
                                      EXPECT_EQ(::SendMessageW(control, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
                                  }
                                  // Grey link text.
                                  HDC dc = ::CreateCompatibleDC(nullptr);
                                  ::SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                 reinterpret_cast<LPARAM>(link));
                                  EXPECT_EQ(::GetTextColor(dc), RGB(178, 178, 178));
                                  ::DeleteDC(dc);

                                  const RECT area = PlaceOf(dialog, link);
                                  // The text is measured apart from its box, so that the click
                                  // below lands in the middle of the letters even if the box is
                                  // wider.
                                  const SIZE text = TextExtent(link, L"点击这里");
                                  // Clicks beside the link open nothing: on the first line, right of the link text's
                                  // box, below it.
                                  const POINT outside[] = {
                                      {area.left + 2, area.top - 6},
                                      {area.right + 4, (area.top + area.bottom) / 2},
                                      {area.left + 2, area.bottom + 3},
                                  };
                                  // These clicks come first: if one of them opened the page, its
                                  // address would be in the record together with that of the real
                                  // click.
                                  for (const POINT point : outside) {
                                      Click(dialog, point);
                                  }
                                  // The hand over the link text, and a click on it opens the page.
                                  const POINT onText{area.left + text.cx / 2, area.top + text.cy / 2};
                                  ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
                                  ::SendMessageW(dialog, WM_MOUSEMOVE, 0, MAKELPARAM(onText.x, onText.y));
                                  // The cursor was set to the arrow just before, so the hand must
                                  // come from the mouse move over the link.
                                  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
                                  Click(dialog, onText);
                                  opened = handler.WaitFor(1);
                                  ::Sleep(300); // anything the clicks beside had started has written by now
                                  // WaitFor returns as soon as one address is there, so the record
                                  // is read again after the pause to catch further ones.
                                  opened = handler.Opened();
                              },
                              [&](HWND dialog) {
                                  // The notice stays open after the link; Escape closes it.
                                  EXPECT_NE(::IsWindowVisible(dialog), FALSE);
                                  PressKey(dialog, VK_ESCAPE);
                              }});
    EXPECT_TRUE(ended);
    // Four clicks were made and exactly one address must have been opened, that of the click on
    // the link.
    EXPECT_EQ(opened, std::vector<std::string>{kAlternativeUrl});
}

} // namespace
