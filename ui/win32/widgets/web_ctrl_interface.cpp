#include "ui/win32/widgets/web_ctrl_interface.h"

#include <cstring>
#include <cwchar>

namespace morvel::winui {

CWebCtrlInterFace::CWebCtrlInterFace(HWND host) : host_(host) {}

CWebCtrlInterFace::~CWebCtrlInterFace() {
    SetDefaultClientSite(nullptr);
}

void CWebCtrlInterFace::SetDefaultClientSite(IOleClientSite* site) {
    if (site != nullptr) {
        site->AddRef();
    }
    IOleClientSite* oldSite = defaultSite_;
    IDocHostUIHandler* oldHandler = defaultHandler_;
    defaultSite_ = site;
    defaultHandler_ = nullptr;
    if (site != nullptr) {
        void* handler = nullptr;
        if (SUCCEEDED(site->QueryInterface(__uuidof(IDocHostUIHandler), &handler))) {
            defaultHandler_ = static_cast<IDocHostUIHandler*>(handler);
        }
    }
    // Released last: the old site may hold the last reference to something the new one uses.
    if (oldHandler != nullptr) {
        oldHandler->Release();
    }
    if (oldSite != nullptr) {
        oldSite->Release();
    }
}

// --- IUnknown ------------------------------------------------------------------------------------------------

STDMETHODIMP CWebCtrlInterFace::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_INVALIDARG;
    }
    *object = nullptr;
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IOleClientSite))) {
        *object = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(riid, __uuidof(IDocHostUIHandler))) {
        *object = static_cast<IDocHostUIHandler*>(this);
    } else if (IsEqualIID(riid, __uuidof(IDocHostShowUI))) {
        *object = static_cast<IDocHostShowUI*>(this);
    } else if (IsEqualIID(riid, __uuidof(IOleCommandTarget))) {
        *object = static_cast<IOleCommandTarget*>(this);
    } else if (IsEqualIID(riid, __uuidof(IOleInPlaceSite)) || IsEqualIID(riid, __uuidof(IOleWindow))) {
        // Without these the control cannot be activated inside the host window.
        *object = static_cast<IOleInPlaceSite*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CWebCtrlInterFace::AddRef() {
    return static_cast<ULONG>(::InterlockedIncrement(&refCount_));
}

STDMETHODIMP_(ULONG) CWebCtrlInterFace::Release() {
    const LONG count = ::InterlockedDecrement(&refCount_);
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

// --- IOleClientSite ------------------------------------------------------------------------------------------

STDMETHODIMP CWebCtrlInterFace::SaveObject() {
    return defaultSite_ != nullptr ? defaultSite_->SaveObject() : E_FAIL;
}

STDMETHODIMP CWebCtrlInterFace::GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) {
    if (defaultSite_ != nullptr) {
        return defaultSite_->GetMoniker(assign, which, moniker);
    }
    if (moniker != nullptr) {
        *moniker = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::GetContainer(IOleContainer** container) {
    if (defaultSite_ != nullptr) {
        return defaultSite_->GetContainer(container);
    }
    if (container != nullptr) {
        *container = nullptr;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP CWebCtrlInterFace::ShowObject() {
    return defaultSite_ != nullptr ? defaultSite_->ShowObject() : S_OK;
}

STDMETHODIMP CWebCtrlInterFace::OnShowWindow(BOOL show) {
    return defaultSite_ != nullptr ? defaultSite_->OnShowWindow(show) : S_OK;
}

STDMETHODIMP CWebCtrlInterFace::RequestNewObjectLayout() {
    return defaultSite_ != nullptr ? defaultSite_->RequestNewObjectLayout() : E_NOTIMPL;
}

// --- IDocHostUIHandler ---------------------------------------------------------------------------------------

STDMETHODIMP CWebCtrlInterFace::ShowContextMenu(DWORD id, POINT* point, IUnknown* target, IDispatch* object) {
    if (contextMenuMode_ == 0 && defaultHandler_ != nullptr) {
        return defaultHandler_->ShowContextMenu(id, point, target, object);
    }
    // The control shows its standard menu.
    return S_FALSE;
}

STDMETHODIMP CWebCtrlInterFace::GetHostInfo(DOCHOSTUIINFO* info) {
    if (info == nullptr) {
        return E_INVALIDARG;
    }
    info->cbSize = sizeof(DOCHOSTUIINFO);
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::ShowUI(DWORD id, IOleInPlaceActiveObject* active, IOleCommandTarget* target,
                                       IOleInPlaceFrame* frame, IOleInPlaceUIWindow* document) {
    return defaultHandler_ != nullptr ? defaultHandler_->ShowUI(id, active, target, frame, document) : S_FALSE;
}

STDMETHODIMP CWebCtrlInterFace::HideUI() {
    return defaultHandler_ != nullptr ? defaultHandler_->HideUI() : E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::UpdateUI() {
    return defaultHandler_ != nullptr ? defaultHandler_->UpdateUI() : E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::EnableModeless(BOOL enable) {
    return defaultHandler_ != nullptr ? defaultHandler_->EnableModeless(enable) : E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::OnDocWindowActivate(BOOL activate) {
    return defaultHandler_ != nullptr ? defaultHandler_->OnDocWindowActivate(activate) : E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::OnFrameWindowActivate(BOOL activate) {
    return defaultHandler_ != nullptr ? defaultHandler_->OnFrameWindowActivate(activate) : E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) {
    return defaultHandler_ != nullptr ? defaultHandler_->ResizeBorder(border, window, frameWindow) : E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::TranslateAccelerator(LPMSG message, const GUID* group, DWORD command) {
    return defaultHandler_ != nullptr ? defaultHandler_->TranslateAccelerator(message, group, command) : E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::GetOptionKeyPath(LPOLESTR* key, DWORD /*reserved*/) {
    if (key == nullptr) {
        return E_INVALIDARG;
    }
    const std::size_t bytes = (std::wcslen(kBrowserOptionKeyPath) + 1) * sizeof(wchar_t);
    *key = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
    if (*key == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*key, kBrowserOptionKeyPath, bytes);
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::GetDropTarget(IDropTarget* dropTarget, IDropTarget** result) {
    if (defaultHandler_ != nullptr) {
        const HRESULT hr = defaultHandler_->GetDropTarget(dropTarget, result);
        return hr == S_FALSE ? E_FAIL : hr;
    }
    if (result != nullptr) {
        *result = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::GetExternal(IDispatch** external) {
    if (defaultHandler_ != nullptr) {
        return defaultHandler_->GetExternal(external);
    }
    // The page gets no object of ours to script.
    if (external != nullptr) {
        *external = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::TranslateUrl(DWORD translate, LPWSTR urlIn, LPWSTR* urlOut) {
    // Every address the page goes to passes here first, a link that asks for a new window included.
    lastUrl_ = urlIn != nullptr ? std::wstring(urlIn) : std::wstring();
    if (defaultHandler_ != nullptr) {
        return defaultHandler_->TranslateUrl(translate, urlIn, urlOut);
    }
    if (urlOut != nullptr) {
        *urlOut = nullptr;
    }
    return S_FALSE;
}

STDMETHODIMP CWebCtrlInterFace::FilterDataObject(IDataObject* object, IDataObject** result) {
    if (defaultHandler_ != nullptr) {
        return defaultHandler_->FilterDataObject(object, result);
    }
    if (result != nullptr) {
        *result = nullptr;
    }
    return S_FALSE;
}

// --- IDocHostShowUI ------------------------------------------------------------------------------------------

STDMETHODIMP CWebCtrlInterFace::ShowMessage(HWND /*window*/, LPOLESTR /*text*/, LPOLESTR /*caption*/, DWORD /*type*/,
                                            LPOLESTR /*helpFile*/, DWORD /*helpContext*/, LRESULT* /*result*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::ShowHelp(HWND /*window*/, LPOLESTR /*helpFile*/, UINT /*command*/, DWORD /*data*/,
                                         POINT /*point*/, IDispatch* /*hit*/) {
    return E_NOTIMPL;
}

// --- IOleCommandTarget ---------------------------------------------------------------------------------------

STDMETHODIMP CWebCtrlInterFace::QueryStatus(const GUID* /*group*/, ULONG /*count*/, OLECMD* /*commands*/,
                                            OLECMDTEXT* /*text*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::Exec(const GUID* /*group*/, DWORD /*command*/, DWORD /*options*/, VARIANT* /*in*/,
                                     VARIANT* /*out*/) {
    // Counted as handled, so the control shows no script error dialog and asks nothing of the user.
    return S_OK;
}

// --- IOleWindow, IOleInPlaceSite -----------------------------------------------------------------------------

STDMETHODIMP CWebCtrlInterFace::GetWindow(HWND* window) {
    if (window == nullptr) {
        return E_INVALIDARG;
    }
    *window = host_;
    return host_ != nullptr ? S_OK : E_FAIL;
}

STDMETHODIMP CWebCtrlInterFace::ContextSensitiveHelp(BOOL /*enterMode*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::CanInPlaceActivate() {
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::OnInPlaceActivate() {
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::OnUIActivate() {
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                                 LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) {
    if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr || frameInfo == nullptr) {
        return E_INVALIDARG;
    }
    *frame = &frame_;
    frame_.AddRef();
    *document = nullptr;
    RECT client{};
    if (host_ != nullptr) {
        ::GetClientRect(host_, &client);
    }
    *position = client;
    *clip = client;
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = host_ != nullptr ? ::GetAncestor(host_, GA_ROOT) : nullptr;
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::Scroll(SIZE /*extent*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::OnUIDeactivate(BOOL /*undoable*/) {
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::OnInPlaceDeactivate() {
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::DiscardUndoState() {
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::DeactivateAndUndo() {
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::OnPosRectChange(LPCRECT /*position*/) {
    // The host window decides the control's place (WM_SIZE of the host).
    return S_OK;
}

// --- the in-place frame --------------------------------------------------------------------------------------

STDMETHODIMP CWebCtrlInterFace::Frame::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_INVALIDARG;
    }
    *object = nullptr;
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IOleWindow)) ||
        IsEqualIID(riid, __uuidof(IOleInPlaceUIWindow)) || IsEqualIID(riid, __uuidof(IOleInPlaceFrame))) {
        *object = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP CWebCtrlInterFace::Frame::GetBorder(LPRECT /*border*/) {
    return INPLACE_E_NOTOOLSPACE;
}

STDMETHODIMP CWebCtrlInterFace::Frame::RequestBorderSpace(LPCBORDERWIDTHS /*widths*/) {
    return INPLACE_E_NOTOOLSPACE;
}

STDMETHODIMP CWebCtrlInterFace::Frame::SetBorderSpace(LPCBORDERWIDTHS widths) {
    // Only "no tool space needed" can be granted.
    return widths == nullptr ? S_OK : INPLACE_E_NOTOOLSPACE;
}

STDMETHODIMP CWebCtrlInterFace::Frame::SetActiveObject(IOleInPlaceActiveObject* /*active*/, LPCOLESTR /*name*/) {
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::Frame::InsertMenus(HMENU /*shared*/, LPOLEMENUGROUPWIDTHS /*widths*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CWebCtrlInterFace::Frame::SetMenu(HMENU /*shared*/, HOLEMENU /*descriptor*/, HWND /*activeObject*/) {
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::Frame::RemoveMenus(HMENU /*shared*/) {
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::Frame::SetStatusText(LPCOLESTR /*text*/) {
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::Frame::EnableModeless(BOOL /*enable*/) {
    return S_OK;
}

STDMETHODIMP CWebCtrlInterFace::Frame::TranslateAccelerator(LPMSG /*message*/, WORD /*id*/) {
    return S_FALSE;
}

} // namespace morvel::winui
