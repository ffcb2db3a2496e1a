// What a screen reader announces for the main dialog's controls, in the window's language: both windows hand
// these texts to their toolkit's accessibility interface (Qt's accessible names, Windows' window texts and
// annotations), so the skinned buttons are read by what they do rather than by their art's code words.
#pragma once

#include "controller/controller_host.h"

namespace morvel::ui {

// What a control is to a screen reader; each window maps it to its toolkit's role.
enum class AccessibleRole { Button, Edit, ProgressBar, StatusText, Page };

struct AccessibleControl {
    int id;              // ids.h
    const char* name;    // UTF-8
    AccessibleRole role; // the start button's name follows its mode: StartButtonAccessibleName
};

// Every control of the main dialog a user operates or reads, and the network settings dialog's speed boxes, with
// its name; nullptr name for the status line, which is announced by its text.
const AccessibleControl* AccessibleControlOf(int controlId);

// The start button's name in `mode`: "开始下载", "暂停下载", "继续下载" or "开始安装".
const char* StartButtonAccessibleName(ControllerMode mode);

// The name of a speed box's step arrow (`editId` IDC_UPLOAD_EDIT or IDC_DOWNLOAD_EDIT), or nullptr: "增加上传速度"...
const char* SpinArrowAccessibleName(int editId, bool up);

// The progress bar's value as a screen reader reads it: 0 to 100, from the bar's range and position (0 for an
// empty or inverted range; clamped).
int AccessibleProgressValue(int lower, int upper, int position);

} // namespace morvel::ui
