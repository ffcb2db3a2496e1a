// SimpleBrowser: the embedded web page in the white area of the skin, on the system's WebBrowser control. A child
// window of the main dialog hosts the control (activated in place, client site CWebCtrlInterFace: no border, no
// scroll bars). The control's events reach the parent as WM_NOTIFY messages (record BrowserNotification, codes
// kBrowser*); before-navigate, navigate-complete and document-complete only for the top-level document, never
// for frames inside it. A page that asks for a new window gets none: when the page policy (ui/common/page_policy.h)
// allows the last address the page went to, the desktop opener shows it in the user's default browser; any other
// address opens nothing. Enter, Tab, Up, Down and Ctrl+C typed inside
// the page are routed into it by PreTranslateMessage.
//
// Failure: when the HTML engine cannot be loaded or the control cannot be created or activated, Create fails, no window
// is left behind and Navigate does nothing, so the parent's background shows. Nothing in here blocks for longer than
// kFirstDocumentWaitMs or shows a dialog of its own. Window thread only, in a single-threaded COM apartment
// (OleInitialize).
#pragma once

#include <windows.h>

#include <exdisp.h>
#include <ocidl.h>
#include <oleidl.h>

#include <string>
#include <vector>

namespace morvel::winui {

class CWebCtrlInterFace;

// Notification codes of the WM_NOTIFY messages sent to the parent.
enum : UINT {
    kBrowserBeforeNavigate = 0,
    kBrowserDocumentComplete = 1,
    kBrowserDownloadBegin = 2,
    kBrowserProgressChange = 3,
    kBrowserDownloadComplete = 4,
    kBrowserNavigateComplete = 5,
    kBrowserStatusTextChange = 6,
    kBrowserTitleChange = 7,
};

// The record of a notification; only the fields named for its code are filled. Valid during the SendMessage only.
struct BrowserNotification {
    NMHDR header{};
    std::wstring url;
    std::wstring frameName;
    const BYTE* postData = nullptr;
    int postDataSize = 0;
    std::wstring headers;
    int progress = 0;
    int progressMax = 0;
    std::wstring text;
};

// The control's id inside the host window.
inline constexpr int kBrowserControlId = 0xE900;
// The longest wait for the control's first (blank) document during Create.
inline constexpr DWORD kFirstDocumentWaitMs = 500;

// Whether `message` is a key the page handles itself (Enter, Tab, Up, Down key presses; C with `controlDown`).
bool IsPageKey(const MSG& message, bool controlDown);
// The message the page's in-place object is given for such a key: Enter goes in as its key-up.
MSG PageKeyMessage(const MSG& message);

// Whether the system's HTML engine can be loaded. The WebBrowser control can be created without it, but then only
// shows an empty white area over the parent's background.
bool HtmlEngineAvailable();

class SimpleBrowser {
public:
    SimpleBrowser();
    virtual ~SimpleBrowser();
    SimpleBrowser(const SimpleBrowser&) = delete;
    SimpleBrowser& operator=(const SimpleBrowser&) = delete;

    // Replaces `parent`'s control `id` by the browser, at the control's place (the host window takes the id).
    // False when there is no such control or Create fails; the control is then left as it is.
    bool CreateFromControl(HWND parent, int id);
    // Creates the host window (id of the replaced control, else kWebPageControlId) at `rect` in `parent`'s
    // client area and the control inside it. False, with nothing left behind, when either fails.
    bool Create(const RECT& rect, HWND parent);
    // Loads `url` (UTF-8); does nothing without a browser.
    void Navigate(const std::string& url);
    void Navigate(const std::wstring& url);
    // For every message of the window thread before it is dispatched: true when the message was a page key
    // for a window inside the page and went to the page (consumed even when the page has no document).
    bool PreTranslateMessage(const MSG& message);
    // Releases the control and destroys the host window; also done on the host window's destruction.
    void Destroy();

    HWND Handle() const { return hwnd_; }
    bool HasBrowser() const { return browser_ != nullptr; }
    // The client site's last address, or empty.
    std::wstring LastUrl() const;

    static constexpr int kWebPageControlId = 1047;

protected:
    // The control's events; each default sends the parent the matching notification. True from
    // OnBeforeNavigate2 cancels the navigation.
    virtual bool OnBeforeNavigate2(const std::wstring& url, const std::wstring& frameName,
                                   const std::vector<BYTE>& postData, const std::wstring& headers);
    virtual void OnDocumentComplete(const std::wstring& url);
    virtual void OnDownloadBegin();
    virtual void OnProgressChange(int progress, int progressMax);
    virtual void OnDownloadComplete();
    virtual void OnNavigateComplete2(const std::wstring& url);
    virtual void OnStatusTextChange(const std::wstring& text);
    virtual void OnTitleChange(const std::wstring& text);
    // Always cancels the control's own window; opens the last address in the default browser when allowed.
    virtual void OnNewWindow2(IDispatch** newWindow, VARIANT_BOOL* cancel);
    // Hands `requested` to the desktop opener when the page policy allows it; true when the opener succeeded.
    bool HandToDesktop(const std::wstring& requested);
    // The desktop opener (platform/desktop.h).
    virtual bool OpenWithDesktop(const std::string& address);

private:
    class EventSink;
    friend class EventSink;

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    bool CreateControl(const RECT& client);
    void WaitForFirstDocument();
    void ReleaseControl();
    bool IsTopLevel(IDispatch* object) const;
    void OnEvent(DISPID id, const DISPPARAMS& params);
    LRESULT Notify(BrowserNotification& record, UINT code);

    HWND hwnd_ = nullptr;
    HWND parent_ = nullptr;
    int controlId_ = kWebPageControlId;
    IWebBrowser2* browser_ = nullptr;
    IDispatch* dispatch_ = nullptr;
    CWebCtrlInterFace* site_ = nullptr;
    IOleObject* object_ = nullptr;
    IOleInPlaceObject* inPlace_ = nullptr;
    IConnectionPoint* events_ = nullptr;
    EventSink* sink_ = nullptr;
    DWORD cookie_ = 0;
};

} // namespace morvel::winui
