// How much of the picture progress bar's fill shows: the fill picture is copied unscaled from its left edge over
// its width times the position's fraction of the range. Toolkit-free.
#pragma once

namespace morvel::ui {

// Width in pixels of the fill for `position` within lower..upper: pictureWidth x (position - lower) /
// (upper - lower) in single precision, truncated and kept within 0..pictureWidth; 0 for an empty or inverted
// range or a missing picture (width 0).
int ProgressFillWidth(int pictureWidth, int lower, int upper, int position);

} // namespace morvel::ui
