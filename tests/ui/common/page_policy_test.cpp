// Which addresses a page's new-window request may hand to the desktop's browser, and in what form.
#include "ui/common/page_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using morvel::ui::kMaxNewWindowAddress;
using morvel::ui::NewWindowAddress;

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

} // namespace
