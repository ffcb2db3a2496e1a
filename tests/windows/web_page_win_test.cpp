// The embedded web page's parts that need no HTML engine (the test command runs Wine without one): the client
// site's interface table, reference count and answers, what a new-window request hands to the desktop opener,
// and which keys go into the page. The control itself is checked by hand on a virtual display.
#include "ui/win32/widgets/simple_browser.h"
#include "ui/win32/widgets/web_ctrl_interface.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <docobj.h>
#include <mshtmhst.h>
#include <ocidl.h>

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
    static constexpr HRESULT kSaved = 0x00000007;
    static constexpr HRESULT kShown = 0x00000008;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        *object = nullptr;
        if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IOleClientSite))) {
            *object = static_cast<IOleClientSite*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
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

    int refs = 1;
};
#pragma GCC diagnostic pop

// A site object with one reference held by the test, released at the end.
class SiteTest : public ::testing::Test {
protected:
    SiteTest() : site_(new CWebCtrlInterFace()) { site_->AddRef(); }
    ~SiteTest() override {
        if (site_ != nullptr) {
            site_->Release();
        }
    }

    CWebCtrlInterFace* site_;
};

TEST_F(SiteTest, AnswersItsInterfacesWithOneIdentityAndRefusesOthers) {
    IUnknown* identity = nullptr;
    ASSERT_EQ(site_->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(static_cast<IOleClientSite*>(site_)));
    const std::vector<IID> answered = {__uuidof(IOleClientSite),  __uuidof(IDocHostUIHandler),
                                       __uuidof(IDocHostShowUI),  __uuidof(IOleCommandTarget),
                                       __uuidof(IOleInPlaceSite), __uuidof(IOleWindow)};
    for (const IID& iid : answered) {
        IUnknown* object = nullptr;
        ASSERT_EQ(site_->QueryInterface(iid, reinterpret_cast<void**>(&object)), S_OK);
        ASSERT_NE(object, nullptr);
        // Every table leads back to the same object.
        IUnknown* back = nullptr;
        ASSERT_EQ(object->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&back)), S_OK);
        EXPECT_EQ(back, identity);
        back->Release();
        object->Release();
    }
    const std::vector<IID> refused = {
        __uuidof(IDispatch),       __uuidof(IServiceProvider),   __uuidof(IOleContainer),    __uuidof(IOleInPlaceFrame),
        __uuidof(IOleControlSite), __uuidof(IDocHostUIHandler2), __uuidof(IOleInPlaceSiteEx)};
    for (const IID& iid : refused) {
        void* object = reinterpret_cast<void*>(&identity); // not null, so the reset is seen
        EXPECT_EQ(site_->QueryInterface(iid, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(site_->QueryInterface(__uuidof(IOleClientSite), nullptr), E_INVALIDARG);
    identity->Release();
}

TEST(WebCtrlInterFace, CountsReferencesAndDeletesItselfAtZero) {
    RecordingSite framework;
    auto* site = new CWebCtrlInterFace();
    EXPECT_EQ(site->AddRef(), 1U);
    site->SetDefaultClientSite(&framework);
    EXPECT_EQ(framework.refs, 2);
    IOleCommandTarget* target = nullptr;
    ASSERT_EQ(site->QueryInterface(__uuidof(IOleCommandTarget), reinterpret_cast<void**>(&target)), S_OK);
    EXPECT_EQ(target->AddRef(), 3U);
    EXPECT_EQ(target->Release(), 2U);
    EXPECT_EQ(target->Release(), 1U);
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
    site_->SetDefaultClientSite(nullptr);
    EXPECT_EQ(framework.refs, 1);
    EXPECT_EQ(site_->SaveObject(), E_FAIL);
    EXPECT_EQ(site_->ShowObject(), S_OK);
}

TEST_F(SiteTest, WithoutADefaultSiteGivesTheAnswersOfAHostThatOffersNothing) {
    IMoniker* moniker = reinterpret_cast<IMoniker*>(site_);
    IOleContainer* container = reinterpret_cast<IOleContainer*>(site_);
    IDropTarget* dropTarget = reinterpret_cast<IDropTarget*>(site_);
    IDispatch* external = reinterpret_cast<IDispatch*>(site_);
    IDataObject* data = reinterpret_cast<IDataObject*>(site_);
    RECT border{};
    MSG message{};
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
    EXPECT_EQ(moniker, nullptr);
    EXPECT_EQ(container, nullptr);
    EXPECT_EQ(dropTarget, nullptr);
    EXPECT_EQ(external, nullptr);
    EXPECT_EQ(data, nullptr);
}

TEST_F(SiteTest, HandlesEveryCommandThePageSends) {
    // Script errors, the shell's commands, commands of no known group.
    // The document host's command group, which MinGW-w64 declares but does not define.
    const GUID docHostCommands = {0xf38bc242, 0xb950, 0x11d1, {0x89, 0x18, 0x00, 0xc0, 0x4f, 0xc2, 0xc8, 0x36}};
    const GUID someGroup = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    const struct {
        const GUID* group;
        DWORD command;
    } commands[] = {{&docHostCommands, OLECMDID_SHOWSCRIPTERROR},
                    {&docHostCommands, OLECMDID_SHOWMESSAGE},
                    {nullptr, OLECMDID_PRINT},
                    {&someGroup, 0xFFFFFFFF}};
    for (const auto& command : commands) {
        VARIANT in;
        ::VariantInit(&in);
        VARIANT out;
        ::VariantInit(&out);
        EXPECT_EQ(site_->Exec(command.group, command.command, OLECMDEXECOPT_DODEFAULT, &in, &out), S_OK);
        EXPECT_EQ(out.vt, VT_EMPTY);
    }
}

TEST_F(SiteTest, AsksForNoBorderAndNoScrollBars) {
    DOCHOSTUIINFO info{};
    info.dwFlags = DOCHOSTUIFLAG_DIALOG;
    ASSERT_EQ(site_->GetHostInfo(&info), S_OK);
    EXPECT_EQ(info.cbSize, sizeof(DOCHOSTUIINFO));
    EXPECT_EQ(info.dwFlags, 0x0CU);
    EXPECT_EQ(info.dwFlags, static_cast<DWORD>(DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO));
    EXPECT_EQ(info.dwDoubleClick, static_cast<DWORD>(DOCHOSTUIDBLCLK_DEFAULT));
    EXPECT_EQ(site_->GetHostInfo(nullptr), E_INVALIDARG);
}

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
    EXPECT_EQ(site_->LastUrl(), L"");
    const std::vector<std::wstring> addresses = {L"about:blank", L"https://stat.example.com/download/gift/?uuId=u1",
                                                 L"http://例子.cn/礼物?x=1"};
    for (const std::wstring& address : addresses) {
        std::wstring copy = address;
        LPWSTR out = copy.data(); // not null, so the reset is seen
        EXPECT_EQ(site_->TranslateUrl(0, copy.data(), &out), S_FALSE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(site_->LastUrl(), address);
    }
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

// The browser with the desktop opener replaced by a record of what reaches it.
class RecordingBrowser : public SimpleBrowser {
public:
    using SimpleBrowser::HandToDesktop;
    using SimpleBrowser::OnNewWindow2;
    std::vector<std::string> opened;

protected:
    bool OpenWithDesktop(const std::string& address) override {
        opened.push_back(address);
        return true;
    }
};

TEST(NewWindow, HandsTheDesktopWhatThePagePolicyAllowsAsTheQtWindowDoes) {
    RecordingBrowser browser;
    const struct {
        std::wstring lastUrl;
        bool handed;
    } cases[] = {
        {L"https://stat.example.com/download/gift/?uuId=u1#top", true},
        {L"http://例子.cn/礼物", true},
        {L"file:///C:/windows/system32/calc.exe", false},
        {L"\\\\server\\share\\setup.exe", false},
        {L"javascript:alert(1)", false},
        // Refused in the Qt window as well: user information, an overlong address, a split argument.
        {L"https://user:secret@example.com/", false},
        {L"https://example.com/" + std::wstring(3000, L'a'), false},
        {L"http://example.com/\"--new-tab", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browser.HandToDesktop(c.lastUrl), c.handed) << std::string(c.lastUrl.begin(), c.lastUrl.end());
    }
    // Characters outside ASCII reach the opener as UTF-8 escapes, whatever the system's code page.
    EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://stat.example.com/download/gift/?uuId=u1#top",
                                                        "http://%E4%BE%8B%E5%AD%90.cn/%E7%A4%BC%E7%89%A9"}));

    // The control's own window is always cancelled; without a page there is no address to hand on.
    VARIANT_BOOL cancel = VARIANT_FALSE;
    browser.OnNewWindow2(nullptr, &cancel);
    EXPECT_EQ(cancel, VARIANT_TRUE);
    EXPECT_EQ(browser.opened.size(), 2U);
}

TEST(PageKeys, RoutesEnterTabUpDownAndCtrlCIntoThePage) {
    const struct {
        UINT message;
        WPARAM key;
        bool control;
        bool routed;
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
        message.lParam = 0x001C0001;
        EXPECT_EQ(IsPageKey(message, c.control), c.routed) << c.message << " " << c.key << " " << c.control;
        if (c.routed) {
            const MSG routed = PageKeyMessage(message);
            EXPECT_EQ(routed.message, c.routedAs) << c.key;
            EXPECT_EQ(routed.wParam, c.key);
            EXPECT_EQ(routed.lParam, message.lParam);
        }
    }
}

TEST(SimpleBrowser, WithoutAControlDoesNothingAndTakesNoKeys) {
    SimpleBrowser browser;
    EXPECT_FALSE(browser.CreateFromControl(nullptr, SimpleBrowser::kWebPageControlId));
    EXPECT_FALSE(browser.HasBrowser());
    EXPECT_EQ(browser.Handle(), nullptr);
    browser.Navigate(std::string("https://example.com/"));
    EXPECT_EQ(browser.LastUrl(), L"");
    MSG enter{};
    enter.message = WM_KEYDOWN;
    enter.wParam = VK_RETURN;
    enter.hwnd = ::GetDesktopWindow();
    EXPECT_FALSE(browser.PreTranslateMessage(enter));
    browser.Destroy();
}

} // namespace
} // namespace morvel::winui
