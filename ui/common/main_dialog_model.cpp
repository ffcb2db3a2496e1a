#include "ui/common/main_dialog_model.h"

#include <algorithm>
#include <array>

#include "ui/common/ids.h"

namespace morvel::ui {
namespace {

constexpr std::array kPlaces{
    ControlPlace{IDC_SETTINGS, 745, 61, 35, 36, true},       ControlPlace{IDC_MINIMIZE, 780, 61, 35, 36, true},
    ControlPlace{IDC_CLOSE, 815, 61, 36, 36, true},          ControlPlace{IDC_WEB_PAGE, 320, 109, 494, 287, true},
    ControlPlace{IDC_FOLDER_EDIT, 341, 407, 330, 35, true},  ControlPlace{IDC_BROWSE, 664, 406, 36, 32, true},
    ControlPlace{IDC_PROGRESS, 322, 407, 369, 31, false},    ControlPlace{IDC_STATUS_LINE, 341, 447, 308, 308, false},
    ControlPlace{IDC_SECOND_LINE, 650, 508, 217, 18, false}, ControlPlace{IDC_START, 717, 406, 102, 34, true},
};

constexpr std::array kTabOrder{IDC_FOLDER_EDIT, IDC_BROWSE, IDC_START, IDC_SETTINGS, IDC_MINIMIZE, IDC_CLOSE};

constexpr std::array kSettingsMenu{
    MenuItem{ID_OPEN_FOLDER, "打开目录"},
    MenuItem{ID_DOWNLOAD_SETTINGS, "下载设置"},
    MenuItem{ID_OPEN_LOG_FOLDER, "打开日志目录"},
};

constexpr ButtonPictures kStartPictures{IDB_DOWNLOAD_NORMAL, 0, IDB_DOWNLOAD_HOVER, 0};
constexpr ButtonPictures kPausePictures{IDB_PAUSE_NORMAL, 0, IDB_PAUSE_HOVER, IDB_PAUSE_DISABLED};
constexpr ButtonPictures kInstallPictures{IDB_INSTALL_NORMAL, 0, IDB_INSTALL_HOVER, 0};

} // namespace

std::span<const ControlPlace> ControlPlaces() {
    return kPlaces;
}

std::optional<ControlPlace> PlaceOf(int id) {
    const auto* place =
        std::find_if(kPlaces.begin(), kPlaces.end(), [id](const ControlPlace& p) { return p.id == id; });
    if (place == kPlaces.end()) {
        return std::nullopt;
    }
    return *place;
}

std::span<const int> TabOrder() {
    return kTabOrder;
}

std::optional<ButtonPictures> InitialPictures(int controlId) {
    switch (controlId) {
    case IDC_SETTINGS:
        return ButtonPictures{IDB_SETTINGS_NORMAL, 0, IDB_SETTINGS_HOVER, 0};
    case IDC_MINIMIZE:
        return ButtonPictures{IDB_MIN_NORMAL, 0, IDB_MIN_HOVER, 0};
    case IDC_CLOSE:
        return ButtonPictures{IDB_CLOSE_NORMAL, 0, IDB_CLOSE_HOVER, 0};
    case IDC_BROWSE:
        return ButtonPictures{IDB_BROWSE_NORMAL, 0, IDB_BROWSE_HOVER, 0};
    case IDC_START:
        return kStartPictures;
    default:
        return std::nullopt;
    }
}

std::optional<ButtonPictures> StartButtonPictures(int mode) {
    switch (mode) {
    case static_cast<int>(ControllerMode::Idle):
    case static_cast<int>(ControllerMode::Paused):
        return kStartPictures;
    case static_cast<int>(ControllerMode::Downloading):
        return kPausePictures;
    case static_cast<int>(ControllerMode::ReadyToInstall):
        return kInstallPictures;
    default:
        return std::nullopt;
    }
}

std::span<const MenuItem> SettingsMenu() {
    return kSettingsMenu;
}

MenuAction MenuCommandAction(int command) {
    switch (command) {
    case ID_OPEN_FOLDER:
        return MenuAction::OpenDownloadFolder;
    case ID_DOWNLOAD_SETTINGS:
    case ID_TRAY_SETTINGS:
        return MenuAction::NetworkSettings;
    case ID_OPEN_LOG_FOLDER:
        return MenuAction::OpenLogFolder;
    default:
        return MenuAction::None;
    }
}

MenuOpening SettingsMenuOpening(bool byKeyboard, int buttonLeft, int buttonBottom, int pointerX, int pointerY) {
    // Clear of the button's pressed picture.
    constexpr int kGapBelowButton = 4;
    if (byKeyboard) {
        return {buttonLeft, buttonBottom + kGapBelowButton, true};
    }
    return {pointerX, pointerY, false};
}

bool StartFocusRule::OnSetEnabled(bool enabled, bool startHasFocus) {
    if (!enabled) {
        regain_ = regain_ || startHasFocus;
        return false;
    }
    const bool regain = regain_;
    regain_ = false;
    return regain;
}

} // namespace morvel::ui
