// SimpleBrowser: the embedded web page in the white area of the skin, on the system's WebBrowser control. A child
// window of the main dialog hosts the control (activated in place, client site CWebCtrlInterFace: no border, no
// scroll bars). The control's events reach the parent as WM_NOTIFY messages (record BrowserNotification, codes
// kBrowser*); before-navigate, navigate-complete and document-complete only for the top-level document, never
// for frames inside it. The page policy (ui/common/page_policy.h) decides as in the Qt window: the page goes at the
// top level only to web addresses on the host of the address last given to Navigate (anything else is cancelled
// in BeforeNavigate2); a page that asks for a new window gets none, and the address it asked for (NewWindow3) goes
// to the user's default browser through the desktop opener when the policy allows it. When the page cannot be
// shown (NavigateError: refused, unknown host, an HTTP error status; or no document within the load time limit)
// the control's own error page, which would show the whole address, is cancelled and the shared fallback page is
// written into about:blank instead. Enter, Tab, Up, Down and Ctrl+C typed inside the page are routed into it by
// PreTranslateMessage; the host window is a tab stop, its focus goes into the page, and a Tab the page does not
// take (past its last link, or without a document) moves on to the parent's next tab stop. Before the control is
// made, the program asks for the engine's newest document mode (the browser-emulation feature key of this
// executable under HKEY_CURRENT_USER).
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

#include "ui/common/page_policy.h"

#include <cstdint>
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
    kBrowserFallbackShown = 8, // no fields: the fallback page stands in for the page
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

// The browser-emulation feature key (under HKEY_CURRENT_USER) and the mode asked for: IE11's edge mode, whatever
// the page's DOCTYPE says.
inline constexpr const wchar_t* kBrowserEmulationKeyPath =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
inline constexpr DWORD kNewestDocumentMode = 11001;
// Sets this executable's value (its file name) under the feature key to kNewestDocumentMode; the control reads it
// when it is created. False when the registry refused.
bool UseNewestDocumentMode();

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
    // Loads `url` (UTF-8), the page whose host the page may stay on, and starts the load time limit; does nothing
    // without a browser.
    void Navigate(const std::string& url);
    void Navigate(const std::wstring& url);
    // For every message of the window thread before it is dispatched: true when the message was a page key
    // for a window inside the page and went to the page (consumed even when the page has no document).
    bool PreTranslateMessage(const MSG& message);
    // Releases the control and destroys the host window; also done on the host window's destruction.
    void Destroy();

    // How long a page may take before it counts as not answering (default ui::kPageLoadTimeLimitMs).
    void SetLoadTimeLimit(UINT ms) { loadTimeLimitMs_ = ms; }
    // True while the fallback page stands in for the page last navigated to.
    bool ShowingFallback() const { return watch_.ShowingFallback(); }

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
    // Always cancels the control's own window; hands the requested address to the default browser when allowed.
    virtual void OnNewWindow3(const std::wstring& url, VARIANT_BOOL* cancel);
    // Hands `requested` to the desktop opener when the page policy allows it; true when the opener succeeded.
    bool HandToDesktop(const std::wstring& requested);
    // The desktop opener (platform/desktop.h).
    virtual bool OpenWithDesktop(const std::string& address);

    // One event as the control's connection point delivers it (arguments last first, by value or by reference).
    void OnEvent(DISPID id, const DISPPARAMS& params);
    // Whether `object` is the control itself, not a frame inside its page.
    virtual bool IsTopLevel(IDispatch* object) const;
    // The host window alone, without the control (Create makes both).
    bool CreateHost(const RECT& rect, HWND parent);
    // The control's own parts: loading an address, stopping the load, replacing the document's content.
    virtual void NavigateControl(const std::wstring& url);
    virtual void StopControl();
    virtual void WriteDocument(const std::wstring& html);

private:
    class EventSink;
    friend class EventSink;

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    bool CreateControl(const RECT& client);
    void WaitForFirstDocument();
    void ReleaseControl();
    LRESULT Notify(BrowserNotification& record, UINT code);
    bool MayNavigateTo(const std::wstring& url) const;
    void OnNavigateError(std::int32_t status);
    void OnTopLevelDocument(const std::wstring& url);
    void ShowFallback();
    void LeavePage(bool backwards);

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
    std::wstring target_; // the address last given to Navigate
    ui::PageFallbackWatch watch_;
    UINT loadTimeLimitMs_ = ui::kPageLoadTimeLimitMs;
};

} // namespace morvel::winui
