// The main dialog from the program's resources, on a controller that never starts an engine: the start button's
// focus across the disabling that a pause and a resume go through; the folder box's refusals and spelling; the
// settings menu opened from the keyboard and with the mouse; the pair of windows after a minimise and a restore;
// what screen readers read of the controls through the system's accessibility interface (MSAA); the taskbar
// progress and the notification balloon, seen through the window's shell interfaces, driven through the host the
// controller is attached to. Keys and clicks are posted and go through the dialog's own hook, as in the program's
// message loop; boxes, the folder picker and the menu are driven from inside their modal loops.
#include "controller/download_controller.h"
#include "controller/download_stages.h"
#include "engine/engine_rpc.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "platform/win32/text.h"
#include "ui/common/ids.h"
#include "ui/win32/window/translucent_dlg.h"
#include "ui/win32/window/verizur_dlg.h"
#include "windows/accessible_read.h"
#include "windows/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <objidl.h>
#include <ole2.h>
#include <shlobj.h>

#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include <gdiplus.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace morvel::winui {
namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

constexpr DWORD kPatienceMs = 10000;

// Plenty of room everywhere, so that no free-space check of the host's disk decides a test.
class RoomySystem : public platform::System {
public:
    bool QueryFreeBytes(const std::string&, std::uint64_t& bytes) override {
        bytes = std::uint64_t{100} << 30;
        return true;
    }
};

// Handles what is in the queue now, through `hook` first.
void PumpPending(const std::function<bool(const MSG&)>& hook) {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        if (!hook(message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

// Space on the focused control, as the keyboard sends it: the character the key makes arrives before the key's
// release.
void PressSpace(HWND control, const std::function<bool(const MSG&)>& hook) {
    ::PostMessageW(control, WM_KEYDOWN, VK_SPACE, 0x00390001);
    PumpPending(hook);
    ::PostMessageW(control, WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0390001U));
}

// Dispatches what arrives, through `hook` first as the program's loop does, until `done` holds (true) or the
// patience is out (false).
bool PumpUntil(const std::function<bool(const MSG&)>& hook, const std::function<bool()>& done) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
        if (::GetTickCount() - start > kPatienceMs) {
            return false;
        }
        PumpPending(hook);
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

// What is done inside a modal loop (a box, the folder picker, a menu), one step per tick of a thread timer, on the
// first visible window of class `className` of this thread other than `skip`. A step that returns false runs
// again at the next tick (it waits for the window to be ready).
using Step = std::function<bool(HWND window)>;
struct ModalDrive {
    std::wstring className;
    HWND skip = nullptr;
    std::vector<Step> steps;
    std::size_t next = 0;
    HWND window = nullptr;
};
ModalDrive g_drive;

BOOL CALLBACK FindModalWindow(HWND window, LPARAM /*unused*/) {
    wchar_t name[32] = {};
    ::GetClassNameW(window, name, 32);
    if (window != g_drive.skip && g_drive.className == name && ::IsWindowVisible(window) != FALSE) {
        g_drive.window = window;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK DriveTick(HWND /*window*/, UINT /*message*/, UINT_PTR /*timer*/, DWORD /*time*/) {
    if (g_drive.window == nullptr || ::IsWindow(g_drive.window) == FALSE) {
        g_drive.window = nullptr;
        ::EnumThreadWindows(::GetCurrentThreadId(), &FindModalWindow, 0);
        if (g_drive.window == nullptr) {
            return;
        }
    }
    if (g_drive.next < g_drive.steps.size() && g_drive.steps[g_drive.next](g_drive.window)) {
        ++g_drive.next;
    }
}

// Starts driving the next modal window of `className`; Finish says whether every step ran.
class Drive {
public:
    Drive(const wchar_t* className, HWND skip, std::vector<Step> steps) {
        g_drive = {};
        g_drive.className = className;
        g_drive.skip = skip;
        g_drive.steps = std::move(steps);
        timer_ = ::SetTimer(nullptr, 0, 50, &DriveTick);
    }
    ~Drive() { ::KillTimer(nullptr, timer_); }
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;
    bool Finished() const { return g_drive.next == g_drive.steps.size(); }

private:
    UINT_PTR timer_ = 0;
};

// The text of a system message box (its static text control).
std::string BoxText(HWND box) {
    wchar_t text[512] = {};
    ::GetDlgItemTextW(box, 0xFFFF, text, 512);
    return Narrow(text);
}

// The text of the item selected in the folder picker's tree.
std::wstring SelectedTreeText(HWND picker) {
    HWND tree = ::FindWindowExW(picker, nullptr, WC_TREEVIEWW, nullptr);
    if (tree == nullptr) {
        // In the newer picker the tree sits one level down.
        for (HWND child = ::GetWindow(picker, GW_CHILD); child != nullptr && tree == nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            tree = ::FindWindowExW(child, nullptr, WC_TREEVIEWW, nullptr);
        }
    }
    if (tree == nullptr) {
        return {};
    }
    auto* item = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (item == nullptr) {
        return {};
    }
    wchar_t text[MAX_PATH] = {};
    TVITEMW query{};
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = text;
    query.cchTextMax = MAX_PATH;
    ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
    return text;
}

std::string WindowTextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

void PostEnter(HWND control) {
    ::PostMessageW(control, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    ::PostMessageW(control, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001U));
}

// A left click in the middle of `control`, with the pointer moved there first.
void PostClick(HWND control) {
    RECT area{};
    ::GetClientRect(control, &area);
    POINT middle{area.right / 2, area.bottom / 2};
    POINT screen = middle;
    ::ClientToScreen(control, &screen);
    ::SetCursorPos(screen.x, screen.y);
    const LPARAM at = MAKELPARAM(middle.x, middle.y);
    ::PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(control, WM_LBUTTONUP, 0, at);
}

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
    RoomySystem system_;
};

// The dialog by itself, shown and in front, its hook ready for PumpUntil.
class ShownDialog {
public:
    explicit ShownDialog(platform::System& system) : controller_(system, false), dialog_(nullptr, controller_) {
        EXPECT_TRUE(dialog_.Create());
        ::ShowWindow(dialog_.Handle(), SW_SHOW);
        ::SetForegroundWindow(dialog_.Handle());
        // The controller's start-up (posted by the dialog) has filled the folder box before the test types.
        EXPECT_TRUE(PumpUntil([this] { return !controller_.Settings().UUID.empty(); }));
    }
    ~ShownDialog() { ::DestroyWindow(dialog_.Handle()); }
    ShownDialog(const ShownDialog&) = delete;
    ShownDialog& operator=(const ShownDialog&) = delete;

    HWND Handle() const { return dialog_.Handle(); }
    HWND Item(int id) const { return ::GetDlgItem(dialog_.Handle(), id); }
    REVAravaDez& Dialog() { return dialog_; }
    DownloadController& Controller() { return controller_; }
    void Focus(int id) { ::SendMessageW(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE); }
    bool PumpUntil(const std::function<bool()>& done) { return winui::PumpUntil(Hook(), done); }
    std::function<bool(const MSG&)> Hook() {
        return [this](const MSG& message) { return dialog_.PreTranslateMessage(message); };
    }

private:
    DownloadController controller_;
    REVAravaDez dialog_;
};

using test::ReadAccessible;

// The taskbar list as the window uses it, written down call by call.
class RecordingTaskbar : public TaskbarList {
public:
    bool Connect() override {
        calls.emplace_back("connect");
        return true;
    }
    void SetProgressState(HWND window, TBPFLAG state) override {
        EXPECT_EQ(window, expectedWindow);
        calls.push_back("state " + std::to_string(static_cast<int>(state)));
    }
    void SetProgressValue(HWND window, ULONGLONG done, ULONGLONG total) override {
        EXPECT_EQ(window, expectedWindow);
        calls.push_back("value " + std::to_string(done) + "/" + std::to_string(total));
    }
    HWND expectedWindow = nullptr;
    std::vector<std::string> calls;
};

class RecordingNotifyArea : public NotifyArea {
public:
    struct Call {
        DWORD message;
        NOTIFYICONDATAW data;
    };
    bool NotifyIcon(DWORD message, const NOTIFYICONDATAW& data) override {
        calls.push_back({message, data});
        return true;
    }
    std::vector<Call> calls;
};

// Ends each message box of this thread (not the main dialog) with OK once it shows: the boxes are modal.
class BoxCloser {
public:
    explicit BoxCloser(HWND mainDialog) {
        mainDialog_ = mainDialog;
        timer_ = ::SetTimer(nullptr, 0, 50, &Tick);
    }
    ~BoxCloser() { ::KillTimer(nullptr, timer_); }
    BoxCloser(const BoxCloser&) = delete;
    BoxCloser& operator=(const BoxCloser&) = delete;

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND window, LPARAM) -> BOOL {
                wchar_t name[16] = {};
                ::GetClassNameW(window, name, 16);
                if (window != mainDialog_ && std::wcscmp(name, L"#32770") == 0 && ::IsWindowVisible(window)) {
                    ::PostMessageW(window, WM_COMMAND, IDOK, 0);
                }
                return TRUE;
            },
            0);
    }
    static inline HWND mainDialog_ = nullptr;
    UINT_PTR timer_ = 0;
};

void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

TEST_F(MainDialogTest, StartButtonGetsTheFocusBackAfterItWasDisabledWithIt) {
    ShownDialog shown(system_);
    HWND window = shown.Handle();
    HWND start = shown.Item(IDC_START);
    HWND folder = shown.Item(IDC_FOLDER_EDIT);

    // Tab from the folder box passes the browse button and lands on the start button.
    ::SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(folder), TRUE);
    ::SendMessageW(window, WM_NEXTDLGCTL, 0, FALSE);
    ::SendMessageW(window, WM_NEXTDLGCTL, 0, FALSE);
    ASSERT_EQ(::GetFocus(), start);

    // What a pause or a resume does to the button.
    shown.Dialog().SetStartButtonEnabled(false);
    EXPECT_NE(::GetFocus(), start);
    shown.Dialog().SetStartButtonEnabled(true);
    EXPECT_EQ(::GetFocus(), start);

    // With the focus elsewhere, enabling leaves it there.
    ::SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(folder), TRUE);
    shown.Dialog().SetStartButtonEnabled(false);
    shown.Dialog().SetStartButtonEnabled(true);
    EXPECT_EQ(::GetFocus(), folder);
}

// An environment variable for the test's time.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) { ::_putenv_s(name, value.c_str()); }
    ~ScopedVariable() { ::_putenv_s(name_, ""); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

// A real download from the Windows stage's mirror with the engine beside the test: Space on the start button
// pauses it and resumes it, and each time the focus is back on the button for the next press.
TEST_F(MainDialogTest, TheFocusIsBackOnTheStartButtonAfterARealPauseAndResume) {
    const char* mirrorUrl = std::getenv("MORVEL_TEST_MIRROR_URL");
    if (mirrorUrl == nullptr || *mirrorUrl == '\0') {
        GTEST_SKIP() << "needs the mirror the Windows stage starts (MORVEL_TEST_MIRROR_URL)";
    }
    const std::string mirror = mirrorUrl;
    const std::string host = mirror.substr(mirror.find("//") + 2);
    const ScopedVariable list("MORVEL_PACKAGE_LIST_URL", mirror + "/qd_setup.exe.data");
    const ScopedVariable plan("MORVEL_PLAN_SERVER", mirror);
    const ScopedVariable statistics("MORVEL_STATISTICS_HOST", host);
    const ScopedVariable page("MORVEL_GIFT_PAGE_BASE", mirror);
    const ScopedVariable reports("MORVEL_REPORT_ADDRESS", "127.0.0.1");
    test::ScratchFolder scratch("morvel-pause-");
    ShownDialog shown(system_);
    // A port of its own, so that no other engine on 6800 is in the way.
    std::uint16_t port = 0;
    ASSERT_TRUE(platform::PickFreeLoopbackPort(port));
    shown.Controller().Engine().SetAddress(EngineAddress{kEngineRpcHost, port});
    HWND start = shown.Item(IDC_START);
    ::SetWindowTextW(shown.Item(IDC_FOLDER_EDIT), Widen(scratch.path()).c_str());
    // No box may come up on the way (an engine that did not start, say): one would be closed and named here.
    std::string box;
    const Drive watch(L"#32770", shown.Handle(), {[&](HWND window) {
                          box = BoxText(window);
                          ::PostMessageW(window, WM_COMMAND, IDOK, 0);
                          return true;
                      }});

    shown.Focus(IDC_START);
    PressSpace(start, shown.Hook());
    ASSERT_TRUE(shown.PumpUntil([&] { return shown.Controller().Mode() == ControllerMode::Downloading; })) << box;
    for (const ControllerMode mode : {ControllerMode::Paused, ControllerMode::Downloading}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ASSERT_EQ(::GetFocus(), start);
        PressSpace(start, shown.Hook());
        ASSERT_TRUE(shown.PumpUntil([&] { return shown.Controller().Mode() == mode; })) << box;
        EXPECT_EQ(::GetFocus(), start);
        EXPECT_NE(::IsWindowEnabled(start), FALSE);
    }
    EXPECT_EQ(box, "");
}

TEST_F(MainDialogTest, ATypedFolderIsRefusedAtTheStartForItsSpellingBeforeItsExistence) {
    if (::GetACP() != 936) {
        GTEST_SKIP() << "needs the Chinese code page (GBK), as the Windows stage runs the tests";
    }
    test::ScratchFolder scratch("morvel-folder-");
    struct Case {
        std::string typed;
        bool make;
        std::string shown; // what the box holds once the start has looked at it
        const char* message;
    };
    const std::string unspellable = scratch.path() + "\\dl한";
    const Case cases[] = {
        // GBK has no Hangul: the settings file could not keep the folder, and the resume would be lost.
        {unspellable, true, unspellable, kUnspellableFolderText},
        {unspellable + "\\missing", false, unspellable + "\\missing", kUnspellableFolderText},
        // Typed with "/": shown and kept with backslashes.
        {scratch.path() + "/下载 #1/missing", false, scratch.path() + "\\下载 #1\\missing", kFolderMissingText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.make) {
            ASSERT_TRUE(::CreateDirectoryW(Widen(c.typed).c_str(), nullptr));
        }
        ShownDialog shown(system_);
        ::SetWindowTextW(shown.Item(IDC_FOLDER_EDIT), Widen(c.typed).c_str());
        ASSERT_EQ(shown.Controller().Settings().TargetDir, c.typed);
        shown.Focus(IDC_START);
        std::string text;
        const Drive drive(L"#32770", shown.Handle(), {[&](HWND box) {
                              text = BoxText(box);
                              ::PostMessageW(box, WM_COMMAND, IDOK, 0);
                              return true;
                          }});
        PressSpace(shown.Item(IDC_START), shown.Hook());
        EXPECT_TRUE(shown.PumpUntil([&] { return drive.Finished(); })) << "no box came up";
        EXPECT_EQ(text, c.message);
        EXPECT_EQ(shown.Controller().Mode(), ControllerMode::Idle);
        EXPECT_EQ(WindowTextOf(shown.Item(IDC_FOLDER_EDIT)), c.shown);
        EXPECT_EQ(shown.Controller().Settings().TargetDir, c.shown);
        EXPECT_NE(::IsWindowVisible(shown.Item(IDC_FOLDER_EDIT)), FALSE);
    }
}

TEST_F(MainDialogTest, ABrowsedFolderGetsItsSubfolderWithABackslash) {
    test::ScratchFolder scratch("morvel-browse-");
    ShownDialog shown(system_);
    const std::wstring folder = Widen(scratch.path());
    const std::wstring leaf = folder.substr(folder.rfind(L'\\') + 1);
    const Drive drive(L"#32770", shown.Handle(),
                      {[&](HWND picker) {
                           // Asked again until the tree, which fills in after the picker shows, has it selected.
                           ::SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
                           return SelectedTreeText(picker) == leaf;
                       },
                       [](HWND picker) {
                           ::PostMessageW(picker, WM_COMMAND, IDOK, 0);
                           return true;
                       }});
    shown.Focus(IDC_BROWSE);
    PressSpace(shown.Item(IDC_BROWSE), shown.Hook());
    const std::regex subfolder(R"(^morvel_\d{4}_\d{1,2}_\d{1,2}_\d{1,2}_\d{1,2}$)");
    const std::string prefix = scratch.path() + "\\";
    const auto chosen = [&] {
        const std::string text = WindowTextOf(shown.Item(IDC_FOLDER_EDIT));
        return text.rfind(prefix, 0) == 0 && std::regex_match(text.substr(prefix.size()), subfolder);
    };
    EXPECT_TRUE(shown.PumpUntil(chosen)) << WindowTextOf(shown.Item(IDC_FOLDER_EDIT));
    EXPECT_TRUE(drive.Finished());
    const std::string target = shown.Controller().Settings().TargetDir;
    EXPECT_EQ(target, WindowTextOf(shown.Item(IDC_FOLDER_EDIT)));
    EXPECT_EQ(target.find('/'), std::string::npos) << target;
    const DWORD attributes = ::GetFileAttributesW(Widen(target).c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) << target;
}

TEST_F(MainDialogTest, TheSettingsMenuHangsUnderItsButtonFromTheKeyboardAndOpensAtThePointerWithTheMouse) {
    ShownDialog shown(system_);
    HWND settings = shown.Item(IDC_SETTINGS);
    struct Opened {
        RECT menu{};
        RECT button{};
        bool firstSelected = false;
        POINT pointer{};
    };
    // Where the menu came up, then closed with Escape, as a user would.
    const auto open = [&](const std::function<void()>& press) {
        Opened opened;
        const Drive drive(L"#32768", nullptr,
                          {[&](HWND menu) {
                               ::GetWindowRect(menu, &opened.menu);
                               ::GetWindowRect(settings, &opened.button);
                               ::GetCursorPos(&opened.pointer);
                               auto* handle = reinterpret_cast<HMENU>(::SendMessageW(menu, MN_GETHMENU, 0, 0));
                               opened.firstSelected =
                                   handle != nullptr && (::GetMenuState(handle, 0, MF_BYPOSITION) & MF_HILITE) != 0;
                               return true;
                           },
                           [](HWND /*menu*/) {
                               ::EndMenu();
                               return true;
                           }});
        press();
        EXPECT_TRUE(shown.PumpUntil([&] { return drive.Finished(); })) << "no menu came up";
        shown.PumpUntil([] {
            return ::FindWindowW(L"#32768", nullptr) == nullptr ||
                   ::IsWindowVisible(::FindWindowW(L"#32768", nullptr)) == FALSE;
        });
        return opened;
    };
    for (const bool enter : {false, true}) {
        SCOPED_TRACE(enter ? "Enter" : "Space");
        shown.Focus(IDC_SETTINGS);
        const Opened opened = open([&] { enter ? PostEnter(settings) : PressSpace(settings, shown.Hook()); });
        const RECT& button = opened.button;
        EXPECT_EQ(opened.menu.left, button.left);
        EXPECT_GE(opened.menu.top, button.bottom);
        EXPECT_LE(opened.menu.top, button.bottom + (button.bottom - button.top));
        EXPECT_TRUE(opened.firstSelected);
    }

    // With the mouse: at the pointer, nothing selected.
    const Opened clicked = open([&] { PostClick(settings); });
    EXPECT_EQ(clicked.menu.left, clicked.pointer.x);
    EXPECT_EQ(clicked.menu.top, clicked.pointer.y);
    EXPECT_FALSE(clicked.firstSelected);
}

TEST_F(MainDialogTest, TheMainDialogComesBackAtItsSizeAfterAMinimiseAndARestore) {
    DownloadController controller(system_, false);
    CVERizurTranslucentDlg skin(false, &controller);
    ASSERT_TRUE(skin.Show());
    HWND window = skin.Handle();
    HWND front = skin.FrontDialog()->Handle();
    const auto hook = [&](const MSG& message) { return skin.PreTranslateMessage(message); };
    // The controller's own start-up has run (it is posted).
    PumpUntil(hook, [&] { return !controller.Settings().UUID.empty(); });
    RECT skinArea{};
    ::GetWindowRect(window, &skinArea);
    RECT before{};
    ::GetWindowRect(front, &before);
    ASSERT_GT(before.right - before.left, 0);

    // The minimise button, then what the taskbar button does.
    PostClick(::GetDlgItem(front, IDC_MINIMIZE));
    EXPECT_TRUE(PumpUntil(hook, [&] { return ::IsIconic(window) != FALSE; }));
    EXPECT_EQ(::IsWindowVisible(front), FALSE);
    ::SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(PumpUntil(hook, [&] { return ::IsIconic(window) == FALSE && ::IsWindowVisible(front) != FALSE; }));

    RECT after{};
    ::GetWindowRect(front, &after);
    EXPECT_EQ(::IsIconic(front), FALSE);
    EXPECT_NE(::IsWindowVisible(front), FALSE);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    // Over the skin, where it was.
    ::GetWindowRect(window, &skinArea);
    EXPECT_EQ(after.left, skinArea.left);
    EXPECT_EQ(after.top, skinArea.top);
}

TEST_F(MainDialogTest, ScreenReadersReadEveryControlByItsChineseNameAndRole) {
    DownloadController controller(system_, false);
    REVAravaDez dialog(nullptr, controller);
    ASSERT_TRUE(dialog.Create());
    HWND window = dialog.Handle();
    ::ShowWindow(window, SW_SHOW);
    ControllerHost& host = dialog.ControllerSide();
    host.SetStatusText("正在连接服务器");

    struct Case {
        int id;
        const wchar_t* name;
        long role;
    };
    for (const Case& c : {
             Case{IDC_SETTINGS, L"设置", ROLE_SYSTEM_PUSHBUTTON},
             Case{IDC_MINIMIZE, L"最小化", ROLE_SYSTEM_PUSHBUTTON},
             Case{IDC_CLOSE, L"关闭", ROLE_SYSTEM_PUSHBUTTON},
             Case{IDC_BROWSE, L"浏览", ROLE_SYSTEM_PUSHBUTTON},
             Case{IDC_START, L"开始下载", ROLE_SYSTEM_PUSHBUTTON},
             Case{IDC_FOLDER_EDIT, L"下载目录", ROLE_SYSTEM_TEXT},
             Case{IDC_PROGRESS, L"下载进度", ROLE_SYSTEM_PROGRESSBAR},
             Case{IDC_STATUS_LINE, L"正在连接服务器", ROLE_SYSTEM_STATICTEXT},
         }) {
        SCOPED_TRACE(c.id);
        const test::AccessibleRead read = ReadAccessible(::GetDlgItem(window, c.id));
        EXPECT_EQ(read.name, c.name);
        EXPECT_EQ(read.role, c.role);
    }
    // The browse button keeps its mnemonic in its text.
    wchar_t browse[32] = {};
    ::GetWindowTextW(::GetDlgItem(window, IDC_BROWSE), browse, 32);
    EXPECT_STREQ(browse, L"浏览(&S)");

    // The folder box's value is its text.
    host.SetFolderEditText("C:\\游戏");
    EXPECT_EQ(ReadAccessible(::GetDlgItem(window, IDC_FOLDER_EDIT)).value, L"C:\\游戏");

    // The start button says what it does now.
    HWND start = ::GetDlgItem(window, IDC_START);
    for (const auto& [mode, name] :
         {std::pair{ControllerMode::Downloading, L"暂停下载"}, std::pair{ControllerMode::Paused, L"继续下载"},
          std::pair{ControllerMode::ReadyToInstall, L"开始安装"}, std::pair{ControllerMode::Idle, L"开始下载"}}) {
        host.SetStartButtonMode(mode);
        EXPECT_EQ(ReadAccessible(start).name, name);
    }

    // The bar's value is the percent of its range; the status line's name follows its text.
    HWND bar = ::GetDlgItem(window, IDC_PROGRESS);
    host.SetProgressRange(0, 2000);
    EXPECT_EQ(ReadAccessible(bar).value, L"0%");
    host.SetProgressPosition(843);
    EXPECT_EQ(ReadAccessible(bar).value, L"42%");
    host.SetProgressPosition(2000);
    EXPECT_EQ(ReadAccessible(bar).value, L"100%");
    host.SetStatusText("下载速度：1.2MB/s");
    EXPECT_EQ(ReadAccessible(::GetDlgItem(window, IDC_STATUS_LINE)).name, L"下载速度：1.2MB/s");
    ::DestroyWindow(window);
}

// Screen readers learn of changes through WinEvents: the bar's value, the start button's and the status line's
// names.
std::vector<std::pair<DWORD, HWND>> g_events;

void CALLBACK OnWinEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (object == OBJID_CLIENT && child == CHILDID_SELF) {
        g_events.emplace_back(event, window);
    }
}

TEST_F(MainDialogTest, ScreenReadersAreToldOfValueAndNameChanges) {
    DownloadController controller(system_, false);
    REVAravaDez dialog(nullptr, controller);
    ASSERT_TRUE(dialog.Create());
    HWND window = dialog.Handle();
    ::ShowWindow(window, SW_SHOW);
    ControllerHost& host = dialog.ControllerSide();
    host.SetProgressRange(0, 100);
    Pump();
    HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr, &OnWinEvent,
                                           ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    g_events.clear();
    host.SetProgressPosition(10);
    host.SetProgressPosition(10);
    host.SetStartButtonMode(ControllerMode::Downloading);
    host.SetStatusText("正在下载");
    Pump();
    ::UnhookWinEvent(hook);
    const auto count = [](DWORD event, int id) {
        int n = 0;
        for (const auto& [seen, from] : g_events) {
            n += seen == event && ::GetDlgCtrlID(from) == id ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(count(EVENT_OBJECT_VALUECHANGE, IDC_PROGRESS), 1); // the same percent again is not news
    EXPECT_GE(count(EVENT_OBJECT_NAMECHANGE, IDC_START), 1);
    EXPECT_GE(count(EVENT_OBJECT_NAMECHANGE, IDC_STATUS_LINE), 1);
    ::DestroyWindow(window);
}

TEST_F(MainDialogTest, TaskbarButtonFollowsTheDownloadOnceTheShellHasIt) {
    DownloadController controller(system_, false);
    REVAravaDez dialog(nullptr, controller);
    RecordingTaskbar taskbar;
    RecordingNotifyArea notifyArea;
    dialog.Attention().UsePlatform(taskbar, notifyArea);
    ASSERT_TRUE(dialog.Create());
    HWND window = dialog.Handle();
    // Without a skin window the dialog has the taskbar button itself.
    taskbar.expectedWindow = window;
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    ControllerHost& host = dialog.ControllerSide();
    BoxCloser closer(window);

    host.SetProgressRange(0, 200);
    host.SetStartButtonMode(ControllerMode::Downloading);
    EXPECT_TRUE(taskbar.calls.empty()) << "no button yet";
    ::SendMessageW(window, CWindowAttention::TaskbarButtonCreatedMessage(), 0, 0);
    using Calls = std::vector<std::string>;
    const std::string normal = "state " + std::to_string(TBPF_NORMAL);
    EXPECT_EQ(taskbar.calls, (Calls{"connect", normal, "value 0/100"}));

    struct TaskbarStep {
        const char* what;
        std::function<void()> act;
        Calls calls;
    };
    const std::string paused = "state " + std::to_string(TBPF_PAUSED);
    const std::string error = "state " + std::to_string(TBPF_ERROR);
    const std::string none = "state " + std::to_string(TBPF_NOPROGRESS);
    for (const TaskbarStep& step : {
             TaskbarStep{"position", [&host] { host.SetProgressPosition(90); }, {"value 45/100"}},
             TaskbarStep{
                 "pause", [&host] { host.SetStartButtonMode(ControllerMode::Paused); }, {paused, "value 45/100"}},
             TaskbarStep{
                 "resume", [&host] { host.SetStartButtonMode(ControllerMode::Downloading); }, {normal, "value 45/100"}},
             TaskbarStep{
                 "fatal error",
                 [&host] {
                     host.ShowMessageBox({"错误", "磁盘空间不足", MessageIcon::Error, MessageButtons::Ok, true});
                 },
                 {error, "value 45/100"}},
             TaskbarStep{"again", [&host] { host.SetStartButtonMode(ControllerMode::Idle); }, {none}},
             TaskbarStep{"the shell restarts",
                         [window] { ::SendMessageW(window, CWindowAttention::TaskbarButtonCreatedMessage(), 0, 0); },
                         {"connect", none}},
             TaskbarStep{"download",
                         [&host] { host.SetStartButtonMode(ControllerMode::Downloading); },
                         {normal, "value 45/100"}},
         }) {
        SCOPED_TRACE(step.what);
        taskbar.calls.clear();
        step.act();
        EXPECT_EQ(taskbar.calls, step.calls);
    }
    // The completion takes the progress off the button, after showing it full if the last figure fell short.
    taskbar.calls.clear();
    host.SetStartButtonMode(ControllerMode::ReadyToInstall);
    ASSERT_FALSE(taskbar.calls.empty());
    EXPECT_EQ(taskbar.calls.back(), none);
    for (std::size_t i = 0; i + 1 < taskbar.calls.size(); ++i) {
        EXPECT_EQ(taskbar.calls[i], "value 100/100");
    }
    // The window was in front all along: the error needed no notice.
    EXPECT_TRUE(notifyArea.calls.empty());
    ::DestroyWindow(window);
}

// The program's pair of windows: the skin window has the taskbar button and hands the shell's message to the
// dialog, which shows the progress on the skin window's button.
struct SkinRun {
    CVERizurTranslucentDlg* skin = nullptr;
    RecordingTaskbar* taskbar = nullptr;
    RecordingNotifyArea* notifyArea = nullptr;
    std::vector<std::string> onCreated;
    std::vector<std::string> onDownload;
    bool ran = false;
};
SkinRun g_skin;

void CALLBACK DriveSkin(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    auto* front = dynamic_cast<REVAravaDez*>(g_skin.skin->FrontDialog());
    if (front == nullptr) {
        return;
    }
    g_skin.ran = true;
    front->Attention().UsePlatform(*g_skin.taskbar, *g_skin.notifyArea);
    HWND skin = g_skin.skin->Handle();
    g_skin.taskbar->expectedWindow = skin;
    ::SendMessageW(skin, CWindowAttention::TaskbarButtonCreatedMessage(), 0, 0);
    g_skin.onCreated = g_skin.taskbar->calls;
    g_skin.taskbar->calls.clear();
    ControllerHost& host = front->ControllerSide();
    host.SetProgressRange(0, 100);
    host.SetProgressPosition(7);
    host.SetStartButtonMode(ControllerMode::Downloading);
    g_skin.onDownload = g_skin.taskbar->calls;
    host.EndProcess(0);
}

TEST_F(MainDialogTest, SkinWindowHandsItsTaskbarButtonToTheDialog) {
    DownloadController controller(system_, false);
    CVERizurTranslucentDlg skin(false, &controller);
    RecordingTaskbar taskbar;
    RecordingNotifyArea notifyArea;
    g_skin = SkinRun{&skin, &taskbar, &notifyArea, {}, {}, false};
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, &DriveSkin);
    EXPECT_EQ(skin.DoModal(), 0);
    ::KillTimer(nullptr, timer);
    ASSERT_TRUE(g_skin.ran) << "the pair did not come up";
    using Calls = std::vector<std::string>;
    EXPECT_EQ(g_skin.onCreated, (Calls{"connect", "state " + std::to_string(TBPF_NOPROGRESS)}));
    EXPECT_EQ(g_skin.onDownload, (Calls{"state " + std::to_string(TBPF_NORMAL), "value 7/100"}));
    // The end takes the progress off the button.
    ASSERT_FALSE(taskbar.calls.empty());
    EXPECT_EQ(taskbar.calls.back(), "state " + std::to_string(TBPF_NOPROGRESS));
}

TEST_F(MainDialogTest, CompletionShowsABalloonOnlyWhenTheWindowIsNotInFront) {
    for (const bool minimised : {true, false}) {
        SCOPED_TRACE(minimised ? "minimised" : "in front");
        DownloadController controller(system_, false);
        REVAravaDez dialog(nullptr, controller);
        RecordingTaskbar taskbar;
        RecordingNotifyArea notifyArea;
        dialog.Attention().UsePlatform(taskbar, notifyArea);
        ASSERT_TRUE(dialog.Create());
        HWND window = dialog.Handle();
        ::ShowWindow(window, SW_SHOW);
        ::SetForegroundWindow(window);
        if (minimised) {
            ::ShowWindow(window, SW_MINIMIZE);
        }
        ControllerHost& host = dialog.ControllerSide();
        BoxCloser closer(window);
        host.SetStartButtonMode(ControllerMode::ReadyToInstall);
        host.ShowMessageBox({"提示", "下载完成，请开始安装。", MessageIcon::None, MessageButtons::Ok, false});
        if (!minimised) {
            EXPECT_TRUE(notifyArea.calls.empty());
            ::DestroyWindow(window);
            continue;
        }
        ASSERT_EQ(notifyArea.calls.size(), 1U);
        const NOTIFYICONDATAW& shown = notifyArea.calls[0].data;
        EXPECT_EQ(notifyArea.calls[0].message, static_cast<DWORD>(NIM_ADD));
        EXPECT_EQ(shown.hWnd, window);
        EXPECT_EQ(shown.uFlags & (NIF_INFO | NIF_MESSAGE | NIF_ICON),
                  static_cast<UINT>(NIF_INFO | NIF_MESSAGE | NIF_ICON));
        EXPECT_STREQ(shown.szInfo, L"下载完成，请开始安装。");
        EXPECT_STREQ(shown.szInfoTitle, L"提示");
        EXPECT_EQ(shown.uCallbackMessage, CWindowAttention::kIconMessage);

        // A click on the balloon brings the window back, and the icon goes with the balloon.
        ::SendMessageW(window, shown.uCallbackMessage, shown.uID, NIN_BALLOONUSERCLICK);
        EXPECT_FALSE(::IsIconic(window));
        ASSERT_EQ(notifyArea.calls.size(), 2U);
        EXPECT_EQ(notifyArea.calls[1].message, static_cast<DWORD>(NIM_DELETE));
        EXPECT_EQ(notifyArea.calls[1].data.uID, shown.uID);
        ::DestroyWindow(window);
    }
}

} // namespace
} // namespace morvel::winui
