// The Windows proxy setting read by the Windows implementation from the user's Internet settings, which the test
// writes into the registry as the settings dialog does (HKCU ... Internet Settings: ProxyEnable, ProxyServer,
// ProxyOverride), and the environment winning over them. The values the test found are put back at its end.
#include "platform/proxy.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace morvel::platform {
namespace {

constexpr const wchar_t* kInternetSettings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// One value of the Internet settings key, set for the test and put back (or removed) afterwards.
class ScopedSetting {
public:
    explicit ScopedSetting(std::wstring name) : name_(std::move(name)) {
        DWORD type = 0;
        DWORD size = 0;
        if (::RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                           nullptr, &size) != ERROR_SUCCESS) {
            return;
        }
        std::vector<BYTE> bytes(size);
        if (::RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                           bytes.data(), &size) == ERROR_SUCCESS) {
            bytes.resize(size);
            previous_ = std::move(bytes);
            type_ = type;
        }
    }
    ~ScopedSetting() {
        if (previous_) {
            Write(type_, previous_->data(), static_cast<DWORD>(previous_->size()));
        } else {
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kInternetSettings, name_.c_str());
        }
    }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

    bool Set(const std::wstring& text) {
        return Write(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    bool Set(DWORD number) { return Write(REG_DWORD, &number, sizeof number); }

private:
    bool Write(DWORD type, const void* data, DWORD size) {
        return ::RegSetKeyValueW(HKEY_CURRENT_USER, kInternetSettings, name_.c_str(), type, data, size) ==
               ERROR_SUCCESS;
    }

    std::wstring name_;
    DWORD type_ = REG_NONE;
    std::optional<std::vector<BYTE>> previous_;
};

// The proxy variables, unset for the test and put back afterwards.
class ClearedProxyEnvironment {
public:
    ClearedProxyEnvironment() {
        for (const wchar_t* name : {L"http_proxy", L"https_proxy", L"all_proxy", L"no_proxy"}) {
            wchar_t value[2048];
            const DWORD length = ::GetEnvironmentVariableW(name, value, 2048);
            saved_.push_back({name, length > 0 && length < 2048 ? std::optional<std::wstring>(value) : std::nullopt});
            ::SetEnvironmentVariableW(name, nullptr);
        }
    }
    ~ClearedProxyEnvironment() {
        for (const auto& [name, value] : saved_) {
            ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
        }
    }
    ClearedProxyEnvironment(const ClearedProxyEnvironment&) = delete;
    ClearedProxyEnvironment& operator=(const ClearedProxyEnvironment&) = delete;

private:
    // The Windows environment knows no case, so the lower-case names cover the upper-case ones.
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

std::string Via(const ProxySettings& settings, const char* url) {
    const ProxyServer* proxy = ProxyFor(settings, url);
    return proxy != nullptr ? proxy->Address() : "direct";
}

class InternetSettings : public ::testing::Test {
protected:
    ClearedProxyEnvironment environment;
    ScopedSetting enable{L"ProxyEnable"};
    ScopedSetting server{L"ProxyServer"};
    ScopedSetting bypass{L"ProxyOverride"};
    ScopedSetting script{L"AutoConfigURL"};
};

TEST_F(InternetSettings, APerSchemeProxyAndItsBypassListAreFollowed) {
    ASSERT_TRUE(enable.Set(1));
    ASSERT_TRUE(server.Set(L"http=10.1.2.3:3128;https=proxy.corp.example:3129;socks=10.1.2.5:1080"));
    ASSERT_TRUE(bypass.Set(L"<local>;*.corp.example;192.168.*"));
    const ProxySettings settings = ReadSystemProxySettings();
    EXPECT_EQ(settings.source, "the Internet settings") << DescribeProxySettings(settings);
    EXPECT_EQ(Via(settings, "http://mirror.example/qd_setup.exe.data"), "10.1.2.3:3128");
    EXPECT_EQ(Via(settings, "https://mirror.example/"), "proxy.corp.example:3129");
    EXPECT_EQ(Via(settings, "http://intranet/"), "direct");
    EXPECT_EQ(Via(settings, "http://files.corp.example/"), "direct");
    EXPECT_EQ(Via(settings, "http://192.168.7.8/"), "direct");
    EXPECT_EQ(Via(settings, "http://127.0.0.1:6800/jsonrpc"), "direct");
    EXPECT_NE(DescribeProxySettings(settings).find("the SOCKS proxy is not supported"), std::string::npos)
        << DescribeProxySettings(settings);
}

TEST_F(InternetSettings, OneProxyServesEverySchemeAndAScriptIsNotedAsNotFollowed) {
    ASSERT_TRUE(enable.Set(1));
    ASSERT_TRUE(server.Set(L"proxy.corp.example:8080"));
    ASSERT_TRUE(bypass.Set(L""));
    ASSERT_TRUE(script.Set(L"http://wpad.corp.example/proxy.pac"));
    const ProxySettings settings = ReadSystemProxySettings();
    EXPECT_EQ(Via(settings, "http://mirror.example/"), "proxy.corp.example:8080") << DescribeProxySettings(settings);
    EXPECT_EQ(Via(settings, "https://mirror.example/"), "proxy.corp.example:8080");
    EXPECT_NE(DescribeProxySettings(settings).find("the automatic configuration script is not supported"),
              std::string::npos)
        << DescribeProxySettings(settings);
}

TEST_F(InternetSettings, ADisabledProxyIsNotFollowedAndTheEnvironmentWins) {
    ASSERT_TRUE(enable.Set(0));
    ASSERT_TRUE(server.Set(L"10.1.2.3:3128"));
    EXPECT_EQ(Via(ReadSystemProxySettings(), "http://mirror.example/"), "direct");

    ASSERT_TRUE(enable.Set(1));
    ::SetEnvironmentVariableW(L"http_proxy", L"http://10.9.9.9:8080");
    const ProxySettings settings = ReadSystemProxySettings();
    EXPECT_EQ(settings.source, "the environment (http_proxy)");
    EXPECT_EQ(Via(settings, "http://mirror.example/"), "10.9.9.9:8080");
    EXPECT_EQ(Via(settings, "https://mirror.example/"), "direct");
}

} // namespace
} // namespace morvel::platform
