// CDownloadSpeedPrompt: the small modal notice shown under the progress bar when the download stays slow. Its
// grey "点击这里" opens the alternative-downloads page (link table key "其他下载方式") in the user's browser;
// the notice stays open until closed; screen readers read it as a link. Window thread only; one object per
// showing.
#pragma once

#include <windows.h>

#include "ui/win32/widgets/subclassed_control.h"

namespace morvel::winui {

class CDownloadSpeedPrompt {
public:
    // `x`, `y`: screen position of the notice's top-left corner.
    CDownloadSpeedPrompt(int x, int y) : x_(x), y_(y) {}

    // Runs the notice modally, owned by `owner`.
    void DoModal(HWND owner);

private:
    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    RECT link_{};
    SubclassedControl linkControl_;
    int x_;
    int y_;
};

// Shows the notice with its top-left corner at the bottom-left corner of `progressBar`.
void ShowDownloadSpeedPrompt(HWND owner, HWND progressBar);

} // namespace morvel::winui
