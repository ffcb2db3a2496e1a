// The proxy settings as the engine's options: the command line carries no credential, loopback is always bypassed,
// and a bypass rule the engine cannot follow is noted rather than dropped silently.
#include <gtest/gtest.h>

#include <map>

#include "engine/engine_proxy.h"

namespace morvel {
namespace {

using platform::ProxySettings;

ProxySettings FromEnvironment(const std::map<std::string, std::string>& variables) {
    return platform::EnvironmentProxySettings([variables](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
}

struct OptionsCase {
    const char* what;
    ProxySettings settings;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> credentials;
    std::size_t notes;
};

TEST(EngineProxy, SettingsBecomeGlobalOptionsWithCredentialsKeptOffTheCommandLine) {
    const OptionsCase cases[] = {
        {"no setting anywhere", {}, {}, {}, 0},
        {"an environment proxy with credentials and a no_proxy list",
         FromEnvironment({{"http_proxy", "http://alice:pa%3Ass@10.0.0.1:3128"},
                          {"no_proxy", "example.com, 10.0.0.0/8, .corp, [fe80::]/10"}}),
         {"--http-proxy=http://10.0.0.1:3128", "--https-proxy=", "--all-proxy=",
          "--no-proxy=localhost,127.0.0.0/8,::1,example.com,.example.com,10.0.0.0/8,corp,.corp,"
          "fe80:0:0:0:0:0:0:0/10"},
         {{"http-proxy-user", "alice"}, {"http-proxy-passwd", "pa:ss"}},
         0},
        {"one proxy for both schemes",
         FromEnvironment({{"ALL_PROXY", "[::1]:8080"}}),
         {"--http-proxy=http://[::1]:8080", "--https-proxy=http://[::1]:8080",
          "--all-proxy=", "--no-proxy=localhost,127.0.0.0/8,::1"},
         {},
         0},
        {"desktop patterns, some beyond the engine",
         platform::InternetProxySettings("http=h:1;https=desk-user:desk-pass@s:2",
                                         "*.corp.example;192.168.*;<local>;host:8080;*mid*;exact.example", false, ""),
         {"--http-proxy=http://h:1", "--https-proxy=http://s:2",
          "--all-proxy=", "--no-proxy=localhost,127.0.0.0/8,::1,.corp.example,192.168.0.0/16,exact.example"},
         {{"https-proxy-user", "desk-user"}, {"https-proxy-passwd", "desk-pass"}},
         3},
        {"everything bypassed",
         FromEnvironment({{"http_proxy", "p:1"}, {"no_proxy", "*"}}),
         {"--http-proxy=", "--https-proxy=", "--all-proxy="},
         {},
         0},
        {"a proxy that cannot be followed still overrides the one the engine would inherit",
         FromEnvironment({{"all_proxy", "socks5://s:1080"}}),
         {"--http-proxy=", "--https-proxy=", "--all-proxy="},
         {},
         0},
    };
    for (const OptionsCase& c : cases) {
        const EngineProxyOptions options = MakeEngineProxyOptions(c.settings);
        EXPECT_EQ(options.arguments, c.arguments) << c.what;
        EXPECT_EQ(options.credentials, c.credentials) << c.what;
        EXPECT_EQ(options.notes.size(), c.notes) << c.what << ": " << ::testing::PrintToString(options.notes);
        for (const std::string& argument : options.arguments) {
            for (const auto& credential : c.credentials) {
                EXPECT_EQ(argument.find(credential.second), std::string::npos) << c.what << ": " << argument;
            }
        }
    }
}

} // namespace
} // namespace morvel
