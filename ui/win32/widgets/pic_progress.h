// CPicProgress: the progress bar drawn from two pictures: the grey track stretched over the whole control and
// the gold bar copied unscaled from the left, as wide as the position's fraction of the range. No border. Screen
// readers read its value as a percent ("42%"), told of each change. Window thread only.
#pragma once

#include "ui/win32/widgets/subclassed_control.h"

namespace morvel::winui {

class CPicProgress : public SubclassedControl {
public:
    CPicProgress() = default;
    ~CPicProgress() override;

    // Loads the gold bar (173) and the track (191) drawn for `dpi`, replacing earlier ones; the accessible value
    // starts here.
    void LoadImages(int dpi = 96);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    void DeleteImages();
    void UpdateAccessibleValue();

    HBITMAP foreground_ = nullptr;
    HBITMAP background_ = nullptr;
};

} // namespace morvel::winui
