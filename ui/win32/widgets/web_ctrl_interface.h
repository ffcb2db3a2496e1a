// CWebCtrlInterFace: the client site of the embedded web page's WebBrowser control. It makes the page look like part
// of the window (no 3-D border, no scroll bars), points the control to the program's own registry key for browser
// options, records the last address the page navigates to, answers every command the page sends to its host (script
// error notices included) as handled, and carries the in-place activation the control needs inside its host window
// (site, frame and window). A default client site may be installed with SetDefaultClientSite; the forwarding methods
// then ask it, otherwise they give the fixed answers of a host that offers nothing.
//
// Lifetime: the reference count starts at 0; whoever creates the object takes the first reference, and the object
// deletes itself when Release brings the count back to 0. The count is changed with interlocked operations; every
// other method belongs to the window thread that owns the host window.
#pragma once

#include <windows.h>

#include <docobj.h>
#include <mshtmhst.h>
#include <oleidl.h>

#include <string>

namespace morvel::winui {

// The registry key under HKEY_CURRENT_USER where the control reads option overrides for the page.
inline constexpr const wchar_t* kBrowserOptionKeyPath = L"Software\\Kestrune\\MV";

// COM objects end through Release, never through a pointer to one of their interfaces, which have no destructors.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class CWebCtrlInterFace final : public IOleClientSite,
                                public IDocHostUIHandler,
                                public IDocHostShowUI,
                                public IOleCommandTarget,
                                public IOleInPlaceSite {
public:
    // `host`: the window the control is activated in (may be null until SetHostWindow).
    explicit CWebCtrlInterFace(HWND host = nullptr);
    CWebCtrlInterFace(const CWebCtrlInterFace&) = delete;
    CWebCtrlInterFace& operator=(const CWebCtrlInterFace&) = delete;

    void SetHostWindow(HWND host) { host_ = host; }
    // Remembers `site` (adding a reference) and its IDocHostUIHandler when it has one; null releases both.
    void SetDefaultClientSite(IOleClientSite* site);
    // The address last passed to TranslateUrl, or empty.
    const std::wstring& LastUrl() const { return lastUrl_; }

    // --- IUnknown ------------------------------------------------------------------------------------------
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // --- IOleClientSite ------------------------------------------------------------------------------------
    STDMETHODIMP SaveObject() override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP GetContainer(IOleContainer** container) override;
    STDMETHODIMP ShowObject() override;
    STDMETHODIMP OnShowWindow(BOOL show) override;
    STDMETHODIMP RequestNewObjectLayout() override;

    // --- IDocHostUIHandler ---------------------------------------------------------------------------------
    STDMETHODIMP ShowContextMenu(DWORD id, POINT* point, IUnknown* target, IDispatch* object) override;
    STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override;
    STDMETHODIMP ShowUI(DWORD id, IOleInPlaceActiveObject* active, IOleCommandTarget* target, IOleInPlaceFrame* frame,
                        IOleInPlaceUIWindow* document) override;
    STDMETHODIMP HideUI() override;
    STDMETHODIMP UpdateUI() override;
    STDMETHODIMP EnableModeless(BOOL enable) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) override;
    STDMETHODIMP TranslateAccelerator(LPMSG message, const GUID* group, DWORD command) override;
    STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD reserved) override;
    STDMETHODIMP GetDropTarget(IDropTarget* dropTarget, IDropTarget** result) override;
    STDMETHODIMP GetExternal(IDispatch** external) override;
    STDMETHODIMP TranslateUrl(DWORD translate, LPWSTR urlIn, LPWSTR* urlOut) override;
    STDMETHODIMP FilterDataObject(IDataObject* object, IDataObject** result) override;

    // --- IDocHostShowUI ------------------------------------------------------------------------------------
    STDMETHODIMP ShowMessage(HWND window, LPOLESTR text, LPOLESTR caption, DWORD type, LPOLESTR helpFile,
                             DWORD helpContext, LRESULT* result) override;
    STDMETHODIMP ShowHelp(HWND window, LPOLESTR helpFile, UINT command, DWORD data, POINT point,
                          IDispatch* hit) override;

    // --- IOleCommandTarget ---------------------------------------------------------------------------------
    STDMETHODIMP QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
    STDMETHODIMP Exec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) override;

    // --- IOleWindow, IOleInPlaceSite -----------------------------------------------------------------------
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enterMode) override;
    STDMETHODIMP CanInPlaceActivate() override;
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override;
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) override;
    STDMETHODIMP Scroll(SIZE extent) override;
    STDMETHODIMP OnUIDeactivate(BOOL undoable) override;
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override;
    STDMETHODIMP DeactivateAndUndo() override;
    STDMETHODIMP OnPosRectChange(LPCRECT position) override;

private:
    // The in-place frame handed out by GetWindowContext: part of the site object, sharing its reference count.
    // Its EnableModeless and TranslateAccelerator mean something else than the document host's of the same
    // names, hence a separate table.
    class Frame final : public IOleInPlaceFrame {
    public:
        explicit Frame(CWebCtrlInterFace& site) : site_(site) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
        STDMETHODIMP_(ULONG) AddRef() override { return site_.AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return site_.Release(); }
        STDMETHODIMP GetWindow(HWND* window) override { return site_.GetWindow(window); }
        STDMETHODIMP ContextSensitiveHelp(BOOL /*enterMode*/) override { return E_NOTIMPL; }
        STDMETHODIMP GetBorder(LPRECT border) override;
        STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS widths) override;
        STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS widths) override;
        STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* active, LPCOLESTR name) override;
        STDMETHODIMP InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths) override;
        STDMETHODIMP SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObject) override;
        STDMETHODIMP RemoveMenus(HMENU shared) override;
        STDMETHODIMP SetStatusText(LPCOLESTR text) override;
        STDMETHODIMP EnableModeless(BOOL enable) override;
        STDMETHODIMP TranslateAccelerator(LPMSG message, WORD id) override;

    private:
        CWebCtrlInterFace& site_;
    };

    // Deleted through Release only.
    ~CWebCtrlInterFace();

    volatile LONG refCount_ = 0;
    int contextMenuMode_ = 0;
    IOleClientSite* defaultSite_ = nullptr;
    IDocHostUIHandler* defaultHandler_ = nullptr;
    std::wstring lastUrl_;
    HWND host_ = nullptr;
    Frame frame_{*this};
};
#pragma GCC diagnostic pop

} // namespace morvel::winui
