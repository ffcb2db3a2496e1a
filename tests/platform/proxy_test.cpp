// Where the Linux proxy setting comes from: the environment, else the GNOME desktop's, read by the real gsettings
// from a settings file of the test's own (the key-file back end, so no desktop session is needed).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/proxy.h"
#include "support/fixtures.h"

namespace morvel::test {
namespace {

namespace fs = std::filesystem;

// The key-file back end keeps each schema path as a group and each value as GVariant text, so
// strings need their inner quotes. There is no https group, and a.example is left out of
// ignore-hosts; the first test relies on both.
constexpr const char* kDesktopSetting = R"([system/proxy]
mode='manual'
ignore-hosts=['localhost', '*.corp.example']

[system/proxy/http]
host='10.9.9.9'
port=3128
)";

// Walks PATH folder by folder and asks access() whether the name is executable there. With
// "/bin::/usr/bin", start goes 0, 5, 6: the empty entry at 5 has end equal to start and is
// skipped.
bool OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    // The bound is inclusive, yet the loop ends: the last folder sets end to the size, so start
    // becomes size + 1. An unset or empty PATH makes one pass that checks nothing.
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        end = end == std::string::npos ? folders.size() : end;
        if (end > start && ::access((folders.substr(start, end - start) + "/" + name).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

class SystemProxy : public ::testing::Test {
protected:
    void SetUp() override {
        // scripts/install-deps.sh installs them: a machine without them is set up wrongly, not exempt.
        ASSERT_TRUE(OnPath("gsettings")) << "gsettings not found: install the Debian package libglib2.0-bin";
        ASSERT_TRUE(fs::exists("/usr/share/glib-2.0/schemas/org.gnome.system.proxy.gschema.xml"))
            << "the proxy schema is missing: install the Debian package gsettings-desktop-schemas";
        // Proxy variables of the machine running the test would otherwise win over the desktop
        // setting. Both spellings are cleared, since either may be set.
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "ALL_PROXY", "NO_PROXY"}) {
            set(name, std::nullopt);
        }
        fs::create_directories(sandbox / "config" / "glib-2.0" / "settings");
        fs::create_directories(sandbox / "runtime");
        // The key-file back end looks for this exact path below XDG_CONFIG_HOME, which is pointed
        // at the sandbox next.
        writeFile(sandbox / "config" / "glib-2.0" / "settings" / "keyfile", kDesktopSetting);
        set("XDG_CONFIG_HOME", (sandbox / "config").string());
        set("XDG_RUNTIME_DIR", (sandbox / "runtime").string());
        set("GSETTINGS_BACKEND", "keyfile");
        // The key-file back end needs no bus; the reader only asks whether a session has one.
        set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (sandbox / "runtime" / "no-bus").string());
    }

    void set(const std::string& name, const std::optional<std::string>& value) {
        env.push_back(std::make_unique<ScopedEnv>(name, value));
    }

    Sandbox sandbox;
    // Holds every override for the length of the test. Declared after the sandbox, so it is
    // destroyed first.
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

TEST_F(SystemProxy, TheDesktopSettingIsFollowedWhenTheEnvironmentNamesNoProxy) {
    set("no_proxy", "a.example");
    const platform::ProxySettings settings = platform::ReadSystemProxySettings();
    EXPECT_EQ(settings.source, "the GNOME desktop setting") << platform::DescribeProxySettings(settings);
    ASSERT_TRUE(settings.http);
    EXPECT_EQ(settings.http->Address(), "10.9.9.9:3128");
    // An http proxy alone must not be taken for https as well.
    EXPECT_FALSE(settings.https);
    const platform::ProxyServer* proxy = platform::ProxyFor(settings, "http://a.example/");
    ASSERT_NE(proxy, nullptr) << "the environment's no_proxy must not mix into the desktop's list";
    // The host matches *.corp.example in ignore-hosts, and a null result means no proxy.
    EXPECT_EQ(platform::ProxyFor(settings, "http://files.corp.example/"), nullptr);
}

TEST_F(SystemProxy, TheEnvironmentWinsOverTheDesktopSettingWhole) {
    set("HTTPS_PROXY", "http://10.8.8.8:8080");
    const platform::ProxySettings settings = platform::ReadSystemProxySettings();
    EXPECT_EQ(settings.source, "the environment (HTTPS_PROXY)");
    EXPECT_FALSE(settings.http) << "the desktop's http proxy must not fill in for the environment";
    ASSERT_TRUE(settings.https);
    EXPECT_EQ(settings.https->Address(), "10.8.8.8:8080");
}

// The settings file is still in place here, so an empty source shows that the missing bus address
// alone keeps the desktop out.
TEST_F(SystemProxy, WithoutASessionBusTheDesktopIsNotAsked) {
    set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const platform::ProxySettings settings = platform::ReadSystemProxySettings();
    EXPECT_TRUE(settings.source.empty()) << platform::DescribeProxySettings(settings);
    EXPECT_FALSE(settings.http);
}

} // namespace
} // namespace morvel::test
