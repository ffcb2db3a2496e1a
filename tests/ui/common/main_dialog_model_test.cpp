// The main dialog's decisions both windows carry out: places, Tab order, start-button pictures, menu commands
// and the start button's focus across a pause or resume.
#include "ui/common/main_dialog_model.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ui/common/ids.h"

namespace morvel::ui {
namespace {

constexpr int kSkinWidth = 860;
constexpr int kSkinHeight = 494;

bool Overlap(const ControlPlace& a, const ControlPlace& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(MainDialogModel, EveryTabStopIsPlacedShownAndClearOfTheStartButton) {
    std::set<int> seen;
    for (const int id : TabOrder()) {
        EXPECT_TRUE(seen.insert(id).second) << id;
        const auto place = PlaceOf(id);
        ASSERT_TRUE(place) << id;
        EXPECT_TRUE(place->raised) << id;
        EXPECT_GT(place->width, 0);
        EXPECT_GT(place->height, 0);
        EXPECT_LE(place->x + place->width, kSkinWidth) << id;
        EXPECT_LE(place->y + place->height, kSkinHeight) << id;
        // The browse button sits on the folder box's end; the start button stands free of everything.
        if (id != IDC_START) {
            EXPECT_FALSE(Overlap(*place, *PlaceOf(IDC_START))) << id;
        }
    }
    // The keyboard reaches the folder first and the start button right after browsing.
    ASSERT_EQ(TabOrder().size(), 6U);
    EXPECT_EQ(TabOrder()[0], IDC_FOLDER_EDIT);
    EXPECT_EQ(TabOrder()[1], IDC_BROWSE);
    EXPECT_EQ(TabOrder()[2], IDC_START);
}

TEST(MainDialogModel, PlacesAreUniqueTheStartButtonComesLastAndTheProgressBarTakesTheFolderBoxPlace) {
    std::set<int> ids;
    for (const ControlPlace& place : ControlPlaces()) {
        EXPECT_TRUE(ids.insert(place.id).second) << place.id;
    }
    EXPECT_EQ(ControlPlaces().back().id, IDC_START);
    EXPECT_FALSE(PlaceOf(IDC_SPEED_LINK));
    // Hidden until a download runs, then it stands where the folder box was.
    const auto progress = PlaceOf(IDC_PROGRESS);
    ASSERT_TRUE(progress);
    EXPECT_FALSE(progress->raised);
    EXPECT_TRUE(Overlap(*progress, *PlaceOf(IDC_FOLDER_EDIT)));
    EXPECT_FALSE(Overlap(*progress, *PlaceOf(IDC_START)));
}

TEST(MainDialogModel, StartButtonPicturesFollowTheMode) {
    struct Case {
        ControllerMode mode;
        ButtonPictures pictures;
    };
    const Case cases[] = {
        {ControllerMode::Idle, {IDB_DOWNLOAD_NORMAL, 0, IDB_DOWNLOAD_HOVER, 0}},
        {ControllerMode::Downloading, {IDB_PAUSE_NORMAL, 0, IDB_PAUSE_HOVER, IDB_PAUSE_DISABLED}},
        {ControllerMode::Paused, {IDB_DOWNLOAD_NORMAL, 0, IDB_DOWNLOAD_HOVER, 0}},
        {ControllerMode::ReadyToInstall, {IDB_INSTALL_NORMAL, 0, IDB_INSTALL_HOVER, 0}},
    };
    for (const Case& c : cases) {
        const auto pictures = StartButtonPictures(static_cast<int>(c.mode));
        ASSERT_TRUE(pictures) << static_cast<int>(c.mode);
        EXPECT_EQ(pictures->normal, c.pictures.normal);
        EXPECT_EQ(pictures->pressed, c.pictures.pressed);
        EXPECT_EQ(pictures->hover, c.pictures.hover);
        EXPECT_EQ(pictures->disabled, c.pictures.disabled);
    }
    EXPECT_FALSE(StartButtonPictures(-1));
    EXPECT_FALSE(StartButtonPictures(4));
    // The start button starts out in the idle look; every other picture button has pictures of its own.
    EXPECT_EQ(InitialPictures(IDC_START)->normal, IDB_DOWNLOAD_NORMAL);
    std::set<int> normals;
    for (const int id : {IDC_SETTINGS, IDC_MINIMIZE, IDC_CLOSE, IDC_BROWSE, IDC_START}) {
        ASSERT_TRUE(InitialPictures(id)) << id;
        EXPECT_TRUE(normals.insert(InitialPictures(id)->normal).second) << id;
    }
    EXPECT_FALSE(InitialPictures(IDC_FOLDER_EDIT));
}

TEST(MainDialogModel, MenuCommandsDoWhatTheirItemsSay) {
    struct Case {
        int command;
        const char* text;
        MenuAction action;
    };
    const Case cases[] = {
        {ID_OPEN_FOLDER, "打开目录", MenuAction::OpenDownloadFolder},
        {ID_DOWNLOAD_SETTINGS, "下载设置", MenuAction::NetworkSettings},
        {ID_OPEN_LOG_FOLDER, "打开日志目录", MenuAction::OpenLogFolder},
    };
    ASSERT_EQ(SettingsMenu().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(SettingsMenu()[i].command, cases[i].command);
        EXPECT_EQ(std::string(SettingsMenu()[i].text), cases[i].text);
        EXPECT_EQ(MenuCommandAction(cases[i].command), cases[i].action);
    }
    EXPECT_EQ(MenuCommandAction(ID_TRAY_SETTINGS), MenuAction::NetworkSettings);
    for (const int command : {ID_TRAY_RESTORE, ID_TRAY_EXIT, IDC_START, 0}) {
        EXPECT_EQ(MenuCommandAction(command), MenuAction::None) << command;
    }
}

TEST(MainDialogModel, TheSettingsMenuHangsUnderItsButtonFromTheKeyboardAndOpensAtThePointerFromTheMouse) {
    struct Case {
        bool byKeyboard;
        int x;
        int y;
        bool selectFirst;
    };
    // The button's left edge at 700, its bottom at 73; the pointer far from it at (20, 400).
    const Case cases[] = {
        {true, 700, 77, true},
        {false, 20, 400, false},
    };
    for (const Case& c : cases) {
        const MenuOpening opening = SettingsMenuOpening(c.byKeyboard, 700, 73, 20, 400);
        EXPECT_EQ(opening.x, c.x) << c.byKeyboard;
        EXPECT_EQ(opening.y, c.y) << c.byKeyboard;
        EXPECT_EQ(opening.selectFirst, c.selectFirst) << c.byKeyboard;
    }
}

TEST(StartFocusRule, TheFocusComesBackToTheStartButtonOnlyWhenItHadIt) {
    // A pause or resume from the keyboard: disabled with the focus, enabled again.
    StartFocusRule rule;
    EXPECT_FALSE(rule.OnSetEnabled(false, true));
    EXPECT_TRUE(rule.OnSetEnabled(true, false));
    // Once given back, a later enabling leaves the focus where the user put it.
    EXPECT_FALSE(rule.OnSetEnabled(true, false));
    // The focus was elsewhere: it stays there.
    EXPECT_FALSE(rule.OnSetEnabled(false, false));
    EXPECT_FALSE(rule.OnSetEnabled(true, false));
    // Disabled twice, the first time with the focus (the second sees it gone already).
    EXPECT_FALSE(rule.OnSetEnabled(false, true));
    EXPECT_FALSE(rule.OnSetEnabled(false, false));
    EXPECT_TRUE(rule.OnSetEnabled(true, false));
}

} // namespace
} // namespace morvel::ui
