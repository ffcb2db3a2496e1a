// CNetworkSettingDlg: the "网络设置" dialog (template IDD_NETWORK_SETTINGS) for the two speed limits and the
// autorun switch. It edits a working copy of the settings and hands it back only when confirmed; applying the
// values (engine options, autostart entry) is the caller's job. While editing: both boxes take digits only (typed
// or pasted; a paste with anything else is refused whole); text above the maximum loses its last digit until it
// fits; text that reads below 1 (empty, 0) stores 1 and stays as typed; the spin arrows and the Up/Down keys
// wrap (past the maximum to 1, below 1 to the maximum). Ranges in KB/s: upload 1..4096, download 1..131072.
//
// The main dialog keeps one instance for the run. Window thread only.
#pragma once

#include "settings/app_settings.h"
#include "ui/win32/widgets/subclassed_control.h"

#include <windows.h>

#include <commctrl.h>

namespace morvel::winui {

class CNetworkSettingDlg {
public:
    CNetworkSettingDlg() = default;
    CNetworkSettingDlg(const CNetworkSettingDlg&) = delete;
    CNetworkSettingDlg& operator=(const CNetworkSettingDlg&) = delete;

    // Runs the dialog modally, owned by `owner`, on a copy of `settings`. OK copies the working copy back into
    // `settings` and returns true; Cancel (or a dialog that could not be made) returns false and leaves it
    // alone. When the dialog is already open it is brought to the front and false is returned at once.
    bool Edit(HWND owner, AppSettings& settings);

    // The open dialog's window, or null; the working copy as edited so far.
    HWND Handle() const { return hwnd_; }
    const AppSettings& Values() const { return working_; }

private:
    // Refuses a paste that is not all digits; typed characters are filtered by the edit's digits-only style.
    class DigitsEdit : public SubclassedControl {
    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    };

    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void OnTextChanged(int editId, int maximum, int& stored);
    void OnDeltaPos(NMUPDOWN& change);
    void EnableBox(int checkId, int editId, bool& enabled);

    AppSettings working_;
    HWND hwnd_ = nullptr;
    DigitsEdit uploadEdit_;
    DigitsEdit downloadEdit_;
};

} // namespace morvel::winui
