#include "ui/win32/widgets/simple_browser.h"

#include "platform/desktop.h"
#include "platform/win32/text.h"
#include "ui/common/page_policy.h"
#include "ui/win32/widgets/web_ctrl_interface.h"

#include <exdispid.h>
#include <mshtml.h>
#include <ocidl.h>

#include <new>

namespace morvel::winui {
namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

constexpr const wchar_t* kWindowClass = L"MorvelSimpleBrowser";
constexpr UINT_PTR kLoadTimerId = 1;
// Posted to the host window: the fallback goes in from the message loop, not from inside the control's event.
constexpr UINT kShowFallbackMessage = WM_APP + 1;
constexpr const wchar_t* kBlank = L"about:blank";

// --- event arguments: by value or by reference, as the control sends them ----------------------------------

const VARIANT& Deref(const VARIANT& value) {
    if (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal != nullptr) {
        return *value.pvarVal;
    }
    return value;
}

std::wstring VariantText(const VARIANT& value) {
    const VARIANT& v = Deref(value);
    BSTR text = nullptr;
    if (v.vt == VT_BSTR) {
        text = v.bstrVal;
    } else if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal != nullptr) {
        text = *v.pbstrVal;
    }
    return text != nullptr ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
}

IDispatch* VariantDispatch(const VARIANT& value) {
    const VARIANT& v = Deref(value);
    if (v.vt == VT_DISPATCH) {
        return v.pdispVal;
    }
    if (v.vt == (VT_BYREF | VT_DISPATCH) && v.ppdispVal != nullptr) {
        return *v.ppdispVal;
    }
    return nullptr;
}

int VariantInt(const VARIANT& value) {
    const VARIANT& v = Deref(value);
    if (v.vt == VT_I4) {
        return static_cast<int>(v.lVal);
    }
    if (v.vt == (VT_BYREF | VT_I4) && v.plVal != nullptr) {
        return static_cast<int>(*v.plVal);
    }
    return 0;
}

std::vector<BYTE> VariantBytes(const VARIANT& value) {
    const VARIANT& v = Deref(value);
    std::vector<BYTE> bytes;
    if (v.vt != (VT_ARRAY | VT_UI1) || v.parray == nullptr) {
        return bytes;
    }
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(::SafeArrayGetLBound(v.parray, 1, &lower)) || FAILED(::SafeArrayGetUBound(v.parray, 1, &upper)) ||
        upper < lower) {
        return bytes;
    }
    void* data = nullptr;
    if (SUCCEEDED(::SafeArrayAccessData(v.parray, &data))) {
        const auto* first = static_cast<const BYTE*>(data);
        bytes.assign(first, first + (static_cast<std::size_t>(upper) - static_cast<std::size_t>(lower) + 1));
        ::SafeArrayUnaccessData(v.parray);
    }
    return bytes;
}

VARIANT_BOOL* CancelFlag(const VARIANT& value) {
    return value.vt == (VT_BYREF | VT_BOOL) ? value.pboolVal : nullptr;
}

IUnknown* Identity(IUnknown* object) {
    void* identity = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(__uuidof(IUnknown), &identity))) {
        return nullptr;
    }
    auto* unknown = static_cast<IUnknown*>(identity);
    unknown->Release();
    return unknown;
}

bool RegisterWindowClass(WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

template <typename T> void ReleaseAndClear(T*& object) {
    if (object != nullptr) {
        T* old = object;
        object = nullptr;
        old->Release();
    }
}

} // namespace

// --- decisions ------------------------------------------------------------------------------------------------

bool IsPageKey(const MSG& message, bool controlDown) {
    if (message.message != WM_KEYDOWN) {
        return false;
    }
    switch (message.wParam) {
    case VK_RETURN:
    case VK_TAB:
    case VK_UP:
    case VK_DOWN:
        return true;
    case 'C':
        return controlDown;
    default:
        return false;
    }
}

MSG PageKeyMessage(const MSG& message) {
    MSG routed = message;
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN) {
        // Enter goes in as its release; the press itself is consumed here and never reaches the page's window.
        routed.message = WM_KEYUP;
    }
    return routed;
}

bool UseNewestDocumentMode() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return false;
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kBrowserEmulationKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const DWORD mode = kNewestDocumentMode;
    const LSTATUS set =
        ::RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof(mode)); // NOLINT
    ::RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

bool HtmlEngineAvailable() {
    // Loads the engine's library and asks for its document class without making a document, so an engine that
    // still has to be installed is not started (and cannot ask the user anything) here.
    void* factory = nullptr;
    if (FAILED(::CoGetClassObject(__uuidof(HTMLDocument), CLSCTX_INPROC_SERVER, nullptr, __uuidof(IClassFactory),
                                  &factory))) {
        return false;
    }
    static_cast<IClassFactory*>(factory)->Release();
    return true;
}

// --- the event sink -------------------------------------------------------------------------------------------

// Receives the control's DWebBrowserEvents2 and hands them to its browser until detached. Reference counted;
// the browser holds one reference, the control's connection point another while advised.
// Ends through Release only, like every COM object.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class SimpleBrowser::EventSink final : public IDispatch {
public:
    explicit EventSink(SimpleBrowser* owner) : owner_(owner) {}
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    void Detach() { owner_ = nullptr; }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_INVALIDARG;
        }
        *object = nullptr;
        if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IDispatch)) ||
            IsEqualIID(riid, __uuidof(DWebBrowserEvents2))) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refCount_)); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG count = ::InterlockedDecrement(&refCount_);
        if (count == 0) {
            delete this;
        }
        return static_cast<ULONG>(count);
    }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) {
            return E_INVALIDARG;
        }
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT /*index*/, LCID /*locale*/, ITypeInfo** info) override {
        if (info != nullptr) {
            *info = nullptr;
        }
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID /*riid*/, LPOLESTR* /*names*/, UINT /*count*/, LCID /*locale*/,
                               DISPID* /*ids*/) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID /*riid*/, LCID /*locale*/, WORD /*flags*/, DISPPARAMS* params,
                        VARIANT* /*result*/, EXCEPINFO* /*exception*/, UINT* /*argumentError*/) override {
        if (owner_ != nullptr && params != nullptr) {
            // The handler may destroy the browser, which releases this sink.
            AddRef();
            owner_->OnEvent(id, *params);
            Release();
        }
        return S_OK;
    }

private:
    ~EventSink() = default;

    volatile LONG refCount_ = 0;
    SimpleBrowser* owner_;
};
#pragma GCC diagnostic pop

// --- the browser ----------------------------------------------------------------------------------------------

SimpleBrowser::SimpleBrowser() = default;

SimpleBrowser::~SimpleBrowser() {
    Destroy();
}

bool SimpleBrowser::CreateFromControl(HWND parent, int id) {
    HWND control = parent != nullptr ? ::GetDlgItem(parent, id) : nullptr;
    if (control == nullptr) {
        return false;
    }
    RECT rect{};
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2); // NOLINT
    controlId_ = id;
    if (!Create(rect, parent)) {
        // The control stays as it was, so the parent looks as it would without a browser.
        return false;
    }
    ::DestroyWindow(control);
    return true;
}

bool SimpleBrowser::Create(const RECT& rect, HWND parent) {
    if (hwnd_ != nullptr) {
        return browser_ != nullptr;
    }
    // Without it the control draws every page in its oldest document mode; read when the control is made.
    UseNewestDocumentMode();
    // Checked first, so that without an engine no window comes and goes.
    if (!HtmlEngineAvailable() || !CreateHost(rect, parent)) {
        return false;
    }
    if (!CreateControl(RECT{0, 0, rect.right - rect.left, rect.bottom - rect.top})) {
        Destroy();
        return false;
    }
    NavigateControl(kBlank);
    WaitForFirstDocument();
    return true;
}

bool SimpleBrowser::CreateHost(const RECT& rect, HWND parent) {
    if (hwnd_ != nullptr || !RegisterWindowClass(&SimpleBrowser::WindowProcedure)) {
        return false;
    }
    parent_ = parent;
    // A tab stop of the parent: Tab reaches the page after the parent's other controls.
    ::CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect.left, rect.top,
                      rect.right - rect.left, rect.bottom - rect.top, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId_)), // NOLINT
                      ::GetModuleHandleW(nullptr), this);
    return hwnd_ != nullptr;
}

bool SimpleBrowser::CreateControl(const RECT& client) {
    void* object = nullptr;
    if (FAILED(
            ::CoCreateInstance(__uuidof(WebBrowser), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IOleObject), &object))) {
        return false;
    }
    object_ = static_cast<IOleObject*>(object);

    site_ = new (std::nothrow) CWebCtrlInterFace(hwnd_);
    if (site_ == nullptr) {
        return false;
    }
    site_->AddRef();
    IOleClientSite* current = nullptr;
    if (SUCCEEDED(object_->GetClientSite(&current)) && current != nullptr) {
        site_->SetDefaultClientSite(current);
        current->Release();
    }
    if (FAILED(object_->SetClientSite(site_))) {
        return false;
    }
    void* persist = nullptr;
    if (SUCCEEDED(object_->QueryInterface(__uuidof(IPersistStreamInit), &persist))) {
        static_cast<IPersistStreamInit*>(persist)->InitNew();
        static_cast<IPersistStreamInit*>(persist)->Release();
    }
    RECT position = client;
    if (FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_, 0, hwnd_, &position))) {
        return false;
    }

    void* inPlace = nullptr;
    void* browser = nullptr;
    void* dispatch = nullptr;
    if (FAILED(object_->QueryInterface(__uuidof(IOleInPlaceObject), &inPlace))) {
        return false;
    }
    inPlace_ = static_cast<IOleInPlaceObject*>(inPlace);
    if (FAILED(object_->QueryInterface(__uuidof(IWebBrowser2), &browser))) {
        return false;
    }
    browser_ = static_cast<IWebBrowser2*>(browser);
    if (FAILED(object_->QueryInterface(__uuidof(IDispatch), &dispatch))) {
        return false;
    }
    dispatch_ = static_cast<IDispatch*>(dispatch);
    inPlace_->SetObjectRects(&position, &position);
    HWND control = nullptr;
    if (SUCCEEDED(inPlace_->GetWindow(&control)) && control != nullptr) {
        ::SetWindowLongPtrW(control, GWLP_ID, kBrowserControlId);
        ::SetWindowLongPtrW(control, GWL_STYLE, ::GetWindowLongPtrW(control, GWL_STYLE) | WS_TABSTOP);
    }

    // Without the events a page could open windows of the control's own, so they are not optional.
    void* container = nullptr;
    if (FAILED(object_->QueryInterface(__uuidof(IConnectionPointContainer), &container))) {
        return false;
    }
    auto* points = static_cast<IConnectionPointContainer*>(container);
    const HRESULT found = points->FindConnectionPoint(__uuidof(DWebBrowserEvents2), &events_);
    points->Release();
    if (FAILED(found) || events_ == nullptr) {
        return false;
    }
    sink_ = new (std::nothrow) EventSink(this);
    if (sink_ == nullptr) {
        return false;
    }
    sink_->AddRef();
    return SUCCEEDED(events_->Advise(sink_, &cookie_));
}

void SimpleBrowser::WaitForFirstDocument() {
    // Bounded, without dispatching messages: nothing else of the window may run while the dialog is being set up,
    // and a control that never makes a document must not hold the program.
    const ULONGLONG deadline = ::GetTickCount64() + kFirstDocumentWaitMs;
    while (browser_ != nullptr) {
        IDispatch* document = nullptr;
        if (FAILED(browser_->get_Document(&document))) {
            return;
        }
        if (document != nullptr) {
            void* html = nullptr;
            const HRESULT hr = document->QueryInterface(__uuidof(IHTMLDocument2), &html);
            document->Release();
            if (SUCCEEDED(hr)) {
                static_cast<IHTMLDocument2*>(html)->Release();
                return;
            }
        }
        if (::GetTickCount64() >= deadline) {
            return;
        }
        ::Sleep(10);
    }
}

void SimpleBrowser::Navigate(const std::string& url) {
    Navigate(Widen(url));
}

void SimpleBrowser::Navigate(const std::wstring& url) {
    if (hwnd_ == nullptr) {
        return;
    }
    // Set before the control is asked: it reports the navigation (BeforeNavigate2) from inside the call.
    target_ = url;
    watch_.Navigate();
    ::SetTimer(hwnd_, kLoadTimerId, loadTimeLimitMs_, nullptr);
    NavigateControl(url);
}

void SimpleBrowser::StopControl() {
    if (browser_ != nullptr) {
        browser_->Stop();
    }
}

void SimpleBrowser::WriteDocument(const std::wstring& html) {
    IDispatch* document = nullptr;
    if (browser_ == nullptr || FAILED(browser_->get_Document(&document)) || document == nullptr) {
        return;
    }
    void* html2 = nullptr;
    const HRESULT found = document->QueryInterface(__uuidof(IHTMLDocument2), &html2);
    document->Release();
    if (FAILED(found)) {
        return;
    }
    auto* target = static_cast<IHTMLDocument2*>(html2);
    SAFEARRAY* text = ::SafeArrayCreateVector(VT_VARIANT, 0, 1);
    VARIANT* item = nullptr;
    if (text != nullptr && SUCCEEDED(::SafeArrayAccessData(text, reinterpret_cast<void**>(&item)))) { // NOLINT
        item->vt = VT_BSTR;
        item->bstrVal = ::SysAllocStringLen(html.data(), static_cast<UINT>(html.size()));
        ::SafeArrayUnaccessData(text);
        target->write(text);
        target->close();
    }
    if (text != nullptr) {
        ::SafeArrayDestroy(text);
    }
    target->Release();
}

void SimpleBrowser::NavigateControl(const std::wstring& url) {
    if (browser_ == nullptr) {
        return;
    }
    BSTR address = ::SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
    VARIANT flags;
    ::VariantInit(&flags);
    flags.vt = VT_I4;
    flags.lVal = 0;
    VARIANT empty;
    ::VariantInit(&empty);
    empty.vt = VT_BSTR;
    empty.bstrVal = ::SysAllocString(L"");
    if (address != nullptr) {
        browser_->Navigate(address, &flags, &empty, &empty, &empty);
        ::SysFreeString(address);
    }
    ::VariantClear(&empty);
}

bool SimpleBrowser::PreTranslateMessage(const MSG& message) {
    if (hwnd_ == nullptr || message.hwnd == nullptr || (message.hwnd != hwnd_ && !::IsChild(hwnd_, message.hwnd))) {
        return false;
    }
    if (!IsPageKey(message, (::GetKeyState(VK_CONTROL) & 0x8000) != 0)) {
        return false;
    }
    bool taken = false;
    IDispatch* document = nullptr;
    if (browser_ != nullptr && SUCCEEDED(browser_->get_Document(&document)) && document != nullptr) {
        void* active = nullptr;
        if (SUCCEEDED(document->QueryInterface(__uuidof(IOleInPlaceActiveObject), &active))) {
            MSG routed = PageKeyMessage(message);
            taken = static_cast<IOleInPlaceActiveObject*>(active)->TranslateAccelerator(&routed) == S_OK;
            static_cast<IOleInPlaceActiveObject*>(active)->Release();
        }
        document->Release();
    }
    if (message.wParam == VK_TAB && !taken) {
        // Past the page's last link (the engine answers S_FALSE), or nothing in it to go to.
        LeavePage((::GetKeyState(VK_SHIFT) & 0x8000) != 0);
    }
    return true;
}

void SimpleBrowser::LeavePage(bool backwards) {
    HWND parent = ::GetParent(hwnd_);
    HWND next = parent != nullptr ? ::GetNextDlgTabItem(parent, hwnd_, backwards ? TRUE : FALSE) : nullptr;
    if (next == nullptr || next == hwnd_) {
        return;
    }
    if (inPlace_ != nullptr) {
        inPlace_->UIDeactivate();
    }
    // As the dialog's own Tab does it (an edit box gets its text selected); a parent that is no dialog ignores it.
    ::SendMessageW(parent, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE); // NOLINT
    if (::GetFocus() != next) {
        ::SetFocus(next);
    }
}

void SimpleBrowser::Destroy() {
    ReleaseControl();
    if (hwnd_ != nullptr) {
        ::DestroyWindow(hwnd_);
    }
    hwnd_ = nullptr;
}

void SimpleBrowser::ReleaseControl() {
    if (events_ != nullptr && cookie_ != 0) {
        events_->Unadvise(cookie_);
    }
    cookie_ = 0;
    ReleaseAndClear(events_);
    if (sink_ != nullptr) {
        sink_->Detach();
        ReleaseAndClear(sink_);
    }
    if (inPlace_ != nullptr) {
        inPlace_->InPlaceDeactivate();
        ReleaseAndClear(inPlace_);
    }
    ReleaseAndClear(browser_);
    ReleaseAndClear(dispatch_);
    if (object_ != nullptr) {
        object_->Close(OLECLOSE_NOSAVE);
        object_->SetClientSite(nullptr);
        ReleaseAndClear(object_);
    }
    if (site_ != nullptr) {
        site_->SetHostWindow(nullptr);
        ReleaseAndClear(site_);
    }
}

std::wstring SimpleBrowser::LastUrl() const {
    return site_ != nullptr ? site_->LastUrl() : std::wstring();
}

LRESULT CALLBACK SimpleBrowser::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam); // NOLINT
        auto* self = static_cast<SimpleBrowser*>(create->lpCreateParams);
        self->hwnd_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self)); // NOLINT
    }
    auto* self = reinterpret_cast<SimpleBrowser*>(::GetWindowLongPtrW(window, GWLP_USERDATA)); // NOLINT
    if (self == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    return self->WindowProc(message, wParam, lParam);
}

LRESULT SimpleBrowser::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE: {
        const LRESULT result = ::DefWindowProcW(hwnd_, message, wParam, lParam);
        if (inPlace_ != nullptr) {
            RECT rect{0, 0, LOWORD(lParam), HIWORD(lParam)};
            inPlace_->SetObjectRects(&rect, &rect);
        }
        return result;
    }
    case WM_SETFOCUS:
        // Reached by Tab or a click: the focus goes on into the page.
        if (object_ != nullptr && site_ != nullptr) {
            RECT client{};
            ::GetClientRect(hwnd_, &client);
            object_->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site_, 0, hwnd_, &client);
        }
        return 0;
    case WM_TIMER:
        if (wParam == kLoadTimerId) {
            ::KillTimer(hwnd_, kLoadTimerId);
            if (watch_.TimeLimitReached()) {
                StopControl();
                ShowFallback();
            }
            return 0;
        }
        break;
    case kShowFallbackMessage:
        if (watch_.LoadingFallback()) {
            NavigateControl(kBlank);
        }
        return 0;
    case WM_DESTROY:
        // The dialog may go first and take this window with it.
        ::KillTimer(hwnd_, kLoadTimerId);
        ReleaseControl();
        break;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

// --- events ---------------------------------------------------------------------------------------------------

bool SimpleBrowser::IsTopLevel(IDispatch* object) const {
    if (object == nullptr || dispatch_ == nullptr) {
        return false;
    }
    return object == dispatch_ || Identity(object) == Identity(dispatch_);
}

void SimpleBrowser::OnEvent(DISPID id, const DISPPARAMS& params) {
    // Arguments arrive last first.
    const UINT count = params.cArgs;
    const auto arg = [&params, count](UINT index) -> const VARIANT& { return params.rgvarg[count - 1 - index]; };
    switch (id) {
    case DISPID_BEFORENAVIGATE2:
        if (count == 7 && IsTopLevel(VariantDispatch(arg(0)))) {
            const std::wstring url = VariantText(arg(1));
            const bool cancel = !MayNavigateTo(url) ||
                                OnBeforeNavigate2(url, VariantText(arg(3)), VariantBytes(arg(4)), VariantText(arg(5)));
            if (VARIANT_BOOL* flag = CancelFlag(arg(6)); flag != nullptr) {
                *flag = cancel ? VARIANT_TRUE : VARIANT_FALSE;
            }
        }
        break;
    case DISPID_NEWWINDOW3:
        // NewWindow2, which comes with it, carries no address and is left to this one.
        if (count == 5) {
            OnNewWindow3(VariantText(arg(4)), CancelFlag(arg(1)));
        }
        break;
    case DISPID_NAVIGATEERROR:
        if (count == 5) {
            // Never the control's error page: it shows the whole address, installation id included.
            if (VARIANT_BOOL* flag = CancelFlag(arg(4)); flag != nullptr) {
                *flag = VARIANT_TRUE;
            }
            if (IsTopLevel(VariantDispatch(arg(0)))) {
                OnNavigateError(VariantInt(arg(3)));
            }
        }
        break;
    case DISPID_DOCUMENTCOMPLETE:
        if (count == 2 && IsTopLevel(VariantDispatch(arg(0)))) {
            const std::wstring url = VariantText(arg(1));
            OnTopLevelDocument(url);
            OnDocumentComplete(url);
        }
        break;
    case DISPID_NAVIGATECOMPLETE2:
        if (count == 2 && IsTopLevel(VariantDispatch(arg(0)))) {
            OnNavigateComplete2(VariantText(arg(1)));
        }
        break;
    case DISPID_DOWNLOADBEGIN:
        OnDownloadBegin();
        break;
    case DISPID_DOWNLOADCOMPLETE:
        OnDownloadComplete();
        break;
    case DISPID_PROGRESSCHANGE:
        if (count == 2) {
            OnProgressChange(VariantInt(arg(0)), VariantInt(arg(1)));
        }
        break;
    case DISPID_STATUSTEXTCHANGE:
        if (count == 1) {
            OnStatusTextChange(VariantText(arg(0)));
        }
        break;
    case DISPID_TITLECHANGE:
        if (count == 1) {
            OnTitleChange(VariantText(arg(0)));
        }
        break;
    default:
        break;
    }
}

LRESULT SimpleBrowser::Notify(BrowserNotification& record, UINT code) {
    if (hwnd_ == nullptr) {
        return 0;
    }
    record.header.hwndFrom = hwnd_;
    record.header.idFrom = static_cast<UINT_PTR>(controlId_);
    record.header.code = code;
    return ::SendMessageW(::GetParent(hwnd_), WM_NOTIFY, static_cast<WPARAM>(controlId_),
                          reinterpret_cast<LPARAM>(&record)); // NOLINT
}

bool SimpleBrowser::OnBeforeNavigate2(const std::wstring& url, const std::wstring& frameName,
                                      const std::vector<BYTE>& postData, const std::wstring& headers) {
    BrowserNotification record;
    record.url = url;
    record.frameName = frameName;
    record.postData = postData.empty() ? nullptr : postData.data();
    record.postDataSize = static_cast<int>(postData.size());
    record.headers = headers;
    return Notify(record, kBrowserBeforeNavigate) != 0;
}

void SimpleBrowser::OnDocumentComplete(const std::wstring& url) {
    BrowserNotification record;
    record.url = url;
    Notify(record, kBrowserDocumentComplete);
}

void SimpleBrowser::OnDownloadBegin() {
    BrowserNotification record;
    Notify(record, kBrowserDownloadBegin);
}

void SimpleBrowser::OnProgressChange(int progress, int progressMax) {
    BrowserNotification record;
    record.progress = progress;
    record.progressMax = progressMax;
    Notify(record, kBrowserProgressChange);
}

void SimpleBrowser::OnDownloadComplete() {
    BrowserNotification record;
    Notify(record, kBrowserDownloadComplete);
}

void SimpleBrowser::OnNavigateComplete2(const std::wstring& url) {
    BrowserNotification record;
    record.url = url;
    Notify(record, kBrowserNavigateComplete);
}

void SimpleBrowser::OnStatusTextChange(const std::wstring& text) {
    BrowserNotification record;
    record.text = text;
    Notify(record, kBrowserStatusTextChange);
}

void SimpleBrowser::OnTitleChange(const std::wstring& text) {
    BrowserNotification record;
    record.text = text;
    Notify(record, kBrowserTitleChange);
}

bool SimpleBrowser::MayNavigateTo(const std::wstring& url) const {
    // The blank document is the control's first one and the fallback's ground; the page itself may not go there.
    if (url == kBlank && (target_.empty() || watch_.LoadingFallback())) {
        return true;
    }
    return ui::TopLevelNavigationAllowed(Narrow(url), Narrow(target_));
}

void SimpleBrowser::OnNavigateError(std::int32_t status) {
    if (watch_.LoadEnded(ui::NavigateErrorEnd(status))) {
        ShowFallback();
    }
    if (!watch_.Waiting() && hwnd_ != nullptr) {
        ::KillTimer(hwnd_, kLoadTimerId);
    }
}

void SimpleBrowser::OnTopLevelDocument(const std::wstring& url) {
    if (watch_.LoadingFallback()) {
        // Only the blank document the fallback goes into; the failed page's late news changes nothing.
        if (url == kBlank) {
            const std::string_view html = ui::PageFallbackHtml();
            WriteDocument(Widen(std::string(html)));
            watch_.FallbackLoaded();
            BrowserNotification record;
            Notify(record, kBrowserFallbackShown);
        }
        return;
    }
    watch_.LoadEnded(ui::PageLoadEnd::Finished);
    if (!watch_.Waiting() && hwnd_ != nullptr) {
        ::KillTimer(hwnd_, kLoadTimerId);
    }
}

void SimpleBrowser::ShowFallback() {
    if (hwnd_ == nullptr) {
        return;
    }
    ::KillTimer(hwnd_, kLoadTimerId);
    ::PostMessageW(hwnd_, kShowFallbackMessage, 0, 0);
}

void SimpleBrowser::OnNewWindow3(const std::wstring& url, VARIANT_BOOL* cancel) {
    if (cancel == nullptr) {
        return;
    }
    // The control never opens a window of its own, whatever the address: the page is the server's, and a second
    // bare browser window is no part of this program.
    *cancel = VARIANT_TRUE;
    HandToDesktop(url);
}

bool SimpleBrowser::HandToDesktop(const std::wstring& requested) {
    const std::optional<std::string> address = ui::NewWindowAddress(Narrow(requested));
    return address && OpenWithDesktop(*address);
}

bool SimpleBrowser::OpenWithDesktop(const std::string& address) {
    return platform::OpenWithDesktop(address);
}

} // namespace morvel::winui
