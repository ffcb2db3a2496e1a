// The monitor DPI the window draws at. The per-monitor calls (user32's GetDpiForWindow, AdjustWindowRectExForDpi,
// SetDialogDpiChangeBehavior, shcore's GetDpiForMonitor) exist from Windows 10 (8.1 for the monitor's); they are
// looked up at run time, and without them the screen's LOGPIXELSX stands in, the system DPI of older systems.
// Window thread only.
#pragma once

#include <windows.h>

namespace morvel::winui {

// The DPI of the monitor `window` is on.
int WindowDpi(HWND window);
// The DPI of the monitor holding `point` (the primary one for a point off every monitor).
int DpiAtPoint(POINT point);
// `client` grown by the frame of a window of `style` and `exStyle` at `dpi`.
RECT FrameForDpi(const RECT& client, DWORD style, DWORD exStyle, int dpi);
// Leaves the placing and the fonts of `dialog` and its controls to the dialog itself when its DPI changes (the
// system would otherwise rescale the template's layout over the window's own).
void KeepDialogLayoutOnDpiChange(HWND dialog);

} // namespace morvel::winui
