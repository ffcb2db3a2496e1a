// The proxy setting on Windows: the environment, else the user's Internet settings as WinHTTP reads them.
#include "platform/proxy.h"

#include "platform/win32/text.h"

#include <windows.h>

#include <winhttp.h>

namespace morvel::platform {
namespace {

std::optional<std::string> Variable(const char* name) {
    const std::wstring wideName = win32::Widen(name);
    const DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (length == 0 || length >= size) {
        return std::nullopt;
    }
    value.resize(length);
    return win32::Narrow(value);
}

// The strings WinHTTP handed over, freed with GlobalFree on every way out.
class IeProxyConfig {
public:
    IeProxyConfig() = default;
    ~IeProxyConfig() {
        for (LPWSTR text : {config_.lpszAutoConfigUrl, config_.lpszProxy, config_.lpszProxyBypass}) {
            if (text != nullptr) {
                ::GlobalFree(text);
            }
        }
    }
    IeProxyConfig(const IeProxyConfig&) = delete;
    IeProxyConfig& operator=(const IeProxyConfig&) = delete;

    bool Read() { return ::WinHttpGetIEProxyConfigForCurrentUser(&config_) != FALSE; }
    const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& Config() const { return config_; }

private:
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config_{};
};

std::string Text(LPCWSTR text) {
    return text != nullptr ? win32::Narrow(text) : std::string();
}

constexpr const wchar_t* kInternetSettings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A text value of the user's Internet settings key; empty when there is none.
std::string SettingText(const wchar_t* name) {
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size < sizeof(wchar_t)) {
        return {};
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    value.resize(value.find(L'\0'));
    return win32::Narrow(value);
}

bool SettingEnabled(const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    return ::RegGetValueW(HKEY_CURRENT_USER, kInternetSettings, name, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
               ERROR_SUCCESS &&
           value != 0;
}

} // namespace

ProxySettings ReadSystemProxySettings() {
    if (EnvironmentNamesProxy(Variable)) {
        return EnvironmentProxySettings(Variable);
    }
    IeProxyConfig ie;
    if (!ie.Read()) {
        ProxySettings none;
        none.notes.push_back("the Internet settings could not be read (error " + std::to_string(::GetLastError()) +
                             ")");
        return none;
    }
    const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& config = ie.Config();
    std::string proxy = Text(config.lpszProxy);
    std::string bypass = Text(config.lpszProxyBypass);
    std::string script = Text(config.lpszAutoConfigUrl);
    // WinHTTP reads the connection's binary settings; the dialog and group policy also keep the plain values beside
    // them, and some systems (Wine among them) only those.
    if (proxy.empty() && SettingEnabled(L"ProxyEnable")) {
        proxy = SettingText(L"ProxyServer");
        bypass = SettingText(L"ProxyOverride");
    }
    if (script.empty()) {
        script = SettingText(L"AutoConfigURL");
    }
    return InternetProxySettings(proxy, bypass, config.fAutoDetect != FALSE, script);
}

} // namespace morvel::platform
