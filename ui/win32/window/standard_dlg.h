// CStandardDlg: the front dialog laid over the skin window. A modeless dialog from a template, owned by the
// skin window, made a layered window with a colour key: its background is painted in the key colour, which is
// fully transparent, so the skin shows everywhere except where a control draws itself, and clicks there reach
// the skin window (which moves the pair). Enter and Escape end nothing; OK and Cancel only ask the owner to
// close. Window thread only; owned by the skin window.
#pragma once

#include <windows.h>

namespace morvel::winui {

class CStandardDlg {
public:
    CStandardDlg(int templateId, HWND parent);
    virtual ~CStandardDlg();
    CStandardDlg(const CStandardDlg&) = delete;
    CStandardDlg& operator=(const CStandardDlg&) = delete;

    // Creates the dialog from its template (modeless); false when that failed.
    bool Create();
    HWND Handle() const { return hwnd_; }
    HWND Parent() const { return parent_; }
    COLORREF KeyColor() const { return keyColor_; }

    // The message loop's hook before dispatching: true when the message was taken (Enter and Escape).
    virtual bool PreTranslateMessage(const MSG& message);
    // The owner's monitor DPI changed to `dpi`: lay out and draw at it (the owner places and sizes the dialog).
    virtual void OnDpiChanged(int /*dpi*/) {}
    // Enter and Escape, which end neither dialog.
    static bool IsSwallowedKey(const MSG& message);

protected:
    // Derived dialogs call this first from their own OnInitDialog.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // Every message of the dialog; the default handles initialisation, colours and OK/Cancel.
    virtual INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam);
    void SetKeyColor(COLORREF color) { keyColor_ = color; }
    HBRUSH KeyBrush() const { return keyBrush_; }

private:
    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    int templateId_;
    HWND parent_;
    HWND hwnd_ = nullptr;
    COLORREF keyColor_ = RGB(0, 0, 0);
    HBRUSH keyBrush_ = nullptr;
};

} // namespace morvel::winui
