// What is said outside the window, decided from the controller's calls: the taskbar progress and its states,
// and a notice for the completion, the fatal error and the slow download only while the window is not in front.
#include "ui/common/attention.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_host.h"
#include "ui/common/accessible_names.h"
#include "ui/common/ids.h"

namespace morvel::ui {
namespace {

// The tests drive an AttentionHost placed between a fake window and a recording sink, then compare
// what reached each of them. The sink keeps taskbar updates and notices in call order and answers
// whether the window is in front from a plain flag, which a test sets before it acts. Each test or
// table case builds its own Rig, so no state carries over. The last two tests need no host: they
// check the functions that give controls their accessible names and the progress bar its
// percentage.
struct RecordingSink : AttentionSink {
    bool active = false;
    std::vector<TaskbarProgress> progress;
    std::vector<Notice> notices;

    bool IsWindowActive() const override { return active; }
    void ShowTaskbarProgress(const TaskbarProgress& shown) override { progress.push_back(shown); }
    void ShowNotice(const Notice& notice) override { notices.push_back(notice); }
};

// The host is built from references to the window and the sink, so both must stay declared above
// it: members are constructed in declaration order and destroyed in reverse.
struct Rig {
    test::FakeHost window;
    RecordingSink sink;
    AttentionHost host{window, sink};

    // With the range 0 to 1000 a position counts tenths of a percent, so 250 stands for 25 % and
    // 1000 for a full bar.
    void Download(int position) {
        host.SetProgressRange(0, 1000);
        host.SetStartButtonMode(ControllerMode::Downloading);
        host.SetProgressPosition(position);
    }
};

TEST(AttentionHost, TaskbarFollowsTheDownloadAndChangesOnlyWhenItsFigureDoes) {
    Rig rig;
    rig.host.SetProgressRange(0, 1000);
    rig.host.SetProgressPosition(0);
    EXPECT_TRUE(rig.sink.progress.empty()) << "idle shows nothing";

    // The mode switch reports the position already set, giving {Normal, 0}, and the new position
    // then gives {Normal, 25}. Setting the same range again adds no entry.
    rig.Download(250);
    rig.host.SetProgressPosition(251); // still 25 %
    rig.host.SetStartButtonMode(ControllerMode::Paused);
    rig.host.SetStartButtonMode(ControllerMode::Downloading);
    rig.host.SetProgressPosition(990);
    // The last tick stopped at 99 %: the completion still shows the full bar before it clears.
    rig.host.SetStartButtonMode(ControllerMode::ReadyToInstall);

    // Equality on the whole vector also catches extra updates: 251 leaves no entry, and the one
    // switch to ReadyToInstall accounts for the last two.
    const std::vector<TaskbarProgress> expected{
        {TaskbarState::Normal, 0},  {TaskbarState::Normal, 25},  {TaskbarState::Paused, 25}, {TaskbarState::Normal, 25},
        {TaskbarState::Normal, 99}, {TaskbarState::Normal, 100}, {TaskbarState::None, 0},
    };
    EXPECT_EQ(rig.sink.progress, expected);
    // The sink's flag is still false here, so a notice would have been let through: the switch to
    // ReadyToInstall raises none by itself, the completion box does.
    EXPECT_TRUE(rig.sink.notices.empty());
    // Every call reaches the window.
    EXPECT_EQ(rig.window.positions, (std::vector<int>{0, 250, 251, 990}));
    EXPECT_EQ(rig.window.buttonModes.size(), 4U);
}

TEST(AttentionHost, NoticesOnlyWhenItMattersAndTheWindowIsNotInFront) {
    struct Case {
        const char* what;
        bool active;
        // A plain function pointer, so the lambdas in the table cannot capture anything and must
        // reach everything through the Rig.
        void (*act)(Rig&);
        std::vector<NoticeKind> notices;
        TaskbarState endState;
    };
    const Case cases[] = {
        {"completion behind other windows",
         false,
         [](Rig& rig) {
             rig.Download(1000);
             rig.host.SetStartButtonMode(ControllerMode::ReadyToInstall);
             rig.host.ShowMessageBox({"提示", "下载完成，请开始安装。", MessageIcon::None, MessageButtons::Ok, false});
             // A later box (the installer's failure, say) is no second completion.
             rig.host.ShowMessageBox({"提示", "其他", MessageIcon::None, MessageButtons::Ok, true});
         },
         {NoticeKind::Completed},
         TaskbarState::None},
        {"completion in front",
         true,
         [](Rig& rig) {
             rig.Download(1000);
             rig.host.SetStartButtonMode(ControllerMode::ReadyToInstall);
             rig.host.ShowMessageBox({"提示", "下载完成，请开始安装。", MessageIcon::None, MessageButtons::Ok, false});
         },
         {},
         TaskbarState::None},
        {"fatal error while downloading",
         false,
         [](Rig& rig) {
             rig.Download(400);
             rig.host.ShowMessageBox({"提示", "下载失败", MessageIcon::Error, MessageButtons::Ok, true});
             // Ending the process after the fatal box must not wipe the Error state, whereas
             // ending it in mid-download, as in the last case, clears the taskbar.
             rig.host.EndProcess(0);
         },
         {NoticeKind::Failed},
         TaskbarState::Error},
        {"fatal error while paused, window in front",
         true,
         [](Rig& rig) {
             rig.Download(400);
             rig.host.SetStartButtonMode(ControllerMode::Paused);
             // Being in front holds back the notice only; the taskbar still turns from Paused to
             // Error.
             rig.host.ShowMessageBox({"提示", "下载失败", MessageIcon::Error, MessageButtons::Ok, true});
         },
         {},
         TaskbarState::Error},
        {"a refused folder before the start",
         false,
         [](Rig& rig) {
             // The same kind of error box as above, but no download has begun, so it neither marks
             // the taskbar nor sends a notice although the window is behind others.
             rig.host.ShowMessageBox({"提示", "下载目录不存在", MessageIcon::Error, MessageButtons::Ok, true});
         },
         {},
         TaskbarState::None},
        {"slow download",
         false,
         [](Rig& rig) {
             rig.Download(10);
             rig.host.ShowSlowDownloadPrompt();
         },
         {NoticeKind::SlowDownload},
         TaskbarState::Normal},
        {"slow download in front",
         true,
         [](Rig& rig) {
             rig.Download(10);
             rig.host.ShowSlowDownloadPrompt();
         },
         {},
         TaskbarState::Normal},
        {"closed mid-download",
         false,
         [](Rig& rig) {
             rig.Download(10);
             rig.host.EndProcess(0);
         },
         {},
         TaskbarState::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // Must be set before the act runs, because the host decides about a notice while it
        // handles the calls.
        rig.sink.active = c.active;
        c.act(rig);
        // The kinds are compared as an ordered list, so a repeated notice fails the case just as a
        // missing one does.
        std::vector<NoticeKind> kinds;
        for (const Notice& notice : rig.sink.notices) {
            kinds.push_back(notice.kind);
            EXPECT_FALSE(notice.title.empty());
            EXPECT_FALSE(notice.text.empty());
        }
        EXPECT_EQ(kinds, c.notices);
        // Read from the host and not from the sink, since a case such as the refused folder may
        // send the sink no update at all.
        EXPECT_EQ(rig.host.Progress().state, c.endState);
    }
}

TEST(AttentionHost, NoticeCarriesTheBoxTextAndGoesOutBeforeTheBoxBlocks) {
    Rig rig;
    std::size_t noticesWhileOpen = 0;
    // Samples the sink while the fake window has the box open. A notice sent only after the box
    // returned would leave the sample at 0, though the final count would still be 1.
    rig.window.whileMessageOpen = [&](const MessageBoxRequest&) { noticesWhileOpen = rig.sink.notices.size(); };
    rig.Download(1000);
    rig.host.SetStartButtonMode(ControllerMode::ReadyToInstall);
    rig.host.ShowMessageBox({"提示", "下载完成，请开始安装。", MessageIcon::None, MessageButtons::Ok, false});
    // An assertion that ends the test, as the lines below index the first notice.
    ASSERT_EQ(rig.sink.notices.size(), 1U);
    EXPECT_EQ(noticesWhileOpen, 1U);
    EXPECT_EQ(rig.sink.notices[0].title, "提示");
    EXPECT_EQ(rig.sink.notices[0].text, "下载完成，请开始安装。");
}

TEST(AccessibleNames, EveryOperableControlHasAChineseNameAndTheStartButtonFollowsItsMode) {
    for (const int id : {IDC_SETTINGS, IDC_MINIMIZE, IDC_CLOSE, IDC_BROWSE, IDC_START, IDC_FOLDER_EDIT, IDC_PROGRESS,
                         IDC_WEB_PAGE, IDC_UPLOAD_EDIT, IDC_DOWNLOAD_EDIT}) {
        const AccessibleControl* control = AccessibleControlOf(id);
        ASSERT_NE(control, nullptr) << id;
        ASSERT_NE(control->name, nullptr) << id;
        // Chinese: the first byte opens a multi-byte UTF-8 sequence, never an ASCII code word.
        EXPECT_GE(static_cast<unsigned char>(control->name[0]), 0xE0U) << id;
    }
    EXPECT_EQ(AccessibleControlOf(IDC_SPEED_LINK), nullptr);
    // The speed boxes' arrows: one name each, saying which box and which way.
    EXPECT_STREQ(SpinArrowAccessibleName(IDC_UPLOAD_EDIT, true), "增加上传速度");
    EXPECT_STREQ(SpinArrowAccessibleName(IDC_DOWNLOAD_EDIT, false), "减少下载速度");
    EXPECT_STRNE(SpinArrowAccessibleName(IDC_UPLOAD_EDIT, false), SpinArrowAccessibleName(IDC_DOWNLOAD_EDIT, false));
    // The folder box has no arrows, so the lookup answers null instead of a made-up name.
    EXPECT_EQ(SpinArrowAccessibleName(IDC_FOLDER_EDIT, true), nullptr);
    EXPECT_STREQ(StartButtonAccessibleName(ControllerMode::Idle), "开始下载");
    EXPECT_STREQ(StartButtonAccessibleName(ControllerMode::Downloading), "暂停下载");
    EXPECT_STREQ(StartButtonAccessibleName(ControllerMode::Paused), "继续下载");
    EXPECT_STREQ(StartButtonAccessibleName(ControllerMode::ReadyToInstall), "开始安装");
}

TEST(AccessibleNames, ProgressValueIsAPercentOfTheRange) {
    struct Case {
        int lower, upper, position, value;
    };
    // The percentage is cut, not rounded (999 of 1000 gives 99), and positions outside the range
    // are clamped to 0 or 100. It counts from the lower bound, so 150 in 100..200 is 50. An empty
    // or reversed range gives 0, and the last case fails if the position is multiplied by 100 in a
    // 32-bit int.
    for (const Case c : {Case{0, 1000, 0, 0}, Case{0, 1000, 999, 99}, Case{0, 1000, 1000, 100},
                         Case{0, 1000, 2000, 100}, Case{0, 1000, -5, 0}, Case{100, 200, 150, 50}, Case{0, 0, 0, 0},
                         Case{5, 1, 3, 0}, Case{0, 2147483647, 2147483647, 100}}) {
        EXPECT_EQ(AccessibleProgressValue(c.lower, c.upper, c.position), c.value)
            << c.lower << ".." << c.upper << " at " << c.position;
    }
}

} // namespace
} // namespace morvel::ui
