#include "ui/common/text_fit.h"

namespace morvel {

TextFit BisectTextWidth(int high, const std::function<int(int)>& probe) {
    TextFit fit;
    int low = 0;
    int reference = -1;
    do {
        const int middle = (high + low) / 2;
        fit.width = middle;
        fit.height = probe(middle);
        if (reference < 0) {
            reference = fit.height;
        }
        if (fit.height > reference) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    } while (low < high);
    return fit;
}

} // namespace morvel
