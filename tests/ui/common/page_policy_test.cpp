// Which addresses a page's new-window request may hand to the desktop's browser, and in what form; where the page
// may go at the top level; when the fallback page stands in for it, and what that shows.
#include "ui/common/page_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using morvel::ui::kMaxNewWindowAddress;
using morvel::ui::NavigateErrorEnd;
using morvel::ui::NewWindowAddress;
using morvel::ui::PageFallbackHtml;
using morvel::ui::PageFallbackWatch;
using morvel::ui::PageHost;
using morvel::ui::PageLoadEnd;
using morvel::ui::TopLevelNavigationAllowed;

namespace {

TEST(PagePolicy, HandsOnlyPlainWebAddressesToTheDesktop) {
    const struct {
        std::string requested;
        std::optional<std::string> handed;
    } cases[] = {
        {"http://example.com/a", "http://example.com/a"},
        {"https://stat.example.com/download/gift/?uuId=u1#top", "https://stat.example.com/download/gift/?uuId=u1#top"},
        {"HTTPS://Example.COM:8443/x", "HTTPS://Example.COM:8443/x"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
        {"http://example.com", "http://example.com"},
        {"http://example.com?q=1", "http://example.com?q=1"},
        {"http://[::1]:8080/x", "http://[::1]:8080/x"},
        {"http://example.com/a\\b", "http://example.com/a\\b"},
        // Bytes outside ASCII go as UTF-8 escapes, whatever the system's code page.
        {"http://例子.cn/礼物", "http://%E4%BE%8B%E5%AD%90.cn/%E7%A4%BC%E7%89%A9"},
        // Not the web.
        {"", std::nullopt},
        {"about:blank", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"JavaScript:window.open('http://example.com/')", std::nullopt},
        {"data:text/html,<script>alert(1)</script>", std::nullopt},
        {"file:///C:/windows/system32/calc.exe", std::nullopt},
        {"file:///etc/hostname", std::nullopt},
        {"\\\\server\\share\\setup.exe", std::nullopt},
        {"C:\\windows\\notepad.exe", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
        {"ftp://example.com/", std::nullopt},
        {"smb://fileserver/share", std::nullopt},
        {"ms-settings:", std::nullopt},
        {"morvel-custom:payload", std::nullopt},
        {"res://ieframe.dll/navcancl.htm", std::nullopt},
        {"httpx://example.com/", std::nullopt},
        // Relative, or no host.
        {"/download/gift/", std::nullopt},
        {"example.com/a", std::nullopt},
        {"//example.com/a", std::nullopt},
        {"http:example.com", std::nullopt},
        {"http://", std::nullopt},
        {"http:///path", std::nullopt},
        {"https://?q=1", std::nullopt},
        {"https://#top", std::nullopt},
        {"http://\\\\server\\share", std::nullopt},
        {"http://example.com\\@evil.example/", std::nullopt},
        // User information can make one host look like another.
        {"https://@example.com", std::nullopt},
        {"https://user:secret@example.com/", std::nullopt},
        {"http://example.com@evil.example/", std::nullopt},
        // Odd hosts and ports.
        {"http://example.com:/", std::nullopt},
        {"http://example.com:0/", std::nullopt},
        {"http://example.com:65536/", std::nullopt},
        {"http://example.com:80a/", std::nullopt},
        {"http://[::1/", std::nullopt},
        {"http://[]/", std::nullopt},
        {"http://exa!mple.com/", std::nullopt},
        {"http://.example.com/", std::nullopt},
        // Nothing that could end or split the browser's argument on its command line.
        {" http://example.com/", std::nullopt},
        {"http://example.com/a b", std::nullopt},
        {"http://example.com/\"--new-tab", std::nullopt},
        {"http://example.com/\t", std::nullopt},
        {"http://example.com/\r\nfile:///c:/", std::nullopt},
        {"http://example.com/\x7F", std::nullopt},
        {std::string("http://example.com/\0x", 21), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NewWindowAddress(c.requested), c.handed) << c.requested;
    }
}

TEST(PagePolicy, RefusesOverlongAddresses) {
    const std::string base = "https://example.com/";
    const std::string longest = base + std::string(kMaxNewWindowAddress - base.size(), 'a');
    EXPECT_EQ(NewWindowAddress(longest), longest);
    EXPECT_EQ(NewWindowAddress(longest + "a"), std::nullopt);
    // The limit counts the encoded form: one byte outside ASCII takes three.
    const std::string encoded = base + std::string(kMaxNewWindowAddress - base.size() - 2, 'a');
    EXPECT_EQ(NewWindowAddress(encoded + "\xC3"), std::nullopt);
    EXPECT_EQ(NewWindowAddress(encoded + "b"), encoded + "b");
}

TEST(PagePolicy, LetsThePageGoOnlyToWebAddressesOnTheGiftPagesHost) {
    const std::string page = "https://Stat.Example.com:8443/download/gift/?uuId=u1";
    const struct {
        std::string address;
        bool allowed;
    } cases[] = {
        {page, true},
        {"https://stat.example.com/other/page.html", true},
        {"http://STAT.example.com:8080/x?y#z", true},
        {"https://stat.example.com", true},
        // Other hosts, however alike.
        {"https://example.com/", false},
        {"https://www.stat.example.com/", false},
        {"https://stat.example.com.evil.example/", false},
        {"https://stat.example.co/", false},
        {"https://stat.example.com@evil.example/", false},
        {"https://evil.example/?h=stat.example.com", false},
        {"https://user@stat.example.com/", false},
        // Not the web, on any host.
        {"file:///C:/windows/system32/calc.exe", false},
        {"file://stat.example.com/share/setup.exe", false},
        {"\\\\stat.example.com\\share\\setup.exe", false},
        {"\\\\server\\share", false},
        {"//stat.example.com/share", false},
        {"javascript:location='https://stat.example.com/'", false},
        {"about:blank", false},
        {"res://ieframe.dll/dnserror.htm#https://stat.example.com/", false},
        {"ftp://stat.example.com/", false},
        {"mailto:a@stat.example.com", false},
        {"ms-settings:", false},
        {"data:text/html,<p>x</p>", false},
        {"/download/gift/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TopLevelNavigationAllowed(c.address, page), c.allowed) << c.address;
    }
    // A gift page that is no web address leaves the page nowhere to go.
    EXPECT_FALSE(TopLevelNavigationAllowed("https://stat.example.com/", "file:///C:/gift.html"));
    EXPECT_FALSE(TopLevelNavigationAllowed("https://stat.example.com/", ""));
    EXPECT_EQ(PageHost("http://[::1]:8080/gift"), "[::1]");
    EXPECT_EQ(PageHost("http://127.0.0.1:41234/gift"), "127.0.0.1");
    EXPECT_TRUE(TopLevelNavigationAllowed("http://127.0.0.1/a", "http://127.0.0.1:41234/gift/?uuId=u1"));
    EXPECT_FALSE(TopLevelNavigationAllowed("http://127.0.0.2/a", "http://127.0.0.1:41234/gift/?uuId=u1"));
}

// One step of a fallback watch: what the window reports, and whether the fallback must come now.
enum class Report { Navigate, Finished, Failed, Superseded, TimeLimit, FallbackLoaded };

TEST(PagePolicy, ShowsTheFallbackOnceWhenTheGiftPageCannotBeShown) {
    const struct {
        const char* name;
        std::vector<std::pair<Report, bool>> steps;
        bool showing;
    } cases[] = {
        {"loaded", {{Report::Navigate, false}, {Report::Finished, false}, {Report::TimeLimit, false}}, false},
        {"refused", {{Report::Navigate, false}, {Report::Failed, true}, {Report::FallbackLoaded, false}}, true},
        {"no answer",
         {{Report::Navigate, false},
          {Report::TimeLimit, true},
          {Report::Failed, false},
          {Report::FallbackLoaded, false}},
         true},
        // The fallback's own load and the stopped load's late news change nothing.
        {"once",
         {{Report::Navigate, false},
          {Report::Failed, true},
          {Report::Failed, false},
          {Report::TimeLimit, false},
          {Report::Finished, false},
          {Report::FallbackLoaded, false},
          {Report::Failed, false}},
         true},
        {"superseded", {{Report::Navigate, false}, {Report::Superseded, false}, {Report::TimeLimit, true}}, false},
        // A page the gift page went to that fails is replaced as well, but no time limit runs for it.
        {"later page fails",
         {{Report::Navigate, false},
          {Report::Finished, false},
          {Report::Failed, true},
          {Report::FallbackLoaded, false}},
         true},
        {"later page slow", {{Report::Navigate, false}, {Report::Finished, false}, {Report::TimeLimit, false}}, false},
        // The next navigation tries the real page again.
        {"again",
         {{Report::Navigate, false},
          {Report::Failed, true},
          {Report::FallbackLoaded, false},
          {Report::Navigate, false},
          {Report::Finished, false}},
         false},
        {"before any navigation", {{Report::Failed, false}, {Report::TimeLimit, false}}, false},
    };
    for (const auto& c : cases) {
        PageFallbackWatch watch;
        int index = 0;
        for (const auto& [report, show] : c.steps) {
            bool shown = false;
            switch (report) {
            case Report::Navigate:
                watch.Navigate();
                EXPECT_TRUE(watch.Waiting()) << c.name;
                break;
            case Report::Finished:
                shown = watch.LoadEnded(PageLoadEnd::Finished);
                break;
            case Report::Failed:
                shown = watch.LoadEnded(PageLoadEnd::Failed);
                break;
            case Report::Superseded:
                shown = watch.LoadEnded(PageLoadEnd::Superseded);
                break;
            case Report::TimeLimit:
                shown = watch.TimeLimitReached();
                break;
            case Report::FallbackLoaded:
                watch.FallbackLoaded();
                break;
            }
            EXPECT_EQ(shown, show) << c.name << " step " << index;
            if (shown) {
                EXPECT_TRUE(watch.LoadingFallback()) << c.name;
                EXPECT_FALSE(watch.Waiting()) << c.name;
            }
            ++index;
        }
        EXPECT_EQ(watch.ShowingFallback(), c.showing) << c.name;
    }
}

TEST(PagePolicy, ReadsTheControlsNavigateErrorStatus) {
    const struct {
        std::int32_t status;
        PageLoadEnd end;
    } cases[] = {
        {404, PageLoadEnd::Failed},
        {500, PageLoadEnd::Failed},
        {503, PageLoadEnd::Failed},
        {static_cast<std::int32_t>(0x800C0005U), PageLoadEnd::Failed}, // the resource cannot be found
        {static_cast<std::int32_t>(0x800C0007U), PageLoadEnd::Failed}, // no data
        {static_cast<std::int32_t>(0x800C000BU), PageLoadEnd::Failed}, // connection timed out
        {static_cast<std::int32_t>(0x800C0002U), PageLoadEnd::Failed}, // invalid address
        {static_cast<std::int32_t>(0x80004004U), PageLoadEnd::Superseded},
        {static_cast<std::int32_t>(0x800C0018U), PageLoadEnd::Superseded},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NavigateErrorEnd(c.status), c.end) << c.status;
    }
}

TEST(PagePolicy, FallbackPageShowsNoAddressAndLoadsNothing) {
    const std::string html(PageFallbackHtml());
    EXPECT_NE(html.find("礼包页面暂时无法显示"), std::string::npos);
    EXPECT_NE(html.find("#1d2434"), std::string::npos);
    for (const char* absent : {"uuId", "http:", "https:", "//", "src=", "url(", "@import", "<script", "<link"}) {
        EXPECT_EQ(html.find(absent), std::string::npos) << absent;
    }
}

} // namespace
