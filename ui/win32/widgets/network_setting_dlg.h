// CNetworkSettingDlg: the "网络设置" dialog (template IDD_NETWORK_SETTINGS) for the two speed limits and the
// autorun switch. It edits a copy of the values (NetworkSettingsModel decides what each box shows and stores) and
// hands them back only when confirmed; applying them is the controller's job. Both boxes take digits only (typed
// or pasted; a paste with anything else is refused whole); the spin arrows and the Up/Down keys step the box.
//
// The main dialog keeps one instance for the run. Window thread only.
#pragma once

#include "ui/common/network_settings_model.h"
#include "ui/win32/widgets/subclassed_control.h"

#include <windows.h>

#include <commctrl.h>

namespace morvel::winui {

class CNetworkSettingDlg {
public:
    CNetworkSettingDlg() = default;
    CNetworkSettingDlg(const CNetworkSettingDlg&) = delete;
    CNetworkSettingDlg& operator=(const CNetworkSettingDlg&) = delete;

    // Runs the dialog modally, owned by `owner`, on a copy of `values`. OK copies the working copy back into
    // `values` and returns true; Cancel (or a dialog that could not be made) returns false and leaves it
    // alone. When the dialog is already open it is brought to the front and false is returned at once.
    bool Edit(HWND owner, NetworkSettingValues& values);

    // The open dialog's window, or null; the working copy as edited so far.
    HWND Handle() const { return hwnd_; }
    const NetworkSettingValues& Values() const { return model_.Values(); }

private:
    // Refuses a paste that is not all digits; typed characters are filtered by the edit's digits-only style.
    class DigitsEdit : public SubclassedControl {
    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    };

    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void OnTextChanged(SpeedBox box);
    void OnDeltaPos(NMUPDOWN& change);
    void EnableBox(SpeedBox box);

    NetworkSettingsModel model_;
    NetworkSettingValues start_;
    HWND hwnd_ = nullptr;
    DigitsEdit uploadEdit_;
    DigitsEdit downloadEdit_;
};

} // namespace morvel::winui
