#include "ui/common/hot_button_model.h"

namespace morvel::ui {

void HotButtonModel::SetPictures(bool normal, bool pressed, bool hover, bool disabled) {
    has_[static_cast<int>(HotImage::None)] = false;
    has_[static_cast<int>(HotImage::Normal)] = normal;
    has_[static_cast<int>(HotImage::Pressed)] = pressed;
    has_[static_cast<int>(HotImage::Hover)] = hover;
    has_[static_cast<int>(HotImage::Disabled)] = disabled;
    current_ = HotImage::Normal;
}

bool HotButtonModel::Has(HotImage image) const {
    return has_[static_cast<int>(image)];
}

void HotButtonModel::SetEnabled(bool enabled) {
    current_ = enabled ? HotImage::Normal : HotImage::Disabled;
}

HotButtonModel::Move HotButtonModel::PointerMoved(bool inside, bool leftButtonDown) {
    if (!inside) {
        // Dragged off with the button held: the hover picture stays, and no leave will restore the normal one.
        current_ = HotImage::Hover;
        tracking_ = false;
        return {};
    }
    if (leftButtonDown) {
        current_ = HotImage::Pressed;
        return {};
    }
    current_ = HotImage::Hover;
    Move move;
    move.watchLeave = true;
    // Entering: the hover picture shows at once rather than on the next change.
    move.repaint = !tracking_;
    tracking_ = true;
    return move;
}

void HotButtonModel::Pressed() {
    current_ = HotImage::Pressed;
}

void HotButtonModel::Released() {
    current_ = HotImage::Hover;
}

bool HotButtonModel::Left() {
    if (!tracking_) {
        return false;
    }
    tracking_ = false;
    current_ = HotImage::Normal;
    return true;
}

HotImage HotButtonModel::Draw() {
    if (Has(current_)) {
        lastDrawn_ = current_;
    }
    return lastDrawn_;
}

} // namespace morvel::ui
