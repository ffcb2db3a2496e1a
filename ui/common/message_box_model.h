// What the own message box decides, apart from drawing: its message font and dialog-unit metrics, where the icon, the
// message and the buttons go and how big the box is (from the sizes the window measured with its toolkit), which id
// Enter, Escape and the close box end it with, and what the program's notice puts in it. Toolkit-free.
#pragma once

#include <optional>
#include <vector>

namespace morvel::ui {

// "No id": as a default id, Enter without a focused button ends with it; as an escape id, it makes Escape and the
// close box do nothing (and there is no close box).
inline constexpr int kNoBoxId = -1;

// The message's font and line spacing, whatever the dialog font is.
inline constexpr const char* kMessageFontFamily = "宋体";
inline constexpr int kMessageFontPixels = 14;
inline constexpr int kMessageLinePercent = 130;

// Pixels per 1000 dialog units across and down, as the dialog font gives them.
struct DialogUnits {
    int x1000 = 0;
    int y1000 = 0;

    int X(int units) const { return units * x1000 / 1000; }
    int Y(int units) const { return units * y1000 / 1000; }
};

// The scale from the dialog font's measure: `alphabetWidth` is the width of "A".."Z" and "a".."z" in one run,
// `lineHeight` the font's line height (the system's own rounding of its base units).
DialogUnits DialogUnitsFromFont(int alphabetWidth, int lineHeight);

struct BoxSize {
    int width = 0;
    int height = 0;
};

struct BoxRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What the window measured.
struct MessageBoxMeasure {
    DialogUnits units;
    BoxSize text;                  // the fitted message (BisectTextWidth's width and height)
    std::vector<BoxSize> captions; // each button's caption in the dialog font, in order
    std::optional<BoxSize> icon;   // the icon's size, when there is one
};

// Where everything goes, in client pixels.
struct MessageBoxLayout {
    BoxSize client;
    BoxRect icon; // empty without an icon
    // The message area: 2 pixels wider than measured, centred between its left edge and the right margin.
    BoxRect text;
    std::vector<BoxRect> buttons; // one row of equal buttons, centred, in the order of the captions
};

MessageBoxLayout LayOutMessageBox(const MessageBoxMeasure& measure);

enum class BoxKey { Enter, Escape, Close };

// The id the box ends with on `key`, or nothing when it stays open. `focusedButton`: the id of the box's button
// that has the focus, if one has. Enter ends with it, else with the default id (even kNoBoxId); Escape and the
// close box end with the escape id unless that is kNoBoxId.
std::optional<int> BoxResult(BoxKey key, std::optional<int> focusedButton, int defaultId, int escapeId);

inline bool BoxHasCloseBox(int escapeId) {
    return escapeId != kNoBoxId;
}

// The program's notice: the folder warning icon at its own size and the one "我知道了" button, whose id is its
// string's; neither a default nor an escape id, so only the button or Enter ends it.
struct NoticeBoxContent {
    int iconId;
    unsigned buttonId;
    int buttonStringId;
};
NoticeBoxContent NoticeBox();

} // namespace morvel::ui
