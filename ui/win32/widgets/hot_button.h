// CHotButton: an owner-drawn button showing one of four pictures (normal, pressed, hover, disabled). The
// pictures follow the pointer: hover about 1 ms after it enters (tracked hover), normal again when it leaves,
// pressed while the left button is down over it. DrawItem (called by the parent's WM_DRAWITEM) sizes the button
// to the current picture and copies it; with no current picture nothing is drawn. Window thread only.
#pragma once

#include "ui/win32/widgets/subclassed_control.h"

namespace morvel::winui {

class CHotButton : public SubclassedControl {
public:
    CHotButton() = default;
    ~CHotButton() override;

    // Resource ids in the order normal, pressed, hover, disabled; 0 means none. Replaces the previous pictures,
    // makes the normal one current and repaints without erasing.
    void SetBitmaps(int normal, int pressed, int hover, int disabled);
    void DrawItem(const DRAWITEMSTRUCT& item);
    HBITMAP Current() const { return current_; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DeleteImages();
    void Select(HBITMAP image, bool repaint);

    HBITMAP current_ = nullptr;
    HBITMAP normal_ = nullptr;
    HBITMAP pressed_ = nullptr;
    HBITMAP hover_ = nullptr;
    HBITMAP disabled_ = nullptr;
    HDC memoryDc_ = nullptr;
};

} // namespace morvel::winui
