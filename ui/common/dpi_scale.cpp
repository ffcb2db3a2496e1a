#include "ui/common/dpi_scale.h"

#include <array>

namespace morvel::ui {
namespace {

constexpr std::array kArtScales{ArtScale{96, ""}, ArtScale{144, "@1.5x"}, ArtScale{192, "@2x"}};

int RoundedDivision(long long numerator, long long denominator) {
    const long long half = denominator / 2;
    return static_cast<int>(numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator));
}

} // namespace

int ScaleForDpi(int value, int dpi) {
    return RoundedDivision(static_cast<long long>(value) * (dpi > 0 ? dpi : kBaseDpi), kBaseDpi);
}

ScaledRect ScaleRectForDpi(int x, int y, int width, int height, int dpi) {
    return {ScaleForDpi(x, dpi), ScaleForDpi(y, dpi), ScaleForDpi(width, dpi), ScaleForDpi(height, dpi)};
}

ArtScale ArtScaleForDpi(int dpi) {
    for (const ArtScale& scale : kArtScales) {
        if (dpi <= scale.dpi) {
            return scale;
        }
    }
    return kArtScales.back();
}

int FontPixelsForDpi(int points, int dpi) {
    return RoundedDivision(static_cast<long long>(points) * (dpi > 0 ? dpi : kBaseDpi), 72);
}

} // namespace morvel::ui
