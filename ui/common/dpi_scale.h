// The arithmetic of drawing the window at a monitor's DPI: skin pixels (drawn for 96 DPI) scaled to device
// pixels, and which of the art's drawn scales serves a DPI. The art exists at 1x, 1.5x and 2x, each drawn at its
// size; a DPI between two of them takes the larger one and scales it down, so no picture is ever blown up from
// fewer pixels (above 2x the 2x art is the best there is).
#pragma once

namespace morvel::ui {

inline constexpr int kBaseDpi = 96;

// `value` skin pixels at `dpi`, rounded to the nearest pixel (halves away from zero), as the art was drawn.
int ScaleForDpi(int value, int dpi);

struct ScaledRect {
    int x;
    int y;
    int width;
    int height;
};
// A skin rectangle at `dpi`: each of its four numbers scaled, as the art's crops of the skin are.
ScaledRect ScaleRectForDpi(int x, int y, int width, int height, int dpi);

// One drawn scale of the art: its DPI (96, 144, 192) and the suffix its files carry ("", "@1.5x", "@2x").
struct ArtScale {
    int dpi;
    const char* suffix;
};
// The drawn scale that serves `dpi`: the smallest at or above it, else the largest. A `dpi` of 0 or less (not
// known) is taken as 96.
ArtScale ArtScaleForDpi(int dpi);

// A font height in pixels for `points` at `dpi`.
int FontPixelsForDpi(int points, int dpi);

} // namespace morvel::ui
