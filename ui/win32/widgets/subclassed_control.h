// A dialog control whose window procedure is taken over by a C++ object (classic subclassing), the way the
// skinned controls hook their messages. The object must outlive the control's window or Detach first.
// Window thread only.
#pragma once

#include <windows.h>

#include "ui/win32/widgets/accessible.h"

namespace morvel::winui {

class SubclassedControl {
public:
    SubclassedControl() = default;
    virtual ~SubclassedControl();
    SubclassedControl(const SubclassedControl&) = delete;
    SubclassedControl& operator=(const SubclassedControl&) = delete;

    // Takes over control `id` of `dialog`. Returns false when there is no such control.
    bool Attach(HWND dialog, int id);
    void Detach();
    HWND Handle() const { return hwnd_; }
    // What screen readers are told about the control beyond the system's standard answers.
    AccessibleAnnotation& Accessible() { return accessible_; }

protected:
    // Every message of the control; the default passes it to the original procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    WNDPROC original_ = nullptr;
    AccessibleAnnotation accessible_;
};

} // namespace morvel::winui
