#include "ui/win32/widgets/vud_msg_box.h"

#include "app/string_table.h"
#include "platform/win32/text.h"
#include "ui/common/dpi_scale.h"
#include "ui/common/message_box_model.h"
#include "ui/common/text_fit.h"
#include "ui/win32/widgets/art.h"
#include "ui/win32/widgets/dpi.h"
#include "ui/win32/widgets/resource_ids.h"

#include <oleacc.h>
#include <richedit.h>

namespace morvel::winui {
namespace {

constexpr int kControlId = 0xFFFF;
constexpr const wchar_t* kBoxProperty = L"morvel.box";

void AppendString(std::vector<WORD>& words, const std::wstring& text) {
    for (wchar_t c : text) {
        words.push_back(static_cast<WORD>(c));
    }
    words.push_back(0);
}

void AppendDword(std::vector<WORD>& words, DWORD value) {
    words.push_back(LOWORD(value));
    words.push_back(HIWORD(value));
}

// Extended template without controls: 185 x 92 units at (0, 0), title ".", 8 pt "MS Sans Serif". Size and
// title are replaced during initialisation.
std::vector<WORD> BoxTemplate() {
    std::vector<WORD> words;
    words.push_back(1);      // version
    words.push_back(0xFFFF); // extended template
    AppendDword(words, 0);   // help id
    AppendDword(words, WS_EX_APPWINDOW);
    AppendDword(words, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    words.push_back(0); // controls
    words.push_back(0); // x
    words.push_back(0); // y
    words.push_back(185);
    words.push_back(92);
    words.push_back(0); // no menu
    words.push_back(0); // default class
    AppendString(words, L".");
    words.push_back(8);                         // points
    words.push_back(0);                         // weight
    words.push_back(static_cast<WORD>(1 << 8)); // not italic, charset 1
    AppendString(words, L"MS Sans Serif");
    return words;
}

} // namespace

CVudMsgBox::CVudMsgBox() {
    wchar_t name[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, name, MAX_PATH);
    std::wstring path(name);
    const std::size_t slash = path.find_last_of(L"\\/");
    title_ = slash == std::wstring::npos ? path : path.substr(slash + 1);
}

CVudMsgBox::~CVudMsgBox() {
    if (messageFont_ != nullptr) {
        ::DeleteObject(messageFont_);
    }
}

void CVudMsgBox::SetIcon(HICON icon, int width, int height) {
    icon_ = icon;
    iconWidth_ = icon != nullptr ? width : 0;
    iconHeight_ = icon != nullptr ? height : 0;
}

void CVudMsgBox::AddButton(unsigned id, const std::wstring& text) {
    buttons_.push_back({id, text});
}

void CVudMsgBox::AddButtonFromString(unsigned id, int stringId) {
    AddButton(id, platform::win32::Widen(LoadResourceString(stringId)));
}

int CVudMsgBox::DoModal(HWND owner) {
    static const HMODULE richEdit = ::LoadLibraryW(L"Msftedit.dll");
    (void)richEdit;
    const std::vector<WORD> words = BoxTemplate();
    return static_cast<int>(::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr),
                                                      reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), owner,
                                                      &Procedure, reinterpret_cast<LPARAM>(this)));
}

INT_PTR CALLBACK CVudMsgBox::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        reinterpret_cast<CVudMsgBox*>(lParam)->dialog_ = dialog; // NOLINT(performance-no-int-to-ptr)
    }
    auto* self = reinterpret_cast<CVudMsgBox*>(::GetWindowLongPtrW(dialog, DWLP_USER)); // NOLINT
    return self != nullptr ? self->Handle(message, wParam, lParam) : FALSE;
}

// Enter and Escape reach the focused control first; the buttons and the message hand them to the box.
LRESULT CALLBACK CVudMsgBox::ControlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CVudMsgBox*>(::GetPropW(control, kBoxProperty));
    if (message == WM_GETOBJECT && self != nullptr) {
        const AccessibleAnnotation& annotation =
            control == self->messageControl_ ? self->messageAccessible_ : self->buttonAccessible_;
        LRESULT answer = 0;
        if (annotation.Answer(control, wParam, lParam, answer)) {
            return answer;
        }
    }
    if (message == WM_GETDLGCODE) {
        return DLGC_WANTALLKEYS;
    }
    if (message == WM_KEYDOWN && self != nullptr && self->OnKey(wParam)) {
        return 0;
    }
    WNDPROC original = self != nullptr && control == self->messageControl_ ? self->messageProcedure_ : nullptr;
    for (std::size_t i = 0; self != nullptr && i < self->buttonControls_.size(); ++i) {
        if (self->buttonControls_[i] == control) {
            original = self->buttonProcedures_[i];
        }
    }
    if (original == nullptr) {
        return ::DefWindowProcW(control, message, wParam, lParam);
    }
    if (control == self->messageControl_) {
        return ::CallWindowProcW(original, control, message, wParam, lParam);
    }
    // A click or Space on a button notifies the box from inside the button's own handling; so its command is
    // told apart from the dialog manager's OK and Cancel, which carry the same ids 1 and 2.
    HWND outer = self->pressing_;
    self->pressing_ = control;
    const LRESULT result = ::CallWindowProcW(original, control, message, wParam, lParam);
    self->pressing_ = outer;
    return result;
}

bool CVudMsgBox::OnKey(WPARAM key) {
    if (key != VK_ESCAPE && key != VK_CANCEL && key != VK_RETURN) {
        return false;
    }
    EndWith(key == VK_RETURN ? ui::BoxKey::Enter : ui::BoxKey::Escape);
    return true;
}

void CVudMsgBox::EndWith(ui::BoxKey key) {
    std::optional<int> focusedButton;
    const int focused = ::GetDlgCtrlID(::GetFocus());
    for (const BtnData& button : buttons_) {
        if (static_cast<int>(button.id) == focused) {
            focusedButton = focused;
        }
    }
    if (const std::optional<int> result = ui::BoxResult(key, focusedButton, defaultId_, escapeId_)) {
        ::EndDialog(dialog_, *result);
    }
}

INT_PTR CVudMsgBox::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam); // NOLINT(performance-no-int-to-ptr)
        // Only the height of the request is used (see CreateMessageControl).
        if (header->hwndFrom == messageControl_ && header->code == EN_REQUESTRESIZE) {
            const auto* resize = reinterpret_cast<const REQRESIZE*>(lParam); // NOLINT(performance-no-int-to-ptr)
            textHeight_ = resize->rc.bottom - resize->rc.top;
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (pressing_ != nullptr && reinterpret_cast<HWND>(lParam) == pressing_ && // NOLINT
            HIWORD(wParam) == BN_CLICKED) {
            ::EndDialog(dialog_, LOWORD(wParam));
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK) {
            // The dialog manager's Cancel and OK: Escape and Enter with the focus on none of the box's controls.
            EndWith(LOWORD(wParam) == IDOK ? ui::BoxKey::Enter : ui::BoxKey::Escape);
            return TRUE;
        }
        if (LOWORD(wParam) != kControlId) {
            ::EndDialog(dialog_, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndWith(ui::BoxKey::Close);
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CVudMsgBox::OnInitDialog() {
    ::SetWindowTextW(dialog_, title_.c_str());
    // The dialog units follow the box's DPI by themselves; the message's pixel size is scaled to it.
    messageFont_ =
        ::CreateFontW(ui::ScaleForDpi(ui::kMessageFontPixels, WindowDpi(dialog_)), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                      FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                      platform::win32::Widen(ui::kMessageFontFamily).c_str());
    CreateMessageControl();
    if (icon_ != nullptr) {
        iconControl_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_DISABLED | SS_ICON, 0, 0, 0, 0,
                                         dialog_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlId)),
                                         ::GetModuleHandleW(nullptr), nullptr);
        ::SendMessageW(iconControl_, STM_SETICON, reinterpret_cast<WPARAM>(icon_), 0);
    }
    CreateButtons();
    Layout();
    if (!ui::BoxHasCloseBox(escapeId_)) {
        ::SetWindowLongPtrW(dialog_, GWL_STYLE, ::GetWindowLongPtrW(dialog_, GWL_STYLE) & ~WS_SYSMENU);
    }
    if (defaultId_ != kNoId) {
        ::SetFocus(::GetDlgItem(dialog_, defaultId_));
        ::SendMessageW(dialog_, DM_SETDEFID, static_cast<WPARAM>(defaultId_), 0);
        return FALSE;
    }
    return TRUE;
}

void CVudMsgBox::CreateMessageControl() {
    messageControl_ = ::CreateWindowExW(0, MSFTEDIT_CLASS, L"", WS_CHILD | WS_VISIBLE | ES_READONLY | ES_MULTILINE, 0,
                                        0, 0, 0, dialog_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlId)),
                                        ::GetModuleHandleW(nullptr), nullptr);
    if (messageControl_ == nullptr) {
        return;
    }
    ::SendMessageW(messageControl_, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(::GetSysColor(COLOR_BTNFACE)));
    HFONT font = messageFont_ != nullptr ? messageFont_
                                         : reinterpret_cast<HFONT>(::SendMessageW(dialog_, WM_GETFONT, 0, 0)); // NOLINT
    ::SendMessageW(messageControl_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    PARAFORMAT2 format{};
    format.cbSize = sizeof(format);
    format.dwMask = PFM_LINESPACING;
    format.bLineSpacingRule = 5; // in twentieths of a line
    format.dyLineSpacing = ui::kMessageLinePercent * 20 / 100;
    ::SendMessageW(messageControl_, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
    ::SetWindowTextW(messageControl_, message_.c_str());
    ::SendMessageW(messageControl_, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);

    // The narrowest width that does not make the text taller; the last probe is the result.
    textWidth_ = 0;
    textHeight_ = 0;
    // The control's own resize request sets textHeight_ for each probe.
    const TextFit fit = BisectTextWidth(::GetSystemMetrics(SM_CXFULLSCREEN), [this](int width) {
        ::MoveWindow(messageControl_, 0, 0, width, 1, FALSE);
        ::SendMessageW(messageControl_, EM_REQUESTRESIZE, 0, 0);
        return textHeight_;
    });
    // The width is the probe's, not the one in the request: some rich edits request the widest line's width,
    // and the text wraps once more in a control that narrow, taller than requested and cut off at the bottom.
    textWidth_ = fit.width;
    messageAccessible_.SetRole(ROLE_SYSTEM_STATICTEXT);
    messageAccessible_.SetName(nullptr, message_);
    // Enter and Escape in the message (clicked into, or the focus of a box without buttons) reach the box too.
    ::SetPropW(messageControl_, kBoxProperty, this);
    messageProcedure_ = reinterpret_cast<WNDPROC>( // NOLINT
        ::SetWindowLongPtrW(messageControl_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlProcedure)));
}

void CVudMsgBox::CreateButtons() {
    captions_.clear();
    // Named by their texts.
    buttonAccessible_.SetRole(ROLE_SYSTEM_PUSHBUTTON);
    HDC dc = ::GetDC(dialog_);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(dialog_, WM_GETFONT, 0, 0)); // NOLINT
    HGDIOBJ previous = ::SelectObject(dc, font);
    for (const BtnData& button : buttons_) {
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, button.text.c_str(), static_cast<int>(button.text.size()), &extent);
        captions_.push_back({static_cast<int>(extent.cx), static_cast<int>(extent.cy)});
        HWND control = ::CreateWindowExW(0, L"BUTTON", button.text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0,
                                         0, dialog_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(button.id)),
                                         ::GetModuleHandleW(nullptr), nullptr);
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        ::SetPropW(control, kBoxProperty, this);
        buttonControls_.push_back(control);
        buttonProcedures_.push_back(reinterpret_cast<WNDPROC>( // NOLINT
            ::SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlProcedure))));
    }
    ::SelectObject(dc, previous);
    ::ReleaseDC(dialog_, dc);
}

void CVudMsgBox::Layout() {
    RECT scale{0, 0, 1000, 1000};
    ::MapDialogRect(dialog_, &scale);
    std::optional<ui::BoxSize> iconSize;
    if (icon_ != nullptr) {
        iconSize = ui::BoxSize{iconWidth_, iconHeight_};
    }
    const ui::MessageBoxLayout layout =
        ui::LayOutMessageBox({{static_cast<int>(scale.right), static_cast<int>(scale.bottom)},
                              {textWidth_, textHeight_},
                              captions_,
                              iconSize});
    RECT window{0, 0, layout.client.width, layout.client.height};
    ::AdjustWindowRectEx(&window, static_cast<DWORD>(::GetWindowLongPtrW(dialog_, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(dialog_, GWL_EXSTYLE)));
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::SetWindowPos(dialog_, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, width, height, SWP_NOZORDER);
    const auto place = [](HWND control, const ui::BoxRect& r) {
        if (control != nullptr) {
            ::MoveWindow(control, r.x, r.y, r.width, r.height, FALSE);
        }
    };
    place(iconControl_, layout.icon);
    place(messageControl_, layout.text);
    for (std::size_t i = 0; i < buttonControls_.size(); ++i) {
        place(buttonControls_[i], layout.buttons[i]);
    }
}

int ShowNoticeBox(const std::string& title, const std::string& text) {
    CVudMsgBox box;
    box.SetMessage(platform::win32::Widen(text));
    box.SetTitle(platform::win32::Widen(title));
    const ui::NoticeBoxContent notice = ui::NoticeBox();
    // The box is centred on the primary monitor's work area, so drawn at its DPI.
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    HICON icon = LoadArtIcon(notice.iconId, DpiAtPoint(POINT{work.left, work.top}));
    int width = 0;
    int height = 0;
    ICONINFO info{};
    if (icon != nullptr && ::GetIconInfo(icon, &info) != FALSE) {
        const SIZE size = BitmapSize(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask);
        width = size.cx;
        height = size.cy;
        for (HBITMAP bitmap : {info.hbmColor, info.hbmMask}) {
            if (bitmap != nullptr) {
                ::DeleteObject(bitmap);
            }
        }
    }
    box.SetIcon(icon, width, height);
    box.AddButtonFromString(notice.buttonId, notice.buttonStringId);
    const int result = box.DoModal();
    if (icon != nullptr) {
        ::DestroyIcon(icon);
    }
    return result;
}

} // namespace morvel::winui
