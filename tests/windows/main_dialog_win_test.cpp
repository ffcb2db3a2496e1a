// The main dialog from the program's resources, on a controller that never starts: the start button's focus
// across the disabling that a pause and a resume go through; what screen readers read of the controls through
// the system's accessibility interface (MSAA); the taskbar progress and the notification balloon, seen through
// the window's shell interfaces, driven through the host the controller is attached to.
#include "controller/download_controller.h"
#include "platform/system.h"
#include "platform/win32/text.h"
#include "ui/common/ids.h"
#include "ui/win32/window/translucent_dlg.h"
#include "ui/win32/window/verizur_dlg.h"
#include "windows/accessible_read.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <objidl.h>
#include <ole2.h>

#include <cwchar>
#include <functional>
#include <string>
#include <vector>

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

    struct Step {
        const char* what;
        std::function<void()> act;
        Calls calls;
    };
    const std::string paused = "state " + std::to_string(TBPF_PAUSED);
    const std::string error = "state " + std::to_string(TBPF_ERROR);
    const std::string none = "state " + std::to_string(TBPF_NOPROGRESS);
    for (const Step& step : {
             Step{"position", [&host] { host.SetProgressPosition(90); }, {"value 45/100"}},
             Step{"pause", [&host] { host.SetStartButtonMode(ControllerMode::Paused); }, {paused, "value 45/100"}},
             Step{
                 "resume", [&host] { host.SetStartButtonMode(ControllerMode::Downloading); }, {normal, "value 45/100"}},
             Step{"fatal error",
                  [&host] {
                      host.ShowMessageBox({"错误", "磁盘空间不足", MessageIcon::Error, MessageButtons::Ok, true});
                  },
                  {error, "value 45/100"}},
             Step{"again", [&host] { host.SetStartButtonMode(ControllerMode::Idle); }, {none}},
             Step{"the shell restarts",
                  [window] { ::SendMessageW(window, CWindowAttention::TaskbarButtonCreatedMessage(), 0, 0); },
                  {"connect", none}},
             Step{"download",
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
