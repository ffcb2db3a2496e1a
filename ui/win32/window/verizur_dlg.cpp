#include "ui/win32/window/verizur_dlg.h"

#include "app/string_table.h"
#include "platform/win32/text.h"
#include "ui/common/accessible_names.h"
#include "ui/common/dpi_scale.h"
#include "ui/common/main_dialog_model.h"
#include "ui/common/status_trace.h"
#include "ui/win32/widgets/art.h"
#include "ui/win32/widgets/download_speed_prompt.h"
#include "ui/win32/widgets/dpi.h"
#include "ui/win32/widgets/network_setting_dlg.h"
#include "ui/win32/widgets/resource_ids.h"
#include "ui/win32/widgets/vud_msg_box.h"
#include "ui/win32/widgets/window_text.h"

#include <commctrl.h>
#include <initializer_list>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>

namespace morvel::winui {
namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

constexpr UINT_PTR kStatusTimerId = 0;
constexpr UINT kStatusTimerMs = 500;
constexpr COLORREF kBackgroundColor = RGB(0, 255, 0);
constexpr int kStatusFontHeight = 12;
// The dialog template's font size, in points, for the folder box's font at the dialog's DPI.
constexpr int kDialogFontPoints = 9;
// Posted from the dialog's initialisation, so the pair is on screen before the controller starts (an autorun
// start's message boxes then have their window).
constexpr UINT kInitController = WM_APP + 1;
// A status tick asked for by the engine's loop thread (RequestStatusTickSoon).
constexpr UINT kPromptTick = WM_APP + 2;

} // namespace

REVAravaDez::REVAravaDez(HWND parent, DownloadController& controller)
    : CStandardDlg(IDD_MAIN, parent), controller_(controller), attentionHost_(*this, attention_),
      tracingHost_(attentionHost_, StatusTraceEnabled()), icon_(LoadArtIcon(IDI_APP)) {
    controller_.AttachHost(tracingHost_);
    SetKeyColor(kBackgroundColor);
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    trayMenu_ = ::LoadMenuW(instance, MAKEINTRESOURCEW(IDM_TRAY));
    settingsMenu_ = ::CreatePopupMenu();
    for (const ui::MenuItem& item : ui::SettingsMenu()) {
        ::AppendMenuW(settingsMenu_, MF_STRING, static_cast<UINT_PTR>(item.command), Widen(item.text).c_str());
    }
}

REVAravaDez::~REVAravaDez() {
    controller_.DetachHost();
    if (Handle() != nullptr) {
        ::KillTimer(Handle(), kStatusTimerId);
    }
    for (HMENU menu : {trayMenu_, settingsMenu_}) {
        if (menu != nullptr) {
            ::DestroyMenu(menu);
        }
    }
    if (icon_ != nullptr) {
        ::DestroyIcon(icon_);
    }
    for (HFONT font : {statusFont_, editFont_}) {
        if (font != nullptr) {
            ::DeleteObject(font);
        }
    }
}

bool REVAravaDez::PreTranslateMessage(const MSG& message) {
    // Whether a button was last pressed from the keyboard or with the mouse.
    if (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) {
        keyboardInput_ = true;
    } else if (message.message >= WM_LBUTTONDOWN && message.message <= WM_MOUSELAST) {
        keyboardInput_ = false;
    }
    // The page's keys reach it before the dialog's own key handling.
    if (webPage_.PreTranslateMessage(message)) {
        return true;
    }
    if (PressFocusedButton(message)) {
        return true;
    }
    return CStandardDlg::PreTranslateMessage(message);
}

bool REVAravaDez::PressFocusedButton(const MSG& message) {
    // Enter presses the focused button at once, as in the Qt window; held down it presses it once. Anywhere else
    // the dialog swallows it.
    constexpr LPARAM kRepeatBit = 1 << 30;
    if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN || (message.lParam & kRepeatBit) != 0) {
        return false;
    }
    HWND focus = ::GetFocus();
    for (CHotButton* button : {&settingsButton_, &minimizeButton_, &closeButton_, &browse_, &start_}) {
        if (button->Handle() == focus && ::IsWindowEnabled(focus) != FALSE) {
            ::SendMessageW(Handle(), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(focus), BN_CLICKED),
                           reinterpret_cast<LPARAM>(focus));
            return true;
        }
    }
    return false;
}

BOOL REVAravaDez::OnInitDialog() {
    CStandardDlg::OnInitDialog();
    HWND dialog = Handle();
    ::SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    ::SetWindowTextW(dialog, Widen(LoadResourceString(IDS_WINDOW_TITLE)).c_str());
    settingsButton_.Attach(dialog, IDC_SETTINGS);
    minimizeButton_.Attach(dialog, IDC_MINIMIZE);
    closeButton_.Attach(dialog, IDC_CLOSE);
    browse_.Attach(dialog, IDC_BROWSE);
    start_.Attach(dialog, IDC_START);
    folderEdit_.Attach(dialog, IDC_FOLDER_EDIT);
    progress_.Attach(dialog, IDC_PROGRESS);
    statusLine_.Attach(dialog, IDC_STATUS_LINE);
    // The skin window's DPI, which the pair is drawn at; the dialog places its controls itself.
    KeepDialogLayoutOnDpiChange(dialog);
    dpi_ = WindowDpi(Parent() != nullptr ? Parent() : dialog);
    for (CHotButton* button : {&settingsButton_, &minimizeButton_, &closeButton_, &browse_, &start_}) {
        button->SetDpi(dpi_);
    }
    LayoutControls();
    LoadButtonBitmaps();
    AnnotateControls();
    attention_.Attach(dialog, Parent(), icon_);
    ::PostMessageW(dialog, kInitController, 0, 0);
    return TRUE;
}

void REVAravaDez::OnDpiChanged(int dpi) {
    if (dpi <= 0 || dpi == dpi_) {
        return;
    }
    dpi_ = dpi;
    for (CHotButton* button : {&settingsButton_, &minimizeButton_, &closeButton_, &browse_, &start_}) {
        button->SetDpi(dpi_);
    }
    progress_.LoadImages(dpi_);
    LayoutControls();
    ::InvalidateRect(Handle(), nullptr, TRUE);
}

void REVAravaDez::LayoutControls() {
    HWND dialog = Handle();
    // Only the first layout shows the controls; a later one keeps what the controller has shown or hidden.
    const UINT show = laidOut_ ? 0 : SWP_SHOWWINDOW;
    for (const ui::ControlPlace& skinPlace : ui::ControlPlaces()) {
        const ui::ScaledRect place =
            ui::ScaleRectForDpi(skinPlace.x, skinPlace.y, skinPlace.width, skinPlace.height, dpi_);
        HWND control = ::GetDlgItem(dialog, skinPlace.id);
        if (skinPlace.id == IDC_WEB_PAGE) {
            // The page takes its placeholder's place. Without a working HTML engine there is no page and the
            // placeholder stays hidden, so the skin's white area shows.
            ::SetWindowPos(control, nullptr, place.x, place.y, place.width, place.height,
                           SWP_NOZORDER | SWP_HIDEWINDOW);
            if (webPage_.Handle() == nullptr && webPage_.CreateFromControl(dialog, IDC_WEB_PAGE)) {
                ::SetWindowPos(webPage_.Handle(), HWND_TOP, place.x, place.y, place.width, place.height,
                               SWP_SHOWWINDOW);
            } else if (webPage_.Handle() != nullptr) {
                ::SetWindowPos(webPage_.Handle(), nullptr, place.x, place.y, place.width, place.height, SWP_NOZORDER);
            }
        } else if (skinPlace.raised) {
            ::SetWindowPos(control, HWND_TOP, place.x, place.y, place.width, place.height, show);
        } else {
            ::SetWindowPos(control, nullptr, place.x, place.y, place.width, place.height, SWP_NOZORDER);
        }
    }
    if (!laidOut_) {
        ::ShowWindow(::GetDlgItem(dialog, IDC_PROGRESS), SW_HIDE);
    }
    laidOut_ = true;

    HWND status = ::GetDlgItem(dialog, IDC_STATUS_LINE);
    LOGFONTW font{};
    auto* current = reinterpret_cast<HFONT>(::SendMessageW(status, WM_GETFONT, 0, 0)); // NOLINT
    if (current == nullptr || ::GetObjectW(current, sizeof(font), &font) == 0) {
        font.lfCharSet = DEFAULT_CHARSET;
    }
    wcscpy_s(font.lfFaceName, LF_FACESIZE, L"宋体");
    font.lfHeight = ui::ScaleForDpi(kStatusFontHeight, dpi_);
    // Smoothed edges would be blended with the key colour and show as a green fringe.
    font.lfQuality = NONANTIALIASED_QUALITY;
    // The fonts of the DPI: made anew, set, and only then the old ones deleted, which the controls held.
    if (HFONT made = ::CreateFontIndirectW(&font); made != nullptr) {
        ::SendMessageW(status, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
        ::SendMessageW(::GetDlgItem(dialog, IDC_SECOND_LINE), WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
        if (statusFont_ != nullptr) {
            ::DeleteObject(statusFont_);
        }
        statusFont_ = made;
    }
    LOGFONTW editFont{};
    auto* dialogFont = reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0)); // NOLINT
    if (dialogFont != nullptr && ::GetObjectW(dialogFont, sizeof(editFont), &editFont) != 0) {
        editFont.lfHeight = -ui::FontPixelsForDpi(kDialogFontPoints, dpi_);
        if (HFONT made = ::CreateFontIndirectW(&editFont); made != nullptr) {
            ::SendMessageW(folderEdit_.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
            if (editFont_ != nullptr) {
                ::DeleteObject(editFont_);
            }
            editFont_ = made;
        }
    }

    // Tab follows the stacking of the controls, which the placing above has turned around: put it back to the Tab
    // order, then the page.
    HWND after = HWND_TOP;
    for (const int id : ui::TabOrder()) {
        HWND control = ::GetDlgItem(dialog, id);
        ::SetWindowPos(control, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = control;
    }
    if (webPage_.Handle() != nullptr) {
        ::SetWindowPos(webPage_.Handle(), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void REVAravaDez::LoadButtonBitmaps() {
    for (CHotButton* button : {&settingsButton_, &minimizeButton_, &closeButton_, &browse_, &start_}) {
        if (const auto pictures = ui::InitialPictures(::GetDlgCtrlID(button->Handle()))) {
            button->SetBitmaps(pictures->normal, pictures->pressed, pictures->hover, pictures->disabled);
        }
    }
    progress_.LoadImages(dpi_);
}

void REVAravaDez::AnnotateControls() {
    for (SubclassedControl* control :
         std::initializer_list<SubclassedControl*>{&settingsButton_, &minimizeButton_, &closeButton_, &browse_, &start_,
                                                   &folderEdit_, &progress_, &statusLine_}) {
        if (const ui::AccessibleControl* named = ui::AccessibleControlOf(::GetDlgCtrlID(control->Handle()))) {
            control->Accessible().SetRole(MsaaRoleOf(named->role));
            // The buttons keep their window texts: a new one left the start button showing its previous picture
            // after a resume (seen under Wine), and the browse button's mnemonic is in its text. UI Automation
            // reads these names through its MSAA proxy.
            control->Accessible().SetName(nullptr, named->name != nullptr ? Widen(named->name) : std::wstring());
        }
    }
    // The page's host window is read by its text; the document inside speaks for itself.
    const ui::AccessibleControl* page = ui::AccessibleControlOf(IDC_WEB_PAGE);
    if (page != nullptr && page->name != nullptr && webPage_.Handle() != nullptr) {
        ::SetWindowTextW(webPage_.Handle(), Widen(page->name).c_str());
    }
}

void REVAravaDez::UpdateStartButton(int mode) {
    if (const auto pictures = ui::StartButtonPictures(mode)) {
        start_.SetBitmaps(pictures->normal, pictures->pressed, pictures->hover, pictures->disabled);
    }
}

void REVAravaDez::EraseBackground(HDC dc) {
    RECT client{};
    ::GetClientRect(Handle(), &client);
    HDC memory = ::CreateCompatibleDC(dc);
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    HBRUSH brush = ::CreateSolidBrush(kBackgroundColor);
    ::FillRect(memory, &client, brush);
    ::DeleteObject(brush);
    ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
}

INT_PTR REVAravaDez::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Forwarded by the skin window, which has the taskbar button.
    if (message == CWindowAttention::TaskbarButtonCreatedMessage()) {
        attention_.OnTaskbarButtonCreated();
        return TRUE;
    }
    switch (message) {
    case WM_ERASEBKGND:
        EraseBackground(reinterpret_cast<HDC>(wParam)); // NOLINT(performance-no-int-to-ptr)
        ::SetWindowLongPtrW(Handle(), DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam); // NOLINT(performance-no-int-to-ptr)
        ::SetTextColor(dc, RGB(255, 255, 255));
        ::SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(::GetStockObject(NULL_BRUSH));
    }
    case WM_CTLCOLOREDIT:
        folderEdit_.OnCtlColor();
        return FALSE;
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam); // NOLINT(performance-no-int-to-ptr)
        for (CHotButton* button : {&settingsButton_, &minimizeButton_, &closeButton_, &browse_, &start_}) {
            if (button->Handle() == item.hwndItem) {
                button->DrawItem(item);
                return TRUE;
            }
        }
        return FALSE;
    }
    case WM_DPICHANGED:
        // The skin window places and sizes the pair; the dialog only lays itself out at the new DPI.
        OnDpiChanged(LOWORD(wParam));
        return TRUE;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(icon_);
    case WM_TIMER:
        if (wParam == kStatusTimerId && !ended_) {
            controller_.OnStatusTick();
        }
        return TRUE;
    case kPromptTick:
        if (!ended_) {
            controller_.OnStatusTick();
        }
        return TRUE;
    case WM_CLOSE:
        if (!ended_) {
            controller_.OnClose();
        }
        return TRUE;
    case kInitController:
        controller_.OnInitDialog();
        return TRUE;
    case CWindowAttention::kIconMessage:
        attention_.OnIconMessage(lParam);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) {
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CStandardDlg::DialogProc(message, wParam, lParam);
}

void REVAravaDez::OnCommand(int id, int code) {
    if (ended_) {
        return;
    }
    switch (ui::MenuCommandAction(id)) {
    case ui::MenuAction::OpenDownloadFolder:
        controller_.OpenDownloadFolder();
        return;
    case ui::MenuAction::OpenLogFolder:
        controller_.OpenLogFolder();
        return;
    case ui::MenuAction::NetworkSettings:
        OpenNetworkSettings();
        return;
    case ui::MenuAction::None:
        break;
    }
    switch (id) {
    case IDC_START:
        if (code == BN_CLICKED) {
            controller_.OnStartButton();
        }
        break;
    case IDC_BROWSE:
        if (code == BN_CLICKED) {
            controller_.OnBrowseButton();
        }
        break;
    case IDC_CLOSE:
        if (code == BN_CLICKED) {
            ::SendMessageW(Handle(), WM_CLOSE, 0, 0);
        }
        break;
    case IDC_MINIMIZE:
        if (code == BN_CLICKED) {
            // The skin window alone: it hides this dialog and brings it back at its size on restore.
            ::ShowWindow(Parent(), SW_MINIMIZE);
        }
        break;
    case IDC_SETTINGS:
        if (code == BN_CLICKED) {
            ShowSettingsMenu();
        }
        break;
    case IDC_FOLDER_EDIT:
        if (code == EN_CHANGE) {
            controller_.OnFolderEditChanged(Narrow(WindowText(::GetDlgItem(Handle(), IDC_FOLDER_EDIT))));
        }
        break;
    default:
        break;
    }
}

void REVAravaDez::ShowSettingsMenu() {
    HMENU popup = settingsMenu_;
    if (popup == nullptr) {
        return;
    }
    POINT cursor{};
    ::GetCursorPos(&cursor);
    RECT button{};
    ::GetWindowRect(settingsButton_.Handle(), &button);
    const ui::MenuOpening opening = ui::SettingsMenuOpening(keyboardInput_, static_cast<int>(button.left),
                                                            static_cast<int>(button.bottom), cursor.x, cursor.y);
    // A menu whose owner is not in front does not close when the user clicks elsewhere.
    ::SetForegroundWindow(Handle());
    if (opening.selectFirst) {
        // Taken by the menu's own loop once it runs: the first command is selected, ready for Enter.
        ::PostMessageW(Handle(), WM_KEYDOWN, VK_DOWN, 0);
    }
    ::TrackPopupMenuEx(popup, TPM_LEFTBUTTON, opening.x, opening.y, Handle(), nullptr);
}

void REVAravaDez::OpenNetworkSettings() {
    if (networkDialog_ == nullptr) {
        networkDialog_ = std::make_unique<CNetworkSettingDlg>();
    }
    NetworkSettingValues values = NetworkSettingValuesOf(controller_.Settings());
    if (networkDialog_->Edit(Handle(), values)) {
        controller_.ApplyNetworkSettings(values);
    }
}

void REVAravaDez::SetStaticText(int id, const std::string& text) {
    HWND control = ::GetDlgItem(Handle(), id);
    ::SetWindowTextW(control, Widen(text).c_str());
    // The text has no background of its own: the key colour behind it is painted afresh, so the old glyphs go.
    RECT area{};
    ::GetWindowRect(control, &area);
    ::MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&area), 2);
    ::RedrawWindow(Handle(), &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// --- ControllerHost ------------------------------------------------------------------------------------------

void REVAravaDez::SetStatusText(const std::string& text) {
    SetStaticText(IDC_STATUS_LINE, text);
    // The line is read by its text; a screen reader is told when it changes.
    statusLine_.Accessible().SetName(statusLine_.Handle(), Widen(text));
}

void REVAravaDez::SetProgressRange(int lower, int upper) {
    ::SendMessageW(progress_.Handle(), PBM_SETRANGE32, static_cast<WPARAM>(lower), static_cast<LPARAM>(upper));
}

void REVAravaDez::SetProgressPosition(int position) {
    ::SendMessageW(progress_.Handle(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
    ::InvalidateRect(progress_.Handle(), nullptr, FALSE);
}

void REVAravaDez::ShowControl(HWND control, bool visible) {
    ::ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
}

void REVAravaDez::ShowFolderEdit(bool visible) {
    ShowControl(folderEdit_.Handle(), visible);
}

void REVAravaDez::ShowBrowseButton(bool visible) {
    ShowControl(browse_.Handle(), visible);
}

void REVAravaDez::ShowProgressBar(bool visible) {
    ShowControl(progress_.Handle(), visible);
}

void REVAravaDez::SetFolderEditText(const std::string& text) {
    ::SetWindowTextW(folderEdit_.Handle(), Widen(text).c_str());
}

void REVAravaDez::MoveFolderEditCaretToEnd() {
    const int length = ::GetWindowTextLengthW(folderEdit_.Handle());
    ::SendMessageW(folderEdit_.Handle(), EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
    ::SendMessageW(folderEdit_.Handle(), EM_SCROLLCARET, 0, 0);
}

void REVAravaDez::SetStartButtonMode(ControllerMode mode) {
    UpdateStartButton(static_cast<int>(mode));
    start_.Accessible().SetName(start_.Handle(), Widen(ui::StartButtonAccessibleName(mode)));
}

void REVAravaDez::SetStartButtonEnabled(bool enabled) {
    // Disabling the focused button leaves the dialog without a focus; a keyboard user who paused must find it
    // back on the button to resume.
    const bool regain = startFocus_.OnSetEnabled(enabled, ::GetFocus() == start_.Handle());
    ::EnableWindow(start_.Handle(), enabled ? TRUE : FALSE);
    if (regain && ::IsWindowVisible(start_.Handle()) != FALSE) {
        ::SendMessageW(Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(start_.Handle()), TRUE);
    }
}

MessageAnswer REVAravaDez::ShowMessageBox(const MessageBoxRequest& request) {
    UINT flags = request.buttons == MessageButtons::YesNo ? MB_YESNO : MB_OK;
    switch (request.icon) {
    case MessageIcon::Error:
        flags |= MB_ICONERROR;
        break;
    case MessageIcon::Warning:
        flags |= MB_ICONWARNING;
        break;
    case MessageIcon::Information:
        flags |= MB_ICONINFORMATION;
        break;
    case MessageIcon::None:
        break;
    }
    const int answer = ::MessageBoxW(request.ownedByDialog ? Handle() : nullptr, Widen(request.text).c_str(),
                                     Widen(request.title).c_str(), flags);
    if (request.buttons == MessageButtons::YesNo) {
        return answer == IDYES ? MessageAnswer::Yes : MessageAnswer::No;
    }
    return MessageAnswer::Ok;
}

std::optional<std::string> REVAravaDez::ChooseFolder(const std::string& title) {
    const std::wstring wideTitle = Widen(title);
    BROWSEINFOW info{};
    info.hwndOwner = nullptr;
    info.lpszTitle = wideTitle.c_str();
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
    if (chosen == nullptr) {
        return std::nullopt;
    }
    wchar_t path[MAX_PATH] = {};
    const bool hasPath = ::SHGetPathFromIDListW(chosen, path) != FALSE;
    ::CoTaskMemFree(chosen);
    return hasPath ? Narrow(path) : std::string();
}

void REVAravaDez::ShowReadOnlyFolderWarning(const std::string& title, const std::string& text) {
    ShowNoticeBox(title, text);
}

void REVAravaDez::ShowSlowDownloadPrompt() {
    ShowDownloadSpeedPrompt(Handle(), progress_.Handle());
}

void REVAravaDez::RequestClose() {
    // Handled from the message loop, as a posted close is, so the caller's handler finishes first.
    ::PostMessageW(Handle(), WM_CLOSE, 0, 0);
}

void REVAravaDez::NavigatePage(const std::string& url) {
    webPage_.Navigate(url);
}

void REVAravaDez::StartStatusTimer() {
    ::SetTimer(Handle(), kStatusTimerId, kStatusTimerMs, nullptr);
}

void REVAravaDez::StopStatusTimer() {
    ::KillTimer(Handle(), kStatusTimerId);
}

void REVAravaDez::RequestStatusTickSoon() {
    // Any thread: only a message goes to the window's own.
    ::PostMessageW(Handle(), kPromptTick, 0, 0);
}

void REVAravaDez::EndProcess(int exitCode) {
    if (ended_) {
        return;
    }
    ended_ = true;
    ::KillTimer(Handle(), kStatusTimerId);
    attention_.RemoveIcon();
    ::ShowWindow(Handle(), SW_HIDE);
    ::ShowWindow(Parent(), SW_HIDE);
    // Ends every message loop, a message box's too (it passes the quit on to the loop around it).
    ::PostQuitMessage(exitCode);
}

} // namespace morvel::winui
