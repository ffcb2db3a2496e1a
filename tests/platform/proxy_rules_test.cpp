// The proxy rules as tables: proxy addresses, bypass lists of both styles, loopback, the choice for a URL, and the
// three sources' settings.
#include <gtest/gtest.h>

#include <map>

#include "platform/proxy_rules.h"

namespace morvel::platform {
namespace {

struct ServerCase {
    const char* text;
    const char* host; // null: refused
    std::uint16_t port;
    const char* user;
    const char* password;
    const char* why; // part of the reason a refused address gives
};

TEST(ProxyRules, ProxyAddressesReadAsCurlAndTheEngineWriteThem) {
    const ServerCase cases[] = {
        {"http://proxy.example:3128", "proxy.example", 3128, "", "", ""},
        {"proxy.example:3128", "proxy.example", 3128, "", "", ""},
        {"proxy.example", "proxy.example", 80, "", "", ""},
        {"HTTP://Proxy.Example:8080/", "proxy.example", 8080, "", "", ""},
        {"  10.0.0.1:3128\t", "10.0.0.1", 3128, "", "", ""},
        {"http://alice:s%40cret:x@10.0.0.1:3128", "10.0.0.1", 3128, "alice", "s@cret:x", ""},
        {"alice@10.0.0.1:3128", "10.0.0.1", 3128, "alice", "", ""},
        {"http://a@b:c@proxy:1", "proxy", 1, "a@b", "c", ""},
        {"http://[::1]:3128", "::1", 3128, "", "", ""},
        {"[2001:DB8::1]", "2001:db8::1", 80, "", "", ""},
        {"https://proxy.example:443", nullptr, 0, "", "", "TLS"},
        {"socks5://proxy.example:1080", nullptr, 0, "", "", "SOCKS"},
        {"socks5h://u:p@proxy.example", nullptr, 0, "", "", "SOCKS"},
        {"ftp://proxy.example", nullptr, 0, "", "", "scheme"},
        {"proxy.example:99999", nullptr, 0, "", "", "port"},
        {"proxy.example:0", nullptr, 0, "", "", "port"},
        {"proxy.example:80x", nullptr, 0, "", "", "port"},
        {"http://:3128", nullptr, 0, "", "", "no host"},
        {"http://proxy.example:3128/path", nullptr, 0, "", "", "path"},
        {"[::1", nullptr, 0, "", "", "IPv6"},
        {"", nullptr, 0, "", "", "no host"},
    };
    for (const ServerCase& c : cases) {
        std::string why;
        const std::optional<ProxyServer> server = ParseProxyServer(c.text, &why);
        if (c.host == nullptr) {
            EXPECT_FALSE(server) << c.text;
            EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
            continue;
        }
        ASSERT_TRUE(server) << c.text << ": " << why;
        EXPECT_EQ(server->host, c.host) << c.text;
        EXPECT_EQ(server->port, c.port) << c.text;
        EXPECT_EQ(server->user, c.user) << c.text;
        EXPECT_EQ(server->password, c.password) << c.text;
    }
    EXPECT_EQ(ParseProxyServer("http://u:p@[::1]:3128")->Address(), "[::1]:3128");
    EXPECT_EQ(ParseProxyServer("http://u:p@10.0.0.1:3128")->Address(), "10.0.0.1:3128");
}

struct BypassCase {
    const char* list;
    const char* host;
    std::uint16_t port;
    bool bypassed;
};

TEST(ProxyRules, NoProxyListsMatchNamesUnderADomainAddressesNetworksAndPorts) {
    const BypassCase cases[] = {
        {"example.com", "example.com", 80, true},
        {"example.com", "www.example.com", 80, true},
        {"example.com", "badexample.com", 80, false},
        {"example.com", "example.com.evil", 80, false},
        {".example.com", "example.com", 80, true},
        {".example.com", "a.b.example.com", 80, true},
        {"*.example.com", "a.example.com", 80, true},
        {"EXAMPLE.com", "www.Example.COM.", 80, true},
        {"*", "anything.example", 80, true},
        {"10.0.0.0/8", "10.1.2.3", 80, true},
        {"10.0.0.0/8", "11.0.0.1", 80, false},
        {"10.0.0.0/8", "ten.example", 80, false},
        {"10.77.0.0/23", "10.77.1.9", 80, true},
        {"10.77.0.0/23", "10.77.2.9", 80, false},
        {"10.77.0.1", "10.77.0.1", 80, true},
        {"10.77.0.1", "10.77.0.2", 80, false},
        {"192.168.1.0/24, example.org", "example.org", 80, true},
        {" a.example , b.example ", "b.example", 80, true},
        {"a.example b.example", "b.example", 80, true},
        {"example.com:8080", "example.com", 8080, true},
        {"example.com:8080", "example.com", 80, false},
        {"fe80::/10", "[fe80::1]", 80, true},
        {"fe80::/10", "[2001:db8::1]", 80, false},
        {"::1", "[0:0:0:0:0:0:0:1]", 80, true},
        {"[2001:db8::1]:8080", "[2001:db8::1]", 8080, true},
        {"[2001:db8::1]:8080", "[2001:db8::1]", 80, false},
        {"10.0.0.0/33", "10.0.0.1", 80, false},
        {"example.*", "example.com", 80, false},
        {"", "example.com", 80, false},
    };
    for (const BypassCase& c : cases) {
        EXPECT_EQ(IsBypassed(ParseNoProxyList(c.list), c.host, c.port), c.bypassed)
            << "no_proxy \"" << c.list << "\", host " << c.host << ":" << c.port;
    }
}

TEST(ProxyRules, DesktopBypassListsMatchExactNamesWildcardsAndLocalNames) {
    const BypassCase cases[] = {
        {"<local>", "intranet", 80, true},
        {"<LOCAL>", "intranet", 80, true},
        {"<local>", "intranet.example", 80, false},
        {"<local>", "10.1.2.3", 80, false},
        {"corp.example", "corp.example", 80, true},
        {"corp.example", "a.corp.example", 80, false},
        {"*.corp.example", "a.corp.example", 80, true},
        {"*.corp.example", "corp.example", 80, false},
        {".corp.example", "b.a.corp.example", 80, true},
        {"192.168.*", "192.168.4.5", 80, true},
        {"192.168.*", "192.169.4.5", 80, false},
        {"*example*", "www.example.org", 80, true},
        {"10.0.0.0/8;*.local", "host.local", 80, true},
        {"10.0.0.0/8;*.local", "10.9.9.9", 80, true},
        {"a.example; b.example, c.example", "c.example", 80, true},
        {"*", "anything", 80, true},
        {"example.com:81", "example.com", 81, true},
        {"example.com:81", "example.com", 80, false},
    };
    for (const BypassCase& c : cases) {
        EXPECT_EQ(IsBypassed(ParseBypassList(c.list), c.host, c.port), c.bypassed)
            << "bypass \"" << c.list << "\", host " << c.host << ":" << c.port;
    }
}

TEST(ProxyRules, LoopbackInEverySpellingIsLoopback) {
    for (const char* host :
         {"localhost", "LOCALHOST.", "a.localhost", "127.0.0.1", "127.255.255.254", "127.1", "0x7f000001", "2130706433",
          "0177.0.0.1", "[::1]", "::1", "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1"}) {
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    }
    for (const char* host :
         {"128.0.0.1", "10.77.0.1", "localhost.example", "::2", "example.com", "127.example", "", "0.0.0.0"}) {
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
    }
}

using Environment = std::map<std::string, std::string>;

EnvironmentLookup Lookup(const Environment& variables) {
    return [variables](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

std::string ProxyAddress(const ProxySettings& settings, const char* url) {
    const ProxyServer* proxy = ProxyFor(settings, url);
    return proxy != nullptr ? proxy->Address() : "direct";
}

struct EnvironmentCase {
    Environment variables;
    const char* url;
    const char* expected; // the proxy's address, or "direct"
};

TEST(ProxyRules, TheEnvironmentChoosesByScheme_LowerCaseFirst_LoopbackNeverProxied) {
    const EnvironmentCase cases[] = {
        {{{"http_proxy", "http://p:3128"}}, "http://mirror.example/qd_setup.exe.data", "p:3128"},
        {{{"http_proxy", "http://p:3128"}}, "https://mirror.example/", "direct"},
        {{{"http_proxy", "http://p:3128"}}, "http://127.0.0.1:6800/jsonrpc", "direct"},
        {{{"http_proxy", "http://p:3128"}}, "http://localhost:5000/report", "direct"},
        {{{"http_proxy", "http://p:3128"}}, "http://[::1]/", "direct"},
        {{{"http_proxy", "http://p:3128"}}, "http://127.1/", "direct"},
        {{{"http_proxy", "http://p:3128"}}, "ftp://mirror.example/", "direct"},
        {{{"http_proxy", "http://p:3128"}}, "not a url", "direct"},
        {{{"http_proxy", "lower:1"}, {"HTTP_PROXY", "upper:2"}}, "http://a.example/", "lower:1"},
        {{{"HTTP_PROXY", "upper:2"}}, "http://a.example/", "upper:2"},
        {{{"http_proxy", " "}, {"HTTP_PROXY", "upper:2"}}, "http://a.example/", "upper:2"},
        {{{"ALL_PROXY", "all:3"}}, "http://a.example/", "all:3"},
        {{{"ALL_PROXY", "all:3"}}, "https://a.example/", "all:3"},
        {{{"https_proxy", "s:4"}, {"all_proxy", "all:3"}}, "https://a.example/", "s:4"},
        {{{"https_proxy", "s:4"}, {"all_proxy", "all:3"}}, "http://a.example/", "all:3"},
        {{{"http_proxy", "p:1"}, {"no_proxy", "a.example,10.0.0.0/8"}}, "http://www.a.example:8080/x", "direct"},
        {{{"http_proxy", "p:1"}, {"no_proxy", "a.example,10.0.0.0/8"}}, "http://10.2.3.4/x", "direct"},
        {{{"http_proxy", "p:1"}, {"no_proxy", "a.example,10.0.0.0/8"}}, "http://b.example/x", "p:1"},
        {{{"http_proxy", "p:1"}, {"NO_PROXY", "b.example"}}, "http://b.example/x", "direct"},
        {{{"http_proxy", "p:1"}, {"no_proxy", "b.example:81"}}, "http://b.example:81/x", "direct"},
        {{{"http_proxy", "p:1"}, {"no_proxy", "b.example:81"}}, "http://b.example/x", "p:1"},
        {{{"http_proxy", "p:1"}, {"no_proxy", "*"}}, "http://b.example/x", "direct"},
        // A proxy this client cannot speak to leaves its scheme direct, not with another variable's proxy.
        {{{"http_proxy", "socks5://s:1080"}, {"all_proxy", "all:3"}}, "http://a.example/", "direct"},
        {{{"http_proxy", "http://u:p@a@p:1"}}, "http://user@b.example/x", "p:1"},
    };
    for (const EnvironmentCase& c : cases) {
        EXPECT_EQ(ProxyAddress(EnvironmentProxySettings(Lookup(c.variables)), c.url), c.expected)
            << ::testing::PrintToString(c.variables) << " " << c.url;
    }
}

TEST(ProxyRules, TheEnvironmentSaysWhatItNamedAndWhatItCannotFollow) {
    EXPECT_FALSE(EnvironmentNamesProxy(Lookup({{"no_proxy", "a.example"}, {"http_proxy", ""}})));
    EXPECT_TRUE(EnvironmentNamesProxy(Lookup({{"HTTPS_PROXY", "p:1"}})));
    EXPECT_TRUE(EnvironmentNamesProxy(Lookup({{"all_proxy", "socks5://s:1080"}})));
    EXPECT_TRUE(EnvironmentProxySettings(Lookup({{"no_proxy", "a.example"}})).source.empty());

    const ProxySettings named =
        EnvironmentProxySettings(Lookup({{"HTTP_PROXY", "p:1"}, {"https_proxy", "s:2"}, {"no_proxy", "x"}}));
    EXPECT_EQ(named.source, "the environment (HTTP_PROXY, https_proxy, no_proxy)");
    EXPECT_TRUE(named.notes.empty());

    const ProxySettings socks = EnvironmentProxySettings(Lookup({{"all_proxy", "socks5://s:1080"}}));
    EXPECT_FALSE(socks.http);
    EXPECT_FALSE(socks.https);
    EXPECT_EQ(socks.source, "the environment (all_proxy)");
    ASSERT_EQ(socks.notes.size(), 1U) << ::testing::PrintToString(socks.notes);
    EXPECT_EQ(socks.notes[0], "all_proxy is not followed: SOCKS proxies are not supported");
}

constexpr const char* kGnomeManual = R"(org.gnome.system.proxy autoconfig-url ''
org.gnome.system.proxy ignore-hosts ['localhost', '127.0.0.0/8', '::1', '*.corp.example', "it's.example"]
org.gnome.system.proxy mode 'manual'
org.gnome.system.proxy use-same-proxy true
org.gnome.system.proxy.ftp host ''
org.gnome.system.proxy.ftp port 0
org.gnome.system.proxy.http authentication-password 'pass word'
org.gnome.system.proxy.http authentication-user 'bob'
org.gnome.system.proxy.http enabled false
org.gnome.system.proxy.http host 'Proxy.Example'
org.gnome.system.proxy.http port 3128
org.gnome.system.proxy.http use-authentication @USE_AUTH@
org.gnome.system.proxy.https host 'http://secure.example'
org.gnome.system.proxy.https port 3129
org.gnome.system.proxy.socks host '@SOCKS@'
org.gnome.system.proxy.socks port 1080
)";

std::string Listing(std::string text, const std::string& mode, bool auth, const std::string& socks) {
    const auto put = [&text](const std::string& marker, const std::string& value) {
        text.replace(text.find(marker), marker.size(), value);
    };
    put("'manual'", "'" + mode + "'");
    put("@USE_AUTH@", auth ? "true" : "false");
    put("@SOCKS@", socks);
    return text;
}

TEST(ProxyRules, GnomeManualModeGivesItsHostsPortsCredentialsAndIgnoredHosts) {
    const ProxySettings manual = GnomeProxySettings(Listing(kGnomeManual, "manual", false, ""));
    EXPECT_EQ(manual.source, "the GNOME desktop setting");
    ASSERT_TRUE(manual.http);
    EXPECT_EQ(manual.http->Address(), "proxy.example:3128");
    EXPECT_TRUE(manual.http->user.empty());
    ASSERT_TRUE(manual.https);
    EXPECT_EQ(manual.https->Address(), "secure.example:3129");
    EXPECT_TRUE(manual.notes.empty()) << ::testing::PrintToString(manual.notes);
    EXPECT_EQ(ProxyAddress(manual, "http://a.corp.example/"), "direct");
    EXPECT_EQ(ProxyAddress(manual, "http://it's.example/"), "direct");
    EXPECT_EQ(ProxyAddress(manual, "http://corp.example/"), "proxy.example:3128");

    const ProxySettings withUser = GnomeProxySettings(Listing(kGnomeManual, "manual", true, "socks.example"));
    ASSERT_TRUE(withUser.http);
    EXPECT_EQ(withUser.http->user, "bob");
    EXPECT_EQ(withUser.http->password, "pass word");
    EXPECT_TRUE(withUser.https->user.empty());
    EXPECT_EQ(withUser.notes, std::vector<std::string>{"the desktop's SOCKS proxy is not supported"});

    const ProxySettings automatic = GnomeProxySettings(Listing(kGnomeManual, "auto", false, ""));
    EXPECT_FALSE(automatic.http);
    EXPECT_FALSE(automatic.https);
    EXPECT_FALSE(automatic.source.empty());
    EXPECT_EQ(automatic.notes,
              std::vector<std::string>{"the desktop's automatic proxy configuration is not supported"});

    EXPECT_TRUE(GnomeProxySettings(Listing(kGnomeManual, "none", false, "")).source.empty());
    EXPECT_TRUE(GnomeProxySettings("").source.empty());
    const ProxySettings noList = GnomeProxySettings("org.gnome.system.proxy mode 'manual'\n"
                                                    "org.gnome.system.proxy ignore-hosts @as []\n"
                                                    "org.gnome.system.proxy.http host 'p'\n"
                                                    "org.gnome.system.proxy.http port 8080\n");
    EXPECT_TRUE(noList.bypass.empty());
    EXPECT_EQ(ProxyAddress(noList, "http://a.example/"), "p:8080");
    EXPECT_EQ(ProxyAddress(noList, "https://a.example/"), "direct");
}

struct InternetCase {
    const char* proxy;
    const char* bypass;
    bool autoDetect;
    const char* script;
    const char* http;  // address or "direct"
    const char* https; // address or "direct"
    std::vector<std::string> notes;
};

TEST(ProxyRules, InternetSettingsGiveOneProxyForAllOrOnePerScheme) {
    const InternetCase cases[] = {
        {"proxy.corp:8080", "", false, "", "proxy.corp:8080", "proxy.corp:8080", {}},
        {"http=h1:1;https=h2:2;ftp=h3:3", "", false, "", "h1:1", "h2:2", {}},
        {"http=http://h1:1 https=h2:2", "", false, "", "h1:1", "h2:2", {}},
        {"https=h2:2", "", false, "", "direct", "h2:2", {}},
        {"http=h1:1;socks=s:1080", "", false, "", "h1:1", "direct", {"the SOCKS proxy is not supported"}},
        {"http=h1:99999",
         "",
         false,
         "",
         "direct",
         "direct",
         {"the http proxy is not followed: the proxy's port is unreadable"}},
        {"", "", true, "", "direct", "direct", {"automatic proxy detection is not supported"}},
        {"",
         "",
         false,
         "http://wpad/proxy.pac",
         "direct",
         "direct",
         {"the automatic configuration script is not supported"}},
        {"proxy.corp:8080",
         "",
         true,
         "",
         "proxy.corp:8080",
         "proxy.corp:8080",
         {"automatic proxy detection is not supported"}},
    };
    for (const InternetCase& c : cases) {
        const ProxySettings settings = InternetProxySettings(c.proxy, c.bypass, c.autoDetect, c.script);
        EXPECT_EQ(settings.source, "the Internet settings") << c.proxy;
        EXPECT_EQ(ProxyAddress(settings, "http://a.example/"), c.http) << c.proxy;
        EXPECT_EQ(ProxyAddress(settings, "https://a.example/"), c.https) << c.proxy;
        EXPECT_EQ(settings.notes, c.notes) << c.proxy;
    }
    EXPECT_TRUE(InternetProxySettings("", "<local>", false, "").source.empty());

    const ProxySettings bypassing = InternetProxySettings("proxy.corp:8080", "<local>;*.corp.example;10.*", false, "");
    EXPECT_EQ(ProxyAddress(bypassing, "http://intranet/"), "direct");
    EXPECT_EQ(ProxyAddress(bypassing, "http://files.corp.example/"), "direct");
    EXPECT_EQ(ProxyAddress(bypassing, "http://10.1.1.1/"), "direct");
    EXPECT_EQ(ProxyAddress(bypassing, "http://example.org/"), "proxy.corp:8080");
}

TEST(ProxyRules, TheLogLineNamesEveryChoiceButNoPassword) {
    ProxySettings settings = EnvironmentProxySettings(
        Lookup({{"http_proxy", "http://alice:hunter22@10.0.0.1:3128"}, {"no_proxy", "a.example,10.0.0.0/8,b:81"}}));
    const std::string line = DescribeProxySettings(settings);
    EXPECT_EQ(line, "http through 10.0.0.1:3128 with credentials, https direct; bypass a.example (and below), "
                    "10.0.0.0/8, b (and below) port 81; loopback always direct; from the environment "
                    "(http_proxy, no_proxy)");
    EXPECT_EQ(line.find("hunter22"), std::string::npos);
    EXPECT_EQ(line.find("alice"), std::string::npos);
    EXPECT_EQ(DescribeProxySettings({}), "none, every connection is direct");
}

} // namespace
} // namespace morvel::platform
