// What a screen reader gets from a control through Windows' accessibility interface (MSAA) when the system's own
// object would say too little: the skinned buttons draw pictures and carry code words as window texts, the bar is
// painted by the program. The control answers WM_GETOBJECT for its client object with the system's standard
// object in which the name, the role and the value given here replace the standard ones; everything else (state,
// place, focus, keyboard shortcut, default action) stays the system's. Dynamic annotation (IAccPropServices) would
// do the same without the answer, but Wine does not implement it, and the answer works on every Windows.
// Window thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "ui/common/accessible_names.h"

namespace morvel::winui {

// The MSAA role of a shared control role.
long MsaaRoleOf(ui::AccessibleRole role);

class AccessibleAnnotation {
public:
    AccessibleAnnotation();

    // Each setter tells screen readers (NotifyWinEvent for the client object of `window`) when the value changes;
    // `window` may be null before the control exists. An empty name keeps the standard one (a static's or a
    // button's text).
    void SetName(HWND window, const std::wstring& name);
    void SetRole(long role); // 0 keeps the standard role
    void SetValue(HWND window, const std::wstring& value);

    // The answer to WM_GETOBJECT: true with `result` set when the message asks for the client object and anything
    // is annotated.
    bool Answer(HWND window, WPARAM wParam, LPARAM lParam, LRESULT& result) const;

    struct Values {
        std::wstring name;
        long role = 0;
        std::optional<std::wstring> value;
    };

private:
    // Shared with the objects handed out, which read it when asked: a screen reader keeps an object for long.
    std::shared_ptr<Values> values_;
};

} // namespace morvel::winui
