/*
 * Looks up the fixed screen-reader names and roles of controls in a constant table, chooses the
 * names that vary by switch, and scales a bar's position to a percentage. The functions keep no
 * state, and the pointers they return lead to static data, so they stay valid for the whole run
 * and are not to be freed.
 */
#include "ui/common/accessible_names.h"

#include <algorithm>
#include <array>

#include "ui/common/ids.h"

namespace morvel::ui {

namespace {

constexpr std::array kControls{
    AccessibleControl{IDC_SETTINGS, "设置", AccessibleRole::Button},
    AccessibleControl{IDC_MINIMIZE, "最小化", AccessibleRole::Button},
    AccessibleControl{IDC_CLOSE, "关闭", AccessibleRole::Button},
    AccessibleControl{IDC_BROWSE, "浏览", AccessibleRole::Button},
    AccessibleControl{IDC_START, "开始下载", AccessibleRole::Button},
    AccessibleControl{IDC_FOLDER_EDIT, "下载目录", AccessibleRole::Edit},
    AccessibleControl{IDC_PROGRESS, "下载进度", AccessibleRole::ProgressBar},
    AccessibleControl{IDC_STATUS_LINE, nullptr, AccessibleRole::StatusText},
    AccessibleControl{IDC_WEB_PAGE, "活动页面", AccessibleRole::Page},
    AccessibleControl{IDC_UPLOAD_EDIT, "上传速度限制（KB/S）", AccessibleRole::Edit},
    AccessibleControl{IDC_DOWNLOAD_EDIT, "下载速度限制（KB/S）", AccessibleRole::Edit},
};

} // namespace

const AccessibleControl* AccessibleControlOf(int controlId) {
    const auto* found = std::find_if(kControls.begin(), kControls.end(),
                                     [controlId](const AccessibleControl& control) { return control.id == controlId; });
    return found == kControls.end() ? nullptr : &*found;
}

const char* StartButtonAccessibleName(ControllerMode mode) {
    switch (mode) {
    case ControllerMode::Idle:
        return "开始下载";
    case ControllerMode::Downloading:
        return "暂停下载";
    case ControllerMode::Paused:
        return "继续下载";
    case ControllerMode::ReadyToInstall:
        return "开始安装";
    }
    // Reached only by a value outside the four modes. Without a default label, compilers can warn
    // when a new mode lacks its case.
    return "开始下载";
}

const char* SpinArrowAccessibleName(int editId, bool up) {
    switch (editId) {
    case IDC_UPLOAD_EDIT:
        return up ? "增加上传速度" : "减少上传速度";
    case IDC_DOWNLOAD_EDIT:
        return up ? "增加下载速度" : "减少下载速度";
    default:
        return nullptr;
    }
}

int AccessibleProgressValue(int lower, int upper, int position) {
    // Equal bounds would divide by zero below, and std::clamp is undefined when the upper bound
    // lies under the lower.
    if (upper <= lower) {
        return 0;
    }
    // Range 0 to 200 at position 50 gives 50 * 100 / 200 = 25, and fractions are cut off. In a
    // 32-bit int the product would overflow once `done` passed 21,474,836.
    const long long done = std::clamp(position, lower, upper) - static_cast<long long>(lower);
    return static_cast<int>(done * 100 / (static_cast<long long>(upper) - lower));
}

} // namespace morvel::ui
