// The own message box's text width, shared by both front ends: a bisection between 0 and `high` for the
// narrowest width that does not make the text taller than at the first probe (half of `high`). Qt-free.
#pragma once

#include <functional>

namespace morvel {

struct TextFit {
    int width = 0;  // the last probe's width; may be a little too narrow
    int height = 0; // the text's height at that width
};

// `probe(width)` lays the text out `width` pixels wide and returns its height. Window thread.
TextFit BisectTextWidth(int high, const std::function<int(int)>& probe);

} // namespace morvel
