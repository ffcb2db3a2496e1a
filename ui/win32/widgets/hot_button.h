// CHotButton: an owner-drawn button showing one of four pictures (normal, pressed, hover, disabled), chosen by
// the model (ui/common/hot_button_model.h) from the pointer's moves, presses and leave. DrawItem (called by the
// parent's WM_DRAWITEM) sizes the button to the picture to draw and copies it; while the current state has no
// picture the last drawn one is drawn again. The pictures are loaded for the button's DPI (SetDpi). Window thread
// only.
#pragma once

#include "ui/common/hot_button_model.h"
#include "ui/win32/widgets/subclassed_control.h"

namespace morvel::winui {

class CHotButton : public SubclassedControl {
public:
    CHotButton() = default;
    ~CHotButton() override;

    // Resource ids in the order normal, pressed, hover, disabled; 0 means none. Replaces the previous pictures,
    // makes the normal one current and repaints without erasing.
    void SetBitmaps(int normal, int pressed, int hover, int disabled);
    // The DPI the pictures are drawn for (96 until set); a change loads the current pictures again at it.
    void SetDpi(int dpi);
    void DrawItem(const DRAWITEMSTRUCT& item);
    ui::HotImage CurrentImage() const { return model_.Current(); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DeleteImages();
    void Repaint();

    ui::HotButtonModel model_;
    ui::HotPictures<HBITMAP> pictures_;
    ui::HotPictures<int> ids_;
    int dpi_ = 96;
    HDC memoryDc_ = nullptr;
};

} // namespace morvel::winui
