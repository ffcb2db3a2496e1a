// The bitmap button's picture as the pointer enters, leaves, presses and drags off it, with the enabled state,
// and which picture is drawn when a state has none.
#include "ui/common/hot_button_model.h"

#include <gtest/gtest.h>

using morvel::ui::HotButtonModel;
using morvel::ui::HotImage;

namespace {

// The tests feed a HotButtonModel pointer, press and enable events in sequence and check two
// answers that can differ: Current, the picture the state calls for, and Draw, the one to paint.
// PointerMoved and Left also report whether the event needs a repaint, so the order of calls
// matters as much as the final state. This helper always supplies the normal and hover pictures
// and lets the caller choose the other two.
HotButtonModel WithPictures(bool pressed, bool disabled) {
    HotButtonModel model;
    model.SetPictures(true, pressed, true, disabled);
    return model;
}

TEST(HotButtonModel, HoverShowsOnEnteringAndNormalReturnsOnLeaving) {
    HotButtonModel model = WithPictures(true, true);
    EXPECT_EQ(model.Current(), HotImage::Normal);
    const HotButtonModel::Move entered = model.PointerMoved(true, false);
    EXPECT_EQ(model.Current(), HotImage::Hover);
    EXPECT_TRUE(entered.repaint);
    EXPECT_TRUE(entered.watchLeave);
    // Further moves inside change nothing that needs a repaint.
    const HotButtonModel::Move inside = model.PointerMoved(true, false);
    EXPECT_FALSE(inside.repaint);
    EXPECT_TRUE(inside.watchLeave);
    EXPECT_TRUE(model.Left());
    EXPECT_EQ(model.Current(), HotImage::Normal);
    // A second leave without entering changes nothing.
    EXPECT_FALSE(model.Left());
}

TEST(HotButtonModel, PressDraggedOffAndReleasedThereKeepsHoverUntilEnteredAndLeftAgain) {
    HotButtonModel model = WithPictures(true, true);
    model.PointerMoved(true, false);
    model.Pressed();
    EXPECT_EQ(model.Current(), HotImage::Pressed);
    EXPECT_FALSE(model.PointerMoved(true, true).repaint);
    EXPECT_EQ(model.Current(), HotImage::Pressed);
    // Dragging off while pressed changes the current picture to Hover, yet asks for neither a
    // repaint nor a watch for leaving.
    const HotButtonModel::Move off = model.PointerMoved(false, true);
    EXPECT_FALSE(off.repaint);
    EXPECT_FALSE(off.watchLeave);
    EXPECT_EQ(model.Current(), HotImage::Hover);
    model.Released();
    // The pointer already counts as outside, so this leave is ignored and Hover stays.
    EXPECT_FALSE(model.Left());
    EXPECT_EQ(model.Current(), HotImage::Hover);
    // Entering asks for a repaint even though Hover is already current, and it makes the next
    // leave count again.
    EXPECT_TRUE(model.PointerMoved(true, false).repaint);
    EXPECT_TRUE(model.Left());
    EXPECT_EQ(model.Current(), HotImage::Normal);
}

TEST(HotButtonModel, ReleaseOverTheButtonShowsHover) {
    HotButtonModel model = WithPictures(true, true);
    model.PointerMoved(true, false);
    model.Pressed();
    model.Released();
    EXPECT_EQ(model.Current(), HotImage::Hover);
    // Unlike a release after dragging off, the pointer still counts as inside here, so leaving
    // takes effect.
    EXPECT_TRUE(model.Left());
}

TEST(HotButtonModel, EnabledStateChoosesNormalOrDisabled) {
    HotButtonModel model = WithPictures(false, true);
    model.PointerMoved(true, false);
    model.SetEnabled(false);
    EXPECT_EQ(model.Current(), HotImage::Disabled);
    EXPECT_EQ(model.Draw(), HotImage::Disabled);
    // Enabling goes to Normal, not back to the Hover shown before, although no leave was reported
    // in between.
    model.SetEnabled(true);
    EXPECT_EQ(model.Current(), HotImage::Normal);
    EXPECT_EQ(model.Draw(), HotImage::Normal);
}

TEST(HotButtonModel, AStateWithoutAPictureKeepsTheLastOneDrawn) {
    HotButtonModel model;
    EXPECT_EQ(model.Current(), HotImage::None);
    EXPECT_EQ(model.Draw(), HotImage::None);
    model.SetPictures(true, false, true, false);
    EXPECT_EQ(model.Draw(), HotImage::Normal);
    model.PointerMoved(true, false);
    EXPECT_EQ(model.Draw(), HotImage::Hover);
    // No pressed picture is configured on the real buttons: the hover one stays while pressed.
    model.Pressed();
    // Current and Draw part here: the state is Pressed, but without a picture for it the painted
    // one remains Hover.
    EXPECT_EQ(model.Current(), HotImage::Pressed);
    EXPECT_FALSE(model.Has(HotImage::Pressed));
    EXPECT_EQ(model.Draw(), HotImage::Hover);
    model.Released();
    model.Left();
    EXPECT_EQ(model.Draw(), HotImage::Normal);
    // No disabled picture either: what was drawn last stays.
    model.SetEnabled(false);
    EXPECT_EQ(model.Draw(), HotImage::Normal);
}

TEST(HotButtonModel, NewPicturesMakeTheNormalOneCurrent) {
    HotButtonModel model = WithPictures(true, true);
    model.SetEnabled(false);
    // Replaces the whole set, so the earlier hover picture is gone, and it resets the current
    // picture to Normal even though the model was disabled just before.
    model.SetPictures(true, false, false, false);
    EXPECT_EQ(model.Current(), HotImage::Normal);
    EXPECT_TRUE(model.Has(HotImage::Normal));
    EXPECT_FALSE(model.Has(HotImage::Hover));
    // None stands for no picture, so it is not reported as available even after pictures are set.
    EXPECT_FALSE(model.Has(HotImage::None));
}

} // namespace
