// The embedded web page's parts that need no HTML engine (the test command's Wine prefix has none, so the control
// never makes a document): the client site's interface table, reference count and answers; the browser's answers
// to the control's events, delivered as its connection point delivers them, with the control's own parts (loading,
// stopping, writing the document) recorded: where the page may go, what a new-window request hands to the desktop
// opener, the fallback after a navigation error or no answer; Tab into the page's host window and out of it; the
// document mode asked for in the registry; and which keys go into the page. The real engine is checked by hand.
#include "ui/win32/widgets/simple_browser.h"
#include "ui/win32/widgets/web_ctrl_interface.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <docobj.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <ocidl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace morvel::winui {
namespace {

// A client site standing in for one a framework would have given the control: counts its references and
// answers with codes the site object never makes up itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class RecordingSite final : public IOleClientSite {
public:
    // Both codes are non-negative, so they count as success, and they differ from S_OK, S_FALSE
    // and each other. A forwarded answer can therefore not be mistaken for a fallback, nor
    // SaveObject for ShowObject.
    static constexpr HRESULT kSaved = 0x00000007;
    static constexpr HRESULT kShown = 0x00000008;

    // The out pointer is cleared before any test, so a refusal leaves null behind. It is written
    // without a null check, so the caller has to pass a real address.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IOleClientSite))) {
            *object = static_cast<IOleClientSite*>(this);
            // The pointer handed out carries its own reference, which the caller gives back with
            // Release.
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    // Counts down without deleting at zero, because the tests create this object on the stack.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP SaveObject() override { return kSaved; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        *moniker = nullptr;
        return E_UNEXPECTED;
    }
    STDMETHODIMP GetContainer(IOleContainer** container) override {
        *container = nullptr;
        return E_UNEXPECTED;
    }
    STDMETHODIMP ShowObject() override { return kShown; }
    STDMETHODIMP OnShowWindow(BOOL) override { return E_UNEXPECTED; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_UNEXPECTED; }

    // Starts at 1 for the test that owns the object. The count reads 2 while a site holds it and 1
    // again once the site has let go.
    int refs = 1;
};
#pragma GCC diagnostic pop

// A site object with one reference held by the test, released at the end.
class SiteTest : public ::testing::Test {
protected:
    // A new site starts at a count of zero, so this AddRef makes it 1. Without it, the first
    // balanced QueryInterface and Release in a test would reach zero and delete the object under
    // the fixture.
    SiteTest() : site_(new CWebCtrlInterFace()) { site_->AddRef(); }
    ~SiteTest() override {
        if (site_ != nullptr) {
            // Gives back the constructor's reference. If the test body balanced its own, this is
            // the last one and the object deletes itself.
            site_->Release();
        }
    }

    // Owns one counted reference and must not be passed to delete, since the object ends its own
    // life in Release.
    CWebCtrlInterFace* site_;
};

// Checks the COM identity rule: asking any of the interfaces for IUnknown must give the same
// pointer, because callers compare objects by it.
TEST_F(SiteTest, AnswersItsInterfacesWithOneIdentityAndRefusesOthers) {
    IUnknown* identity = nullptr;
    ASSERT_EQ(site_->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&identity)), S_OK);
    // The cast names IOleClientSite first, since each interface base brings its own IUnknown and
    // the conversion has to pick one of them.
    EXPECT_EQ(identity, static_cast<IUnknown*>(static_cast<IOleClientSite*>(site_)));
    // IOleWindow is the base of IOleInPlaceSite, and a caller may ask for the base alone, so it
    // needs its own entry in the list.
    const std::vector<IID> answered = {__uuidof(IOleClientSite),  __uuidof(IDocHostUIHandler),
                                       __uuidof(IDocHostShowUI),  __uuidof(IOleCommandTarget),
                                       __uuidof(IOleInPlaceSite), __uuidof(IOleWindow)};
    for (const IID& iid : answered) {
        IUnknown* object = nullptr;
        // The result can be held as IUnknown whatever was asked for, because each COM interface
        // begins with the three IUnknown methods.
        ASSERT_EQ(site_->QueryInterface(iid, reinterpret_cast<void**>(&object)), S_OK);
        ASSERT_NE(object, nullptr);
        // Every table leads back to the same object.
        IUnknown* back = nullptr;
        ASSERT_EQ(object->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&back)), S_OK);
        EXPECT_EQ(back, identity);
        // Both successful queries added a reference. Releasing both keeps the count right for the
        // fixture's final Release.
        back->Release();
        object->Release();
    }
    // Some of these extend an answered interface: IDocHostUIHandler2 adds to IDocHostUIHandler,
    // and IOleInPlaceSiteEx to IOleInPlaceSite. Answering them with the shorter table would let a
    // caller call past its end.
    const std::vector<IID> refused = {
        __uuidof(IDispatch),       __uuidof(IServiceProvider),   __uuidof(IOleContainer),    __uuidof(IOleInPlaceFrame),
        __uuidof(IOleControlSite), __uuidof(IDocHostUIHandler2), __uuidof(IOleInPlaceSiteEx)};
    for (const IID& iid : refused) {
        void* object = reinterpret_cast<void*>(&identity); // not null, so the reset is seen
        EXPECT_EQ(site_->QueryInterface(iid, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
    }
    // A null out pointer is refused even for an interface the site has, so the argument check must
    // come before anything is written.
    EXPECT_EQ(site_->QueryInterface(__uuidof(IOleClientSite), nullptr), E_INVALIDARG);
    identity->Release();
}

// Follows the count step by step: AddRef gives 1, the query 2, the second AddRef 3, then three
// Releases give 2, 1 and 0.
TEST(WebCtrlInterFace, CountsReferencesAndDeletesItselfAtZero) {
    RecordingSite framework;
    auto* site = new CWebCtrlInterFace();
    EXPECT_EQ(site->AddRef(), 1U);
    site->SetDefaultClientSite(&framework);
    // Setting the default site takes a reference of its own, so the count goes from 1 to 2.
    EXPECT_EQ(framework.refs, 2);
    IOleCommandTarget* target = nullptr;
    ASSERT_EQ(site->QueryInterface(__uuidof(IOleCommandTarget), reinterpret_cast<void**>(&target)), S_OK);
    // AddRef goes through another interface but continues the same count: 1 from the start, 2
    // after the query, 3 here.
    EXPECT_EQ(target->AddRef(), 3U);
    EXPECT_EQ(target->Release(), 2U);
    EXPECT_EQ(target->Release(), 1U);
    // References taken on the site are not passed on to the framework's object, which still shows
    // the single one from SetDefaultClientSite.
    EXPECT_EQ(framework.refs, 2);
    // The last Release deletes the object, whose destructor lets go of the framework's site.
    EXPECT_EQ(site->Release(), 0U);
    EXPECT_EQ(framework.refs, 1);
}

TEST_F(SiteTest, ForwardsToTheDefaultSiteUntilItIsRemoved) {
    RecordingSite framework;
    site_->SetDefaultClientSite(&framework);
    EXPECT_EQ(site_->SaveObject(), RecordingSite::kSaved);
    EXPECT_EQ(site_->ShowObject(), RecordingSite::kShown);
    // Besides testing removal, this has to happen before the body ends: the local framework object
    // is destroyed before the fixture releases the site, whose destructor would otherwise call
    // Release on a dead object.
    site_->SetDefaultClientSite(nullptr);
    EXPECT_EQ(framework.refs, 1);
    // With no site to forward to, the fallback answers return, the same ones the table in the next
    // test expects.
    EXPECT_EQ(site_->SaveObject(), E_FAIL);
    EXPECT_EQ(site_->ShowObject(), S_OK);
}

TEST_F(SiteTest, WithoutADefaultSiteGivesTheAnswersOfAHostThatOffersNothing) {
    // The out pointers start as non-null values that are never followed, so the null checks at the
    // end prove that each method cleared its own.
    IMoniker* moniker = reinterpret_cast<IMoniker*>(site_);
    IOleContainer* container = reinterpret_cast<IOleContainer*>(site_);
    IDropTarget* dropTarget = reinterpret_cast<IDropTarget*>(site_);
    IDispatch* external = reinterpret_cast<IDispatch*>(site_);
    IDataObject* data = reinterpret_cast<IDataObject*>(site_);
    RECT border{};
    MSG message{};
    // The calls run while this table is being filled, in the order of the rows. The loop after it
    // only compares, and the name in each row tells which method failed.
    const struct {
        const char* method;
        HRESULT actual;
        HRESULT expected;
    } cases[] = {
        {"SaveObject", site_->SaveObject(), E_FAIL},
        {"GetMoniker", site_->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_OBJFULL, &moniker), E_NOTIMPL},
        {"GetContainer", site_->GetContainer(&container), E_NOINTERFACE},
        {"ShowObject", site_->ShowObject(), S_OK},
        {"OnShowWindow", site_->OnShowWindow(TRUE), S_OK},
        {"RequestNewObjectLayout", site_->RequestNewObjectLayout(), E_NOTIMPL},
        {"ShowContextMenu", site_->ShowContextMenu(0, nullptr, nullptr, nullptr), S_FALSE},
        {"ShowUI", site_->ShowUI(0, nullptr, nullptr, nullptr, nullptr), S_FALSE},
        {"HideUI", site_->HideUI(), E_NOTIMPL},
        {"UpdateUI", site_->UpdateUI(), E_NOTIMPL},
        {"EnableModeless", site_->EnableModeless(TRUE), E_NOTIMPL},
        {"OnDocWindowActivate", site_->OnDocWindowActivate(TRUE), E_NOTIMPL},
        {"OnFrameWindowActivate", site_->OnFrameWindowActivate(TRUE), E_NOTIMPL},
        {"ResizeBorder", site_->ResizeBorder(&border, nullptr, TRUE), E_NOTIMPL},
        {"TranslateAccelerator", site_->TranslateAccelerator(&message, nullptr, 0), E_NOTIMPL},
        {"GetDropTarget", site_->GetDropTarget(nullptr, &dropTarget), E_NOTIMPL},
        {"GetExternal", site_->GetExternal(&external), E_NOTIMPL},
        {"FilterDataObject", site_->FilterDataObject(nullptr, &data), S_FALSE},
        {"ShowMessage", site_->ShowMessage(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr), E_NOTIMPL},
        {"ShowHelp", site_->ShowHelp(nullptr, nullptr, 0, 0, POINT{}, nullptr), E_NOTIMPL},
        {"QueryStatus", site_->QueryStatus(nullptr, 0, nullptr, nullptr), E_NOTIMPL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.method;
    }
    // These checks come after the table, when each method that returns an object has had its
    // chance to reset the pointer.
    EXPECT_EQ(moniker, nullptr);
    EXPECT_EQ(container, nullptr);
    EXPECT_EQ(dropTarget, nullptr);
    EXPECT_EQ(external, nullptr);
    EXPECT_EQ(data, nullptr);
}

// Exec must answer S_OK whatever the group or command. For a script error this counts as handled
// by the host, so the control shows no error box of its own.
TEST_F(SiteTest, HandlesEveryCommandThePageSends) {
    // Script errors, the shell's commands, commands of no known group.
    // The document host's command group, which MinGW-w64 declares but does not define.
    const GUID docHostCommands = {0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};
    // An invented group, paired below with the highest command number, stands for anything the
    // site cannot know.
    const GUID someGroup = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    const struct {
        const GUID* group;
        DWORD command;
    } commands[] = {{&docHostCommands, OLECMDID_SHOWSCRIPTERROR},
                    {&docHostCommands, OLECMDID_SHOWMESSAGE},
                    {nullptr, OLECMDID_PRINT},
                    {&someGroup, 0xFFFFFFFF}};
    for (const auto& command : commands) {
        // Both variants are set up afresh for each command, so a value left by one row cannot
        // affect the next.
        VARIANT in;
        ::VariantInit(&in);
        VARIANT out;
        ::VariantInit(&out);
        EXPECT_EQ(site_->Exec(command.group, command.command, OLECMDEXECOPT_DODEFAULT, &in, &out), S_OK);
        // The output stays empty, so nothing was allocated in it and no VariantClear is needed.
        EXPECT_EQ(out.vt, VT_EMPTY);
    }
}

TEST_F(SiteTest, AsksForNoBorderAndNoScrollBars) {
    DOCHOSTUIINFO info{};
    // A flag the site does not want is set beforehand, so the checks show that the flags are
    // replaced and not added to.
    info.dwFlags = DOCHOSTUIFLAG_DIALOG;
    ASSERT_EQ(site_->GetHostInfo(&info), S_OK);
    EXPECT_EQ(info.cbSize, sizeof(DOCHOSTUIINFO));
    // The literal pins the value the control receives: 4 for no border plus 8 for no scroll bars
    // is 12, or 0x0C. The next check ties it to the names.
    EXPECT_EQ(info.dwFlags, 0x0CU);
    EXPECT_EQ(info.dwFlags, static_cast<DWORD>(DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO));
    EXPECT_EQ(info.dwDoubleClick, static_cast<DWORD>(DOCHOSTUIDBLCLK_DEFAULT));
    EXPECT_EQ(site_->GetHostInfo(nullptr), E_INVALIDARG);
}

// The site allocates the string and the caller owns it afterwards, so each call needs memory of
// its own and not a pointer to a constant.
TEST_F(SiteTest, PointsTheControlToTheProgramsOptionKey) {
    LPOLESTR key = nullptr;
    ASSERT_EQ(site_->GetOptionKeyPath(&key, 0), S_OK);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::wstring(key), L"Software\\Kestrune\\MV");
    // The caller frees it with the task allocator.
    ::CoTaskMemFree(key);
    EXPECT_EQ(site_->GetOptionKeyPath(nullptr, 0), E_INVALIDARG);
}

TEST_F(SiteTest, RecordsTheLastAddressAndLeavesItUnchanged) {
    // Before the first navigation the record is empty, not null or stale.
    EXPECT_EQ(site_->LastUrl(), L"");
    const std::vector<std::wstring> addresses = {L"about:blank", L"https://stat.example.com/download/gift/?uuId=u1",
                                                 L"http://例子.cn/礼物?x=1"};
    for (const std::wstring& address : addresses) {
        // TranslateUrl takes a writable string, so it gets a copy, and the original stays intact
        // for the comparison with LastUrl.
        std::wstring copy = address;
        LPWSTR out = copy.data(); // not null, so the reset is seen
        // S_FALSE together with a null result means there is no replacement, so the control goes
        // on with its own address.
        EXPECT_EQ(site_->TranslateUrl(0, copy.data(), &out), S_FALSE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(site_->LastUrl(), address);
    }
    // A null address is recorded as empty, so the address from the last loop round does not
    // linger. The null out pointer has to be tolerated too.
    EXPECT_EQ(site_->TranslateUrl(0, nullptr, nullptr), S_FALSE);
    EXPECT_EQ(site_->LastUrl(), L"");
}

TEST_F(SiteTest, GivesTheControlAFrameThatSharesItsLifetime) {
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(site_);
    RECT position{1, 1, 1, 1};
    RECT clip{1, 1, 1, 1};
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof(info);
    ASSERT_EQ(site_->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(document, nullptr);
    EXPECT_EQ(info.cAccelEntries, 0U);
    // No host window yet: an empty place, and no window to give.
    EXPECT_TRUE(::IsRectEmpty(&position));
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(site_->GetWindow(&window), E_FAIL);
    EXPECT_EQ(frame->GetWindow(&window), E_FAIL);
    IOleInPlaceUIWindow* uiWindow = nullptr;
    ASSERT_EQ(frame->QueryInterface(__uuidof(IOleInPlaceUIWindow), reinterpret_cast<void**>(&uiWindow)), S_OK);
    // The frame's references are the site's: one held by the test, the frame and the UI window.
    EXPECT_EQ(site_->AddRef(), 4U);
    site_->Release();
    uiWindow->Release();
    EXPECT_EQ(frame->Release(), 1U);
    EXPECT_EQ(site_->AddRef(), 2U);
    site_->Release();
}

// An object that stands for the control or a frame inside its page in the events: only its identity counts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Stand final : public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};
#pragma GCC diagnostic pop

// The browser with the control played by the test: its host window is real, the events come in as the control
// sends them, and what would go to the control or the desktop opener is recorded.
class RecordingBrowser : public SimpleBrowser {
public:
    using SimpleBrowser::CreateHost;
    using SimpleBrowser::HandToDesktop;
    using SimpleBrowser::OnEvent;
    std::vector<std::string> opened;
    std::vector<std::wstring> navigated;
    std::vector<std::wstring> written;
    int stops = 0;
    Stand control;
    Stand frame;

protected:
    bool OpenWithDesktop(const std::string& address) override {
        opened.push_back(address);
        return true;
    }
    bool IsTopLevel(IDispatch* object) const override { return object == &control; }
    void NavigateControl(const std::wstring& url) override { navigated.push_back(url); }
    void StopControl() override { ++stops; }
    void WriteDocument(const std::wstring& html) override { written.push_back(html); }
};

// One event's arguments, first to last, as the control passes them: objects and numbers by value, strings and
// numbers of the navigation events inside by-reference variants, the cancel flag by reference.
class Event {
public:
    Event& Object(IDispatch* object) {
        VARIANT& v = Add();
        v.vt = VT_DISPATCH;
        v.pdispVal = object;
        return *this;
    }
    Event& Slot() {
        VARIANT& v = Add();
        v.vt = VT_BYREF | VT_DISPATCH;
        v.ppdispVal = &newWindow_;
        return *this;
    }
    Event& Text(const std::wstring& text) {
        VARIANT& v = Add();
        v.vt = VT_BSTR;
        v.bstrVal = Keep(text);
        return *this;
    }
    Event& TextRef(const std::wstring& text) {
        VARIANT& inner = Inner();
        inner.vt = VT_BSTR;
        inner.bstrVal = Keep(text);
        return Ref(inner);
    }
    Event& Number(LONG value) {
        VARIANT& v = Add();
        v.vt = VT_I4;
        v.lVal = value;
        return *this;
    }
    Event& NumberRef(LONG value) {
        VARIANT& inner = Inner();
        inner.vt = VT_I4;
        inner.lVal = value;
        return Ref(inner);
    }
    Event& Empty() { return Ref(Inner()); }
    Event& Cancel() {
        VARIANT& v = Add();
        v.vt = VT_BYREF | VT_BOOL;
        v.pboolVal = &cancel_;
        return *this;
    }

    // Delivers the event; true when the browser set the cancel flag.
    bool Fire(RecordingBrowser& browser, DISPID id) {
        std::vector<VARIANT> reversed(args_.rbegin(), args_.rend());
        DISPPARAMS params{};
        params.rgvarg = reversed.data();
        params.cArgs = static_cast<UINT>(reversed.size());
        browser.OnEvent(id, params);
        return cancel_ == VARIANT_TRUE;
    }

    ~Event() {
        for (BSTR text : texts_) {
            ::SysFreeString(text);
        }
    }

private:
    VARIANT& Add() {
        args_.emplace_back();
        ::VariantInit(&args_.back());
        return args_.back();
    }
    VARIANT& Inner() {
        inner_.push_back(std::make_unique<VARIANT>());
        ::VariantInit(inner_.back().get());
        return *inner_.back();
    }
    Event& Ref(VARIANT& inner) {
        VARIANT& v = Add();
        v.vt = VT_BYREF | VT_VARIANT;
        v.pvarVal = &inner;
        return *this;
    }
    BSTR Keep(const std::wstring& text) {
        texts_.push_back(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
        return texts_.back();
    }

    std::vector<VARIANT> args_;
    std::vector<std::unique_ptr<VARIANT>> inner_;
    std::vector<BSTR> texts_;
    IDispatch* newWindow_ = nullptr;
    VARIANT_BOOL cancel_ = VARIANT_FALSE;
};

bool BeforeNavigate(RecordingBrowser& browser, IDispatch* object, const std::wstring& url) {
    return Event().Object(object).TextRef(url).NumberRef(0).TextRef(L"").Empty().TextRef(L"").Cancel().Fire(
        browser, DISPID_BEFORENAVIGATE2);
}

bool NavigateError(RecordingBrowser& browser, IDispatch* object, const std::wstring& url, LONG status) {
    return Event().Object(object).TextRef(url).TextRef(L"").NumberRef(status).Cancel().Fire(browser,
                                                                                            DISPID_NAVIGATEERROR);
}

void DocumentComplete(RecordingBrowser& browser, IDispatch* object, const std::wstring& url) {
    Event().Object(object).TextRef(url).Fire(browser, DISPID_DOCUMENTCOMPLETE);
}

bool NewWindow3(RecordingBrowser& browser, const std::wstring& url) {
    return Event()
        .Slot()
        .Cancel()
        .Number(0)
        .Text(L"https://stat.example.com/download/gift/")
        .Text(url)
        .Fire(browser, DISPID_NEWWINDOW3);
}

// Runs the window thread's messages until `done` or a ceiling far above any wait it stands for.
template <typename Done> bool PumpUntil(Done done) {
    const ULONGLONG ceiling = ::GetTickCount64() + 30000;
    while (!done()) {
        if (::GetTickCount64() > ceiling) {
            return false;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return true;
}

// Runs what is already queued for the window thread (a posted message included).
void PumpPending() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// A dialog with two buttons, the parent of the page's host window, recording the page's notifications.
class PageDialog {
public:
    static constexpr int kFirst = 1001;
    static constexpr int kLast = 1002;

    PageDialog() {
        // An empty template: the buttons and the page come as the main dialog's do, after it.
        struct alignas(DWORD) {
            DLGTEMPLATE header;
            WORD menu;
            WORD windowClass;
            WORD title;
        } dialog{};
        dialog.header.style = WS_POPUP | WS_VISIBLE;
        dialog.header.cx = 400;
        dialog.header.cy = 300;
        hwnd_ = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), &dialog.header, nullptr, &Procedure,
                                             reinterpret_cast<LPARAM>(this));
        for (const int id : {kFirst, kLast}) {
            ::CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 40, 20, hwnd_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
        }
    }
    ~PageDialog() { ::DestroyWindow(hwnd_); }
    PageDialog(const PageDialog&) = delete;
    PageDialog& operator=(const PageDialog&) = delete;

    HWND Handle() const { return hwnd_; }
    HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }
    std::vector<UINT> notifications;

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            ::SetWindowLongPtrW(window, DWLP_USER, lParam);
            return TRUE;
        }
        auto* self = reinterpret_cast<PageDialog*>(::GetWindowLongPtrW(window, DWLP_USER)); // NOLINT
        if (message == WM_NOTIFY && self != nullptr) {
            self->notifications.push_back(reinterpret_cast<const NMHDR*>(lParam)->code); // NOLINT
        }
        return FALSE;
    }

    HWND hwnd_ = nullptr;
};

const std::wstring kGiftPage = L"http://127.0.0.1:48000/download/gift/?uuId=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// A browser whose host window sits in `dialog` and which the controller has sent to the gift page.
void OpenGiftPage(RecordingBrowser& browser, PageDialog& dialog) {
    ASSERT_TRUE(browser.CreateHost(RECT{0, 40, 300, 240}, dialog.Handle()));
    browser.Navigate(kGiftPage);
    ASSERT_EQ(browser.navigated, std::vector<std::wstring>{kGiftPage});
    EXPECT_FALSE(BeforeNavigate(browser, &browser.control, kGiftPage));
}

TEST(PageEvents, CancelsTopLevelNavigationOffTheGiftPagesHost) {
    PageDialog dialog;
    RecordingBrowser browser;
    // Before the controller's first address only the control's own blank document may come.
    ASSERT_TRUE(browser.CreateHost(RECT{0, 40, 300, 240}, dialog.Handle()));
    EXPECT_FALSE(BeforeNavigate(browser, &browser.control, L"about:blank"));
    EXPECT_TRUE(BeforeNavigate(browser, &browser.control, L"https://stat.example.com/"));
    browser.Navigate(kGiftPage);
    const struct {
        std::wstring url;
        bool cancelled;
    } cases[] = {
        {kGiftPage, false},
        {L"http://127.0.0.1/other/page.html", false},
        {L"https://127.0.0.1:8443/x", false},
        {L"file:///C:/windows/system32/calc.exe", true},
        {L"file://127.0.0.1/share/setup.exe", true},
        {L"\\\\fileserver\\share\\setup.exe", true},
        {L"\\\\127.0.0.1\\share", true},
        {L"javascript:location='file:///C:/'", true},
        {L"res://ieframe.dll/dnserror.htm", true},
        {L"about:blank", true},
        {L"ms-settings:", true},
        {L"http://127.0.0.2/", true},
        {L"https://stat.example.com/download/gift/", true},
        {L"http://127.0.0.1@evil.example/", true},
    };
    const std::size_t before = dialog.notifications.size();
    int allowed = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(BeforeNavigate(browser, &browser.control, c.url), c.cancelled)
            << std::string(c.url.begin(), c.url.end());
        allowed += c.cancelled ? 0 : 1;
    }
    // Only what goes ahead is reported to the parent.
    EXPECT_EQ(dialog.notifications.size() - before, static_cast<std::size_t>(allowed));
    // Frames inside the page are the engine's business (its zones), not the top-level rule's.
    EXPECT_FALSE(BeforeNavigate(browser, &browser.frame, L"https://ads.example.net/frame.html"));
}

TEST(PageEvents, NewWindowTakesTheAddressFromTheRequest) {
    PageDialog dialog;
    RecordingBrowser browser;
    OpenGiftPage(browser, dialog);
    const struct {
        std::wstring requested;
        bool handed;
    } cases[] = {
        {L"https://stat.example.com/download/gift/?uuId=u1#top", true},
        {L"http://例子.cn/礼物", true},
        {L"file:///C:/windows/system32/calc.exe", false},
        {L"\\\\server\\share\\setup.exe", false},
        {L"javascript:alert(1)", false},
        {L"https://user:secret@example.com/", false},
        {L"https://example.com/" + std::wstring(3000, L'a'), false},
        {L"http://example.com/\"--new-tab", false},
    };
    for (const auto& c : cases) {
        // The control's own window never opens, whatever the address.
        EXPECT_TRUE(NewWindow3(browser, c.requested)) << std::string(c.requested.begin(), c.requested.end());
    }
    // Characters outside ASCII reach the opener as UTF-8 escapes, whatever the system's code page.
    EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://stat.example.com/download/gift/?uuId=u1#top",
                                                        "http://%E4%BE%8B%E5%AD%90.cn/%E7%A4%BC%E7%89%A9"}));
    // NewWindow2 carries no address: it is left to NewWindow3 and opens nothing.
    IDispatch* slot = nullptr;
    VARIANT args[2];
    args[1].vt = VT_BYREF | VT_DISPATCH;
    args[1].ppdispVal = &slot;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    args[0].vt = VT_BYREF | VT_BOOL;
    args[0].pboolVal = &cancel;
    DISPPARAMS params{args, nullptr, 2, 0};
    browser.OnEvent(DISPID_NEWWINDOW2, params);
    EXPECT_EQ(browser.opened.size(), 2U);
    EXPECT_EQ(cancel, VARIANT_FALSE);
    EXPECT_EQ(browser.navigated.size(), 1U);
}

TEST(PageEvents, NavigateErrorShowsTheFallbackWithoutAnyAddress) {
    const struct {
        LONG status;
        bool fallback;
    } cases[] = {
        {static_cast<LONG>(0x800C0004U), true}, // cannot connect
        {static_cast<LONG>(0x800C0005U), true}, // resource not found
        {static_cast<LONG>(0x800C000BU), true}, // connection timed out
        {404, true},
        {500, true},
        {static_cast<LONG>(0x80004004U), false}, // stopped for the next navigation
    };
    for (const auto& c : cases) {
        PageDialog dialog;
        RecordingBrowser browser;
        OpenGiftPage(browser, dialog);
        // A frame's error never replaces the page, but its error page is cancelled too.
        EXPECT_TRUE(NavigateError(browser, &browser.frame, L"http://127.0.0.1:48000/frame", c.status));
        // The control's error page, which would show the address, never comes.
        EXPECT_TRUE(NavigateError(browser, &browser.control, kGiftPage, c.status)) << c.status;
        if (!c.fallback) {
            PumpPending();
            EXPECT_EQ(browser.navigated.size(), 1U) << c.status;
            EXPECT_FALSE(browser.ShowingFallback());
            continue;
        }
        // From the message loop, the fallback's blank document; the failed page's late news writes nothing.
        ASSERT_TRUE(PumpUntil([&] { return browser.navigated.size() == 2; })) << c.status;
        EXPECT_EQ(browser.navigated.back(), L"about:blank");
        EXPECT_FALSE(BeforeNavigate(browser, &browser.control, L"about:blank"));
        DocumentComplete(browser, &browser.control, kGiftPage);
        EXPECT_TRUE(browser.written.empty());
        DocumentComplete(browser, &browser.control, L"about:blank");
        ASSERT_EQ(browser.written.size(), 1U);
        const std::wstring& page = browser.written[0];
        EXPECT_NE(page.find(L"礼包页面暂时无法显示"), std::wstring::npos);
        for (const wchar_t* absent : {L"uuId", L"0f1e2d3c", L"127.0.0.1", L"48000", L"http:"}) {
            EXPECT_EQ(page.find(absent), std::wstring::npos) << c.status;
        }
        EXPECT_TRUE(browser.ShowingFallback());
        EXPECT_EQ(std::count(dialog.notifications.begin(), dialog.notifications.end(), kBrowserFallbackShown), 1);
        // A second error (the engine's late report) changes nothing.
        EXPECT_TRUE(NavigateError(browser, &browser.control, kGiftPage, c.status));
        PumpPending();
        EXPECT_EQ(browser.navigated.size(), 2U);
        // The next navigation tries the real page again.
        browser.Navigate(kGiftPage);
        EXPECT_FALSE(browser.ShowingFallback());
        EXPECT_FALSE(BeforeNavigate(browser, &browser.control, kGiftPage));
        DocumentComplete(browser, &browser.control, kGiftPage);
        EXPECT_EQ(browser.written.size(), 1U);
    }
}

TEST(PageEvents, NoAnswerWithinTheTimeLimitShowsTheFallback) {
    PageDialog dialog;
    RecordingBrowser browser;
    // Shortened: what counts is that the limit, not an event, brings the fallback.
    browser.SetLoadTimeLimit(50);
    OpenGiftPage(browser, dialog);
    ASSERT_TRUE(PumpUntil([&] { return browser.navigated.size() == 2; }));
    EXPECT_EQ(browser.stops, 1);
    EXPECT_EQ(browser.navigated.back(), L"about:blank");
    DocumentComplete(browser, &browser.control, L"about:blank");
    ASSERT_EQ(browser.written.size(), 1U);
    EXPECT_EQ(browser.written[0].find(L"uuId"), std::wstring::npos);
    EXPECT_TRUE(browser.ShowingFallback());

    // A page that came in time keeps its place: a later error of the page (a link it followed) still replaces it,
    // but the time limit has stopped.
    RecordingBrowser loaded;
    loaded.SetLoadTimeLimit(50);
    OpenGiftPage(loaded, dialog);
    DocumentComplete(loaded, &loaded.control, kGiftPage);
    const ULONGLONG until = ::GetTickCount64() + 500;
    PumpUntil([&] { return ::GetTickCount64() > until; });
    EXPECT_EQ(loaded.stops, 0);
    EXPECT_EQ(loaded.navigated.size(), 1U);
    EXPECT_FALSE(loaded.ShowingFallback());
}

TEST(PageEvents, TabGoesFromTheLastControlIntoThePageAndOnToTheFirst) {
    PageDialog dialog;
    RecordingBrowser browser;
    ASSERT_TRUE(browser.CreateHost(RECT{0, 40, 300, 240}, dialog.Handle()));
    EXPECT_NE(::GetWindowLongPtrW(browser.Handle(), GWL_STYLE) & WS_TABSTOP, 0);
    const auto tab = [](HWND window) {
        MSG message{};
        message.hwnd = window;
        message.message = WM_KEYDOWN;
        message.wParam = VK_TAB;
        message.lParam = 0x000F0001;
        return message;
    };
    ::SetFocus(dialog.Item(PageDialog::kLast));
    ASSERT_EQ(::GetFocus(), dialog.Item(PageDialog::kLast));
    // The dialog's own Tab reaches the page's host window after the last control.
    MSG toPage = tab(dialog.Item(PageDialog::kLast));
    EXPECT_FALSE(browser.PreTranslateMessage(toPage));
    EXPECT_TRUE(::IsDialogMessageW(dialog.Handle(), &toPage));
    EXPECT_EQ(::GetFocus(), browser.Handle());
    // Nothing in the page takes it: the next Tab leaves the page for the first control, Shift+Tab for the last.
    EXPECT_TRUE(browser.PreTranslateMessage(tab(browser.Handle())));
    EXPECT_EQ(::GetFocus(), dialog.Item(PageDialog::kFirst));
    ::SetFocus(browser.Handle());
    BYTE keys[256]{};
    ASSERT_TRUE(::GetKeyboardState(keys));
    keys[VK_SHIFT] = 0x80;
    ::SetKeyboardState(keys);
    EXPECT_TRUE(browser.PreTranslateMessage(tab(browser.Handle())));
    keys[VK_SHIFT] = 0;
    ::SetKeyboardState(keys);
    EXPECT_EQ(::GetFocus(), dialog.Item(PageDialog::kLast));
}

TEST(PageDocumentMode, AsksForTheNewestModeForThisProgramUnderTheUsersHive) {
    ASSERT_TRUE(UseNewestDocumentMode());
    DWORD mode = 0;
    DWORD size = sizeof(mode);
    DWORD type = 0;
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kBrowserEmulationKeyPath, L"morvel_web_page_win_test.exe",
                             RRF_RT_REG_DWORD, &type, &mode, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(mode, 11001U);
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kBrowserEmulationKeyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        ::RegDeleteValueW(key, L"morvel_web_page_win_test.exe");
        ::RegCloseKey(key);
    }
}

TEST(PageKeys, RoutesEnterTabUpDownAndCtrlCIntoThePage) {
    const struct {
        UINT message;
        WPARAM key;
        // The state of Ctrl is an argument and not read from the keyboard, so the rows give the
        // same result on any machine.
        bool control;
        bool routed;
        // Used for routed keys only, and left 0 in the other rows.
        UINT routedAs;
    } cases[] = {
        {WM_KEYDOWN, VK_RETURN, false, true, WM_KEYUP},
        {WM_KEYDOWN, VK_TAB, false, true, WM_KEYDOWN},
        {WM_KEYDOWN, VK_TAB, true, true, WM_KEYDOWN},
        {WM_KEYDOWN, VK_UP, false, true, WM_KEYDOWN},
        {WM_KEYDOWN, VK_DOWN, false, true, WM_KEYDOWN},
        {WM_KEYDOWN, 'C', true, true, WM_KEYDOWN},
        {WM_KEYDOWN, 'C', false, false, 0},
        {WM_KEYDOWN, 'V', true, false, 0},
        {WM_KEYDOWN, VK_ESCAPE, false, false, 0},
        {WM_KEYDOWN, VK_LEFT, false, false, 0},
        {WM_KEYDOWN, VK_SPACE, false, false, 0},
        {WM_KEYUP, VK_RETURN, false, false, 0},
        {WM_CHAR, VK_RETURN, false, false, 0},
        {WM_SYSKEYDOWN, VK_TAB, false, false, 0},
        {WM_LBUTTONDOWN, VK_RETURN, false, false, 0},
    };
    for (const auto& c : cases) {
        MSG message{};
        message.message = c.message;
        message.wParam = c.key;
        // The same value in each row; it only has to come through PageKeyMessage unchanged.
        message.lParam = 0x001C0001;
        EXPECT_EQ(IsPageKey(message, c.control), c.routed) << c.message << " " << c.key << " " << c.control;
        if (c.routed) {
            // Called just for accepted keys. Enter goes in as WM_KEYDOWN and comes out as
            // WM_KEYUP, while the other keys keep their message.
            const MSG routed = PageKeyMessage(message);
            EXPECT_EQ(routed.message, c.routedAs) << c.key;
            EXPECT_EQ(routed.wParam, c.key);
            EXPECT_EQ(routed.lParam, message.lParam);
        }
    }
}

// Goes through the public calls in the order a window would make them, after the creation has
// failed for want of a control.
TEST(SimpleBrowser, WithoutAControlDoesNothingAndTakesNoKeys) {
    SimpleBrowser browser;
    EXPECT_FALSE(browser.CreateFromControl(nullptr, SimpleBrowser::kWebPageControlId));
    EXPECT_FALSE(browser.HasBrowser());
    EXPECT_EQ(browser.Handle(), nullptr);
    // Navigating without a control must neither crash nor leave an address in LastUrl.
    browser.Navigate(std::string("https://example.com/"));
    EXPECT_EQ(browser.LastUrl(), L"");
    MSG enter{};
    enter.message = WM_KEYDOWN;
    enter.wParam = VK_RETURN;
    // A real window handle, with a key that would otherwise be routed, leaves the missing browser
    // as the reason for the refusal.
    enter.hwnd = ::GetDesktopWindow();
    EXPECT_FALSE(browser.PreTranslateMessage(enter));
    // Destroy has to cope with a browser that was never created.
    browser.Destroy();
}

} // namespace
} // namespace morvel::winui
