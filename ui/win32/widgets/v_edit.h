// CVEdit: a single-line edit whose text line sits in the vertical middle of the control. Its non-client area
// takes the bands above and below the line (painted in the window colour), so the client area is one line
// high. The parent forwards its WM_CTLCOLOREDIT for the control to OnCtlColor. Window thread only.
#pragma once

#include "ui/win32/widgets/subclassed_control.h"

namespace morvel::winui {

class CVEdit : public SubclassedControl {
public:
    // The reflected colour message: the first one recalculates the frame; the parent's colours apply.
    void OnCtlColor();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void CalcSize(NCCALCSIZE_PARAMS& params);

    RECT lowerBand_{};
    RECT upperBand_{};
};

} // namespace morvel::winui
