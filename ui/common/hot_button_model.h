// Which of the bitmap button's pictures shows, as the pointer enters, leaves, presses and drags off it and as the
// button is enabled or disabled. The hover picture appears once the pointer is inside with the button up, the
// normal picture returns on leaving, and a press dragged off the button and released there leaves the hover
// picture until the pointer enters and leaves again. A state without a picture keeps the last one drawn.
// Toolkit-free; the window feeds it its pointer events and draws what it says. Window thread only.
#pragma once

namespace morvel::ui {

enum class HotImage { None, Normal, Pressed, Hover, Disabled };

// A button's four pictures, by state; `Picture` is the toolkit's picture type (null when default-made).
template <typename Picture> struct HotPictures {
    Picture normal{};
    Picture pressed{};
    Picture hover{};
    Picture disabled{};

    // The picture of `image`; a null one for HotImage::None.
    Picture Of(HotImage image) const {
        switch (image) {
        case HotImage::Normal:
            return normal;
        case HotImage::Pressed:
            return pressed;
        case HotImage::Hover:
            return hover;
        case HotImage::Disabled:
            return disabled;
        case HotImage::None:
            break;
        }
        return Picture{};
    }
};

class HotButtonModel {
public:
    // What a pointer move asks of the window.
    struct Move {
        bool repaint = false;    // the picture changed where it must show at once (the pointer entered)
        bool watchLeave = false; // inside with the button up: the window arranges to hear of the leave
    };

    // New pictures (which of normal, pressed, hover and disabled exist); the normal one becomes current. The
    // window repaints.
    void SetPictures(bool normal, bool pressed, bool hover, bool disabled);
    // Enabling shows the normal picture, disabling the disabled one; shown on the next repaint.
    void SetEnabled(bool enabled);
    Move PointerMoved(bool inside, bool leftButtonDown);
    // The left button went down or up over the button; the window repaints.
    void Pressed();
    void Released();
    // The pointer left; true when the picture changed and the window repaints.
    bool Left();

    HotImage Current() const { return current_; }
    // The picture to draw now: the current one, or the last drawn when the current state has none (None before
    // any picture was drawn). Remembers it as the last drawn.
    HotImage Draw();
    // Whether the state `image` has a picture.
    bool Has(HotImage image) const;

private:
    HotImage current_ = HotImage::None;
    HotImage lastDrawn_ = HotImage::None;
    bool has_[5] = {};
    bool tracking_ = false; // the pointer is inside and a leave restores the normal picture
};

} // namespace morvel::ui
