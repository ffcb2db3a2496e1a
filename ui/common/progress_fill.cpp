#include "ui/common/progress_fill.h"

#include <algorithm>

namespace morvel::ui {

int ProgressFillWidth(int pictureWidth, int lower, int upper, int position) {
    if (upper <= lower || pictureWidth <= 0) {
        return 0;
    }
    // Single precision, truncated: 369 x 0.3 gives 110, 369 x 0.5 gives 184.
    // In 64 bits and clamped first, so that no range or position overflows on the way.
    const auto span = static_cast<float>(static_cast<long long>(upper) - lower);
    const auto done = static_cast<float>(static_cast<long long>(position) - lower);
    const float fraction = std::clamp(done / span, 0.0F, 1.0F);
    return std::clamp(static_cast<int>(static_cast<float>(pictureWidth) * fraction), 0, pictureWidth);
}

} // namespace morvel::ui
