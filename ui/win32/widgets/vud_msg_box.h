// CVudMsgBox: the program's own message box, built without a resource template. It sizes itself to its message
// (the narrowest width that keeps the text as short as on one screen-wide line, measured by the rich edit's
// resize requests), shows an optional icon left of the text and any number of buttons in one centred row; the
// command id of the button that ends it (any id, OK's and Cancel's too) is the result of DoModal. Enter, wherever
// the focus is in the box, ends with the focused button's id (else the default id, even -1); Escape and the close
// box end with the escape id and do nothing when it is -1 (then there is no close box). Screen readers read the
// message as the box's text (its read-only rich edit would otherwise be an unnamed edit field) and the buttons
// as push buttons. One object per message. Window thread only.
#pragma once

#include "ui/common/message_box_model.h"
#include "ui/win32/widgets/accessible.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace morvel::winui {

class CVudMsgBox {
public:
    static constexpr int kNoId = ui::kNoBoxId;

    CVudMsgBox();
    ~CVudMsgBox();
    CVudMsgBox(const CVudMsgBox&) = delete;
    CVudMsgBox& operator=(const CVudMsgBox&) = delete;

    void SetMessage(const std::wstring& text) { message_ = text; }
    void SetTitle(const std::wstring& title) { title_ = title; }
    // The icon (not owned) and its pixel size.
    void SetIcon(HICON icon, int width, int height);
    void AddButton(unsigned id, const std::wstring& text);
    // The same with the text from the string table (a missing entry gives an empty text).
    void AddButtonFromString(unsigned id, int stringId);
    void SetDefaultId(int id) { defaultId_ = id; }
    void SetEscapeId(int id) { escapeId_ = id; }

    int DoModal(HWND owner = nullptr);

private:
    struct BtnData {
        unsigned id;
        std::wstring text;
    };

    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ControlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    void CreateMessageControl();
    void CreateButtons();
    void Layout();
    bool OnKey(WPARAM key);
    // Ends the box as the shared rules say for `key`, with the focus where it is.
    void EndWith(ui::BoxKey key);

    int textWidth_ = 0;
    int textHeight_ = 0;
    int iconWidth_ = 0;
    int iconHeight_ = 0;
    int defaultId_ = kNoId;
    int escapeId_ = kNoId;
    HWND dialog_ = nullptr;
    HWND iconControl_ = nullptr;
    HWND messageControl_ = nullptr;
    HFONT messageFont_ = nullptr;
    std::vector<BtnData> buttons_;
    std::vector<ui::BoxSize> captions_; // the buttons' measured captions
    std::vector<HWND> buttonControls_;
    std::vector<WNDPROC> buttonProcedures_;
    WNDPROC messageProcedure_ = nullptr;
    AccessibleAnnotation messageAccessible_;
    AccessibleAnnotation buttonAccessible_;
    HWND pressing_ = nullptr; // the button whose own handling runs
    HICON icon_ = nullptr;
    std::wstring message_;
    std::wstring title_;
};

// The program's notice in this box: `text` under `title`, the warning icon 202 and the one button 114 "我知道了".
// Returns the box's result.
int ShowNoticeBox(const std::string& title, const std::string& text);

} // namespace morvel::winui
