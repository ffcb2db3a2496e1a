// The real main dialog and skin window on a DownloadController whose disk and desktop are a fake behind
// platform::System: the picker, the read-only warning and the free-space refusals, typing in the folder box, the
// settings menu's commands, the network settings dialog's Cancel, the close while idle, the engine start failure
// box, the grey pause picture, minimise and restore and the front dialog following a move. Dialogs that come up
// (the system's folder picker and message boxes, the program's own boxes) are answered from inside their modal
// loops by a thread timer, which also records what they said.
#include "controller/download_controller.h"
#include "controller/download_stages.h"
#include "log/diagnostic_log.h"
#include "platform/system.h"
#include "platform/uuid.h"
#include "platform/win32/text.h"
#include "ui/common/ids.h"
#include "ui/win32/widgets/art.h"
#include "ui/win32/window/standard_dlg.h"
#include "ui/win32/window/translucent_dlg.h"
#include "ui/win32/window/verizur_dlg.h"
#include "windows/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <objidl.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gdiplus.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace morvel::winui {
namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

constexpr std::uint64_t kGiB = 1024ULL * 1024 * 1024;
constexpr DWORD kPatienceMs = 10000;

// The disk and the desktop of the test: free space and read-only answers as set, every hand-off to the desktop
// recorded instead of made.
class FakeSystem : public platform::System {
public:
    bool QueryFreeBytes(const std::string& path, std::uint64_t& bytes) override {
        spaceAsked.push_back(path);
        bytes = freeBytes;
        return true;
    }
    bool IsReadOnlyFolder(const std::string& path) override {
        readOnlyAsked.push_back(path);
        if (readOnlyAnswers > 0) {
            --readOnlyAnswers;
            return true;
        }
        return false;
    }
    bool OpenWithDesktop(const std::string& target, const std::string& workingDir) override {
        opened.emplace_back(target, workingDir);
        return true;
    }

    std::uint64_t freeBytes = 100 * kGiB;
    // How many of the next folders are read-only.
    int readOnlyAnswers = 0;
    std::vector<std::string> spaceAsked;
    std::vector<std::string> readOnlyAsked;
    std::vector<std::pair<std::string, std::string>> opened;
};

// A dialog that came up: its caption and the texts of its static and rich edit children.
struct Seen {
    std::string title;
    std::string text;
};

using Answer = std::function<void(HWND dialog)>;

// The timer's state: the answers still to give, in order, and what was seen.
struct Answering {
    std::vector<Answer> answers;
    std::size_t next = 0;
    std::vector<HWND> skip; // the test's own windows
    HWND current = nullptr;
    std::vector<Seen> seen;
    DWORD since = 0;
};
Answering g_answering;

std::string ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return Narrow(name);
}

std::string TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    std::string plain;
    for (const char c : Narrow(text)) {
        if (c != '\r') {
            plain += c;
        }
    }
    return plain;
}

BOOL CALLBACK CollectText(HWND child, LPARAM found) {
    const std::wstring name = Widen(ClassOf(child));
    if (::lstrcmpiW(name.c_str(), L"Static") == 0 || ::lstrcmpiW(name.c_str(), L"RichEdit50W") == 0) {
        std::string& text = *reinterpret_cast<std::string*>(found); // NOLINT(performance-no-int-to-ptr)
        text += TextOf(child);
        text += '\n';
    }
    return TRUE;
}

BOOL CALLBACK FindNewDialog(HWND window, LPARAM found) {
    if (ClassOf(window) != "#32770" || ::IsWindowVisible(window) == FALSE) {
        return TRUE;
    }
    for (HWND own : g_answering.skip) {
        if (own == window) {
            return TRUE;
        }
    }
    *reinterpret_cast<HWND*>(found) = window; // NOLINT(performance-no-int-to-ptr)
    return FALSE;
}

void CALLBACK AnswerTick(HWND /*window*/, UINT /*message*/, UINT_PTR /*timer*/, DWORD /*time*/) {
    Answering& state = g_answering;
    if (state.current != nullptr && ::IsWindow(state.current) != FALSE && ::IsWindowVisible(state.current) != FALSE) {
        return; // the last answer is still being handled
    }
    state.current = nullptr;
    HWND dialog = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindNewDialog, reinterpret_cast<LPARAM>(&dialog));
    if (dialog == nullptr) {
        return;
    }
    // A picker fills its tree after it is shown: let it settle a moment.
    if (state.since == 0) {
        state.since = ::GetTickCount();
        return;
    }
    if (::GetTickCount() - state.since < 200) {
        return;
    }
    state.since = 0;
    Seen seen{TextOf(dialog), {}};
    ::EnumChildWindows(dialog, &CollectText, reinterpret_cast<LPARAM>(&seen.text));
    state.seen.push_back(seen);
    state.current = dialog;
    if (state.next < state.answers.size()) {
        state.answers[state.next++](dialog);
    } else {
        // Not expected: closed so the test goes on and says what it saw.
        ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    }
}

// Runs `action` (which brings up dialogs modally) while the timer gives `answers` to them in turn; returns what
// came up.
std::vector<Seen> Answered(const std::function<void()>& action, std::vector<Answer> answers, std::vector<HWND> skip) {
    g_answering = {};
    g_answering.answers = std::move(answers);
    g_answering.skip = std::move(skip);
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 30, &AnswerTick);
    action();
    ::KillTimer(nullptr, timer);
    EXPECT_EQ(g_answering.next, g_answering.answers.size()) << "fewer dialogs than answers came up";
    return g_answering.seen;
}

// The first push button of a box (its only one in an OK box, "我知道了" in a notice).
Answer PressFirstButton() {
    return [](HWND dialog) {
        for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
            if (ClassOf(child) == "Button" && (::GetWindowLongW(child, GWL_STYLE) & 0x0F) <= BS_DEFPUSHBUTTON) {
                ::PostMessageW(child, BM_CLICK, 0, 0);
                return;
            }
        }
        ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    };
}

// The folder picker: selects `folder` as the shell's own selection message does, then OK.
Answer Pick(const std::string& folder) {
    return [folder](HWND dialog) {
        const std::wstring path = Widen(folder);
        ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
        ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    };
}

Answer Cancel() {
    return [](HWND dialog) { ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); };
}

// Handles what is queued for the window thread for `ms` (the dialog's posted initialisation, say).
void Pump(DWORD ms) {
    const DWORD start = ::GetTickCount();
    MSG message{};
    while (::GetTickCount() - start < ms) {
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            if (message.message == WM_QUIT) {
                continue;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(10);
    }
}

// A quit posted by the program's end, taken from the queue: its exit code, or -1 when there is none.
int TakeQuit() {
    MSG message{};
    if (::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE) {
        return static_cast<int>(message.wParam);
    }
    return -1;
}

bool SameFolder(const std::string& a, const std::string& b) {
    return ::lstrcmpiW(Widen(a).c_str(), Widen(b).c_str()) == 0;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The long form of a folder's path, as the shell hands it back.
std::string LongPath(const std::string& path) {
    wchar_t full[MAX_PATH] = {};
    if (::GetLongPathNameW(Widen(path).c_str(), full, MAX_PATH) == 0) {
        return path;
    }
    return Narrow(full);
}

// A fresh folder the picker can reach: at the top of drive C:, as the picker shows no hidden folder (the temporary
// folder lies under one). Removed with what is in it at the end.
class PickableFolder {
public:
    explicit PickableFolder(const std::string& prefix) {
        std::string uuid;
        EXPECT_TRUE(platform::CreateUuidText(uuid));
        path_ = "C:\\" + prefix + uuid;
        EXPECT_TRUE(::CreateDirectoryW(Widen(path_).c_str(), nullptr)) << path_;
    }
    ~PickableFolder() {
        std::wstring list = Widen(path_);
        list.append(2, L'\0');
        SHFILEOPSTRUCTW operation{};
        operation.wFunc = FO_DELETE;
        operation.pFrom = list.c_str();
        operation.fFlags = FOF_NO_UI;
        ::SHFileOperationW(&operation);
    }
    PickableFolder(const PickableFolder&) = delete;
    PickableFolder& operator=(const PickableFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class MainWindowPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::OleInitialize(nullptr);
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
    }
    void TearDown() override {
        dialog_.reset();
        controller_.reset();
        TakeQuit();
        Gdiplus::GdiplusShutdown(gdiplus_);
        ::OleUninitialize();
    }

    // The main dialog on its own, shown, its initialisation done (the settings of the prefix loaded).
    HWND Open() {
        controller_ = std::make_unique<DownloadController>(system_, false);
        dialog_ = std::make_unique<REVAravaDez>(nullptr, *controller_);
        EXPECT_TRUE(dialog_->Create());
        HWND window = dialog_->Handle();
        ::ShowWindow(window, SW_SHOW);
        ::SetForegroundWindow(window);
        Pump(300);
        return window;
    }
    HWND Item(int id) const { return ::GetDlgItem(dialog_->Handle(), id); }
    std::vector<Seen> Click(int id, std::vector<Answer> answers) {
        return Answered([&] { ::SendMessageW(Item(id), BM_CLICK, 0, 0); }, std::move(answers), {dialog_->Handle()});
    }
    // Types `text` into the folder box as keys do, after selecting what is there.
    void Type(const std::string& text) {
        HWND box = Item(IDC_FOLDER_EDIT);
        ::SetFocus(box);
        ::SendMessageW(box, EM_SETSEL, 0, -1);
        ::SendMessageW(box, WM_CHAR, VK_BACK, 1);
        for (const wchar_t c : Widen(text)) {
            ::SendMessageW(box, WM_CHAR, c, 1);
        }
    }

    ULONG_PTR gdiplus_ = 0;
    FakeSystem system_;
    std::unique_ptr<DownloadController> controller_;
    std::unique_ptr<REVAravaDez> dialog_;
};

TEST_F(MainWindowPathsTest, BrowseTakesThePickedFolderAndMakesTheTimeStampedSubfolderInIt) {
    PickableFolder root("morvel-browse-");
    const std::string picked = LongPath(root.path());
    Open();
    const std::vector<Seen> seen = Click(IDC_BROWSE, {Pick(picked)});
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_NE(seen[0].text.find(kBrowseTitle), std::string::npos) << seen[0].text;

    const std::string shown = TextOf(Item(IDC_FOLDER_EDIT));
    ASSERT_GT(shown.size(), picked.size() + 1) << shown;
    EXPECT_TRUE(SameFolder(shown.substr(0, picked.size()), picked)) << shown;
    EXPECT_TRUE(shown[picked.size()] == '\\' || shown[picked.size()] == '/') << shown;
    EXPECT_EQ(shown.substr(picked.size() + 1, 7), "morvel_") << shown;
    EXPECT_TRUE(IsFolder(shown)) << "the subfolder was not made: " << shown;
    EXPECT_EQ(controller_->Settings().TargetDir, shown);
    // Checked on the picked folder, through the platform layer.
    ASSERT_EQ(system_.readOnlyAsked.size(), 1U);
    EXPECT_TRUE(SameFolder(system_.readOnlyAsked[0], picked)) << system_.readOnlyAsked[0];
    ASSERT_FALSE(system_.spaceAsked.empty());
    EXPECT_TRUE(SameFolder(system_.spaceAsked.back(), picked)) << system_.spaceAsked.back();

    // The picker closed with Cancel changes nothing.
    const std::vector<Seen> cancelled = Click(IDC_BROWSE, {Cancel()});
    EXPECT_EQ(cancelled.size(), 1U);
    EXPECT_EQ(TextOf(Item(IDC_FOLDER_EDIT)), shown);
    EXPECT_EQ(controller_->Settings().TargetDir, shown);
}

TEST_F(MainWindowPathsTest, AReadOnlyFolderGetsTheWarningAndThePickerAgain) {
    PickableFolder first("morvel-readonly-");
    PickableFolder second("morvel-writable-");
    system_.readOnlyAnswers = 1;
    Open();
    const std::vector<Seen> seen =
        Click(IDC_BROWSE, {Pick(LongPath(first.path())), PressFirstButton(), Pick(LongPath(second.path()))});
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[1].title, kNoticeTitle);
    EXPECT_NE(seen[1].text.find(kReadOnlyText), std::string::npos) << seen[1].text;
    EXPECT_NE(seen[2].text.find(kBrowseTitle), std::string::npos) << "no picker after the warning: " << seen[2].text;
    ASSERT_EQ(system_.readOnlyAsked.size(), 2U);
    EXPECT_TRUE(SameFolder(system_.readOnlyAsked[0], LongPath(first.path())));
    const std::string shown = TextOf(Item(IDC_FOLDER_EDIT));
    EXPECT_TRUE(SameFolder(shown.substr(0, LongPath(second.path()).size()), LongPath(second.path()))) << shown;
}

TEST_F(MainWindowPathsTest, TooLittleSpaceForThePickedFolderIsRefusedWithoutASubfolder) {
    PickableFolder root("morvel-small-");
    const std::string picked = LongPath(root.path());
    system_.freeBytes = 8 * kGiB;
    Open();
    const std::vector<Seen> seen = Click(IDC_BROWSE, {Pick(picked), PressFirstButton()});
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[1].title, kNoticeTitle);
    EXPECT_NE(seen[1].text.find("9G"), std::string::npos) << seen[1].text;
    // The box names the picked folder itself, and nothing was made in it.
    EXPECT_TRUE(SameFolder(TextOf(Item(IDC_FOLDER_EDIT)), picked)) << TextOf(Item(IDC_FOLDER_EDIT));
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(Widen(picked + "\\morvel_*").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a subfolder was made";
    if (search != INVALID_HANDLE_VALUE) {
        ::FindClose(search);
    }
}

TEST_F(MainWindowPathsTest, TypedFolderIsTheOneTheStartChecksAndTooLittleSpaceEndsTheProgram) {
    test::ScratchFolder root("morvel-typed-");
    system_.freeBytes = 14 * kGiB;
    Open();
    // A typed folder that does not exist: refused, the program goes on.
    Type(root.path() + "\\missing");
    EXPECT_EQ(controller_->Settings().TargetDir, root.path() + "\\missing");
    std::vector<Seen> seen = Click(IDC_START, {PressFirstButton()});
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_NE(seen[0].text.find("下载目录不存在"), std::string::npos) << seen[0].text;
    EXPECT_FALSE(controller_->HasEnded());

    // The existing one with 14 GB free: the 15 G refusal, then the program ends.
    Type(root.path());
    EXPECT_EQ(controller_->Settings().TargetDir, root.path());
    system_.spaceAsked.clear();
    seen = Answered(
        [&] {
            ::SendMessageW(Item(IDC_START), BM_CLICK, 0, 0);
            Pump(300); // the close it asks for is posted
        },
        {PressFirstButton()}, {dialog_->Handle()});
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].title, kNoticeTitle);
    EXPECT_NE(seen[0].text.find("15G"), std::string::npos) << seen[0].text;
    ASSERT_FALSE(system_.spaceAsked.empty());
    EXPECT_EQ(system_.spaceAsked.front(), root.path());
    EXPECT_EQ(controller_->Mode(), ControllerMode::Idle);
    EXPECT_TRUE(controller_->HasEnded());
    EXPECT_FALSE(::IsWindowVisible(dialog_->Handle()));
}

TEST_F(MainWindowPathsTest, SettingsMenuCommandsOpenTheFoldersThroughThePlatformLayer) {
    test::ScratchFolder root("morvel-open-");
    Open();
    Type(root.path());
    ::SendMessageW(dialog_->Handle(), WM_COMMAND, MAKEWPARAM(ID_OPEN_FOLDER, 0), 0);
    ::SendMessageW(dialog_->Handle(), WM_COMMAND, MAKEWPARAM(ID_OPEN_LOG_FOLDER, 0), 0);
    ASSERT_EQ(system_.opened.size(), 2U);
    EXPECT_EQ(system_.opened[0].first, root.path());
    EXPECT_EQ(system_.opened[1].first, DiagnosticLog(DiagnosticLog::DefaultFolder()).Folder());
    EXPECT_TRUE(IsFolder(system_.opened[1].first)) << "the log folder is not there to be opened";
    // Nothing else went to the desktop, and nothing opened any window here.
    EXPECT_TRUE(system_.opened[0].second.empty());
}

TEST_F(MainWindowPathsTest, NetworkSettingsCancelKeepsTheSettingsAndOkTakesThem) {
    Open();
    const bool limited = controller_->Settings().EnableDownloadSpeed;
    // Ticks the download limit, then leaves with `button`.
    auto toggleAnd = [](int button) {
        return [button](HWND dialog) {
            ::SendMessageW(::GetDlgItem(dialog, IDC_DOWNLOAD_CHECK), BM_CLICK, 0, 0);
            ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button)));
        };
    };
    std::vector<Seen> seen =
        Answered([&] { ::SendMessageW(dialog_->Handle(), WM_COMMAND, MAKEWPARAM(ID_DOWNLOAD_SETTINGS, 0), 0); },
                 {toggleAnd(IDCANCEL)}, {dialog_->Handle()});
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].title, "网络设置");
    EXPECT_EQ(controller_->Settings().EnableDownloadSpeed, limited) << "Cancel changed the settings";
    seen = Answered([&] { ::SendMessageW(dialog_->Handle(), WM_COMMAND, MAKEWPARAM(ID_DOWNLOAD_SETTINGS, 0), 0); },
                    {toggleAnd(IDOK)}, {dialog_->Handle()});
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(controller_->Settings().EnableDownloadSpeed, !limited) << "OK did not reach the settings";
}

TEST_F(MainWindowPathsTest, CloseWhileIdleEndsAtOnceWithoutAQuestion) {
    Open();
    const std::vector<Seen> seen =
        Answered([&] { ::SendMessageW(Item(IDC_CLOSE), BM_CLICK, 0, 0); }, {}, {dialog_->Handle()});
    EXPECT_TRUE(seen.empty()) << seen.front().title << ": " << seen.front().text;
    EXPECT_TRUE(controller_->HasEnded());
    EXPECT_FALSE(::IsWindowVisible(dialog_->Handle()));
    EXPECT_EQ(TakeQuit(), 0);
}

TEST_F(MainWindowPathsTest, AnEngineThatCannotStartGetsTheErrorBox) {
    test::ScratchFolder root("morvel-engine-");
    // Not a program: the engine cannot be started from it.
    const std::string engine = root.Write("aria2c.exe", "not a program");
    ASSERT_EQ(_putenv_s("MORVEL_ARIA2C", engine.c_str()), 0);
    Open();
    Type(root.path());
    const std::vector<Seen> seen = Click(IDC_START, {PressFirstButton()});
    _putenv_s("MORVEL_ARIA2C", "");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].title, "错误");
    EXPECT_FALSE(seen[0].text.empty());
}

TEST_F(MainWindowPathsTest, DisabledPauseButtonShowsTheGreyPausePicture) {
    Open();
    HWND start = Item(IDC_START);
    RECT area{};
    ::GetClientRect(start, &area);
    // The button's picture as the button itself paints it, and a bitmap drawn at the same size.
    auto paint = [&](const std::function<void(HDC)>& draw) {
        HDC screen = ::GetDC(nullptr);
        HDC memory = ::CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = area.right;
        info.bmiHeader.biHeight = -area.bottom;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP target = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ previous = ::SelectObject(memory, target);
        RECT all{0, 0, area.right, area.bottom};
        ::FillRect(memory, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        draw(memory);
        ::GdiFlush();
        const auto* begin = static_cast<const std::uint32_t*>(bits);
        std::vector<std::uint32_t> pixels(begin, begin + static_cast<std::size_t>(area.right) * area.bottom);
        for (std::uint32_t& pixel : pixels) {
            pixel &= 0xFFFFFFU;
        }
        ::SelectObject(memory, previous);
        ::DeleteObject(target);
        ::DeleteDC(memory);
        ::ReleaseDC(nullptr, screen);
        return pixels;
    };
    auto button = [&] {
        return paint([&](HDC dc) { ::SendMessageW(start, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT); });
    };
    auto picture = [&](int id) {
        return paint([&](HDC dc) {
            HBITMAP bitmap = LoadArtBitmap(id);
            ASSERT_NE(bitmap, nullptr);
            const SIZE size = BitmapSize(bitmap);
            HDC source = ::CreateCompatibleDC(dc);
            HGDIOBJ previous = ::SelectObject(source, bitmap);
            ::BitBlt(dc, 0, 0, size.cx, size.cy, source, 0, 0, SRCCOPY);
            ::SelectObject(source, previous);
            ::DeleteDC(source);
            ::DeleteObject(bitmap);
        });
    };
    dialog_->SetStartButtonMode(ControllerMode::Downloading);
    EXPECT_TRUE(button() == picture(IDB_PAUSE_NORMAL)) << "the pause button does not show the pause picture";
    dialog_->SetStartButtonEnabled(false);
    EXPECT_TRUE(button() == picture(IDB_PAUSE_DISABLED)) << "the disabled pause button is not grey";
    EXPECT_TRUE(picture(IDB_PAUSE_DISABLED) != picture(IDB_PAUSE_NORMAL));
    dialog_->SetStartButtonEnabled(true);
    dialog_->SetStartButtonMode(ControllerMode::Paused);
    EXPECT_TRUE(button() == picture(IDB_DOWNLOAD_NORMAL)) << "the paused download does not offer the start picture";
}

// The program's skin window with the main dialog in front, its message loop running, driven by steps one timer
// tick apart.
struct SkinSteps {
    std::vector<std::function<void()>> steps;
    std::size_t next = 0;
};
SkinSteps g_skin;

void CALLBACK SkinTick(HWND /*window*/, UINT /*message*/, UINT_PTR /*timer*/, DWORD /*time*/) {
    if (g_skin.next < g_skin.steps.size()) {
        g_skin.steps[g_skin.next++]();
    }
}

RECT WindowRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

TEST_F(MainWindowPathsTest, MinimiseAndRestoreBringBothWindowsBackAndTheDialogFollowsAMove) {
    controller_ = std::make_unique<DownloadController>(system_, false);
    CVERizurTranslucentDlg window(false, controller_.get());
    HWND skin = nullptr;
    HWND front = nullptr;
    RECT before{};
    bool minimised = false;
    g_skin = {};
    g_skin.steps = {
        [&] {
            skin = window.Handle();
            front = window.FrontDialog()->Handle();
            before = WindowRect(skin);
        },
        [&] { ::SendMessageW(::GetDlgItem(front, IDC_MINIMIZE), BM_CLICK, 0, 0); },
        [&] {
            minimised = ::IsIconic(skin) != FALSE;
            EXPECT_TRUE(minimised) << "the minimise button left the skin window as it was";
            EXPECT_TRUE(::IsIconic(front) != FALSE || ::IsWindowVisible(front) == FALSE)
                << "the main dialog stayed on the screen";
        },
        // What the taskbar button does.
        [&] { ::SendMessageW(skin, WM_SYSCOMMAND, SC_RESTORE, 0); },
        [&] {},
        [&] {
            EXPECT_FALSE(::IsIconic(skin));
            EXPECT_FALSE(::IsIconic(front)) << "the main dialog stayed minimised";
            EXPECT_TRUE(::IsWindowVisible(front)) << "the main dialog did not come back";
            const RECT skinRect = WindowRect(skin);
            const RECT frontRect = WindowRect(front);
            EXPECT_EQ(skinRect.right - skinRect.left, before.right - before.left);
            EXPECT_EQ(skinRect.bottom - skinRect.top, before.bottom - before.top);
            EXPECT_TRUE(::EqualRect(&skinRect, &frontRect) != FALSE)
                << "the main dialog is at " << frontRect.left << "," << frontRect.top << " "
                << frontRect.right - frontRect.left << "x" << frontRect.bottom - frontRect.top << ", the skin at "
                << skinRect.left << "," << skinRect.top << " " << skinRect.right - skinRect.left << "x"
                << skinRect.bottom - skinRect.top;
        },
        // A drag moves the skin window (a system move); the dialog goes with it.
        [&] {
            const RECT rect = WindowRect(skin);
            ::SetWindowPos(skin, nullptr, rect.left + 40, rect.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        },
        [&] {
            const RECT skinRect = WindowRect(skin);
            const RECT frontRect = WindowRect(front);
            EXPECT_EQ(frontRect.left, skinRect.left);
            EXPECT_EQ(frontRect.top, skinRect.top);
        },
        // The skin's close (Alt+F4 on it, the taskbar) goes to the dialog, which ends the idle program.
        [&] { ::PostMessageW(skin, WM_CLOSE, 0, 0); },
        // Only reached when the close did not end the program.
        [] {},
        [] {},
        [] {
            ADD_FAILURE() << "the close of the skin window did not end the idle program";
            ::PostQuitMessage(-2);
        },
    };
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 150, &SkinTick);
    const int code = window.DoModal();
    ::KillTimer(nullptr, timer);
    EXPECT_GE(g_skin.next, g_skin.steps.size() - 3) << "the window ended before its last step";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(controller_->HasEnded());
    EXPECT_TRUE(minimised);
}

} // namespace
} // namespace morvel::winui
