// What the main dialog decides in both windows: where each control sits on the skin, the Tab order, the start
// button's pictures per controller mode, what each menu command does, and where the keyboard focus goes when
// the start button is disabled and enabled again around a pause or a resume. The windows only carry it out.
#pragma once

#include <optional>
#include <span>

#include "controller/controller_host.h"

namespace morvel::ui {

// A control's rectangle in skin pixels. `raised` controls are shown and put on top when placed; the others keep
// their visibility (the progress bar starts hidden, the status lines show their text).
struct ControlPlace {
    int id;
    int x;
    int y;
    int width;
    int height;
    bool raised;
};

// Every control of the main dialog in the order they are placed (the page's placeholder included, the start
// button last, so that it ends up on top).
std::span<const ControlPlace> ControlPlaces();
// The place of control `id`; nullopt for an id the dialog does not place.
std::optional<ControlPlace> PlaceOf(int id);

// The controls in their Tab order; the page, when there is one, follows the last.
std::span<const int> TabOrder();

// A button's pictures; 0 is "no picture" (the normal one stands in).
struct ButtonPictures {
    int normal;
    int pressed;
    int hover;
    int disabled;
};
// The pictures a button starts with (the start button's are the idle ones); nullopt for a control that is no
// picture button.
std::optional<ButtonPictures> InitialPictures(int controlId);
// The start button's pictures in `mode` (ControllerMode's value); nullopt for any other value, which leaves the
// button as it is.
std::optional<ButtonPictures> StartButtonPictures(int mode);

// What a menu command does.
enum class MenuAction { None, OpenDownloadFolder, NetworkSettings, OpenLogFolder };
struct MenuItem {
    int command;
    const char* text; // UTF-8
};
// The settings button's menu, in order.
std::span<const MenuItem> SettingsMenu();
// The action of a menu command (the tray menu's settings command included); None for others.
MenuAction MenuCommandAction(int command);

// Where the settings menu opens, in screen pixels, and whether its first command starts selected. Opened from the
// keyboard (Space, Enter) it hangs under its button, left edges lined up, with the first command ready for Enter,
// as a keyboard user has no pointer near the button; from the mouse it opens at the pointer.
struct MenuOpening {
    int x;
    int y;
    bool selectFirst;
};
MenuOpening SettingsMenuOpening(bool byKeyboard, int buttonLeft, int buttonBottom, int pointerX, int pointerY);

// The start button's focus across its disabling: the controller disables it while it pauses or resumes, which
// takes the focus from it, and a keyboard user must find the focus back on it to press it again.
class StartFocusRule {
public:
    // Before the start button is enabled or disabled; `startHasFocus` whether it has the focus now. True when
    // the window must give the start button the focus once it is enabled.
    bool OnSetEnabled(bool enabled, bool startHasFocus);

private:
    bool regain_ = false;
};

} // namespace morvel::ui
