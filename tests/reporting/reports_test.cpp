// Report URLs, and the requests a real local statistics server receives.
#include "reporting/reports.h"

#include "reporting/machine_identity.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <regex>
#include <thread>

using namespace std::chrono_literals;

namespace morvel {
namespace {

using test::ScopedEnv;

// An HTTP server on 127.0.0.1 that records every request target and answers with a fixed status, after an
// optional delay.
class RecordingServer {
public:
    // A failed bind does not throw. The thread is then not started and port() is not positive, so
    // each test has to assert on port() before it sends anything.
    explicit RecordingServer(int status, std::chrono::milliseconds delay = 0ms, int port = 0) {
        // The pattern matches every path, so a request to a wrong path is still recorded and shows
        // up in the test's comparison. The handler captures `this`, so the object must stay where
        // it was built.
        server_.Get(".*", [this, status, delay](const httplib::Request& request, httplib::Response& response) {
            {
                // Handlers run on the server's threads while the test reads from its own. The
                // target is stored before the answer goes out, so a client that has its reply can
                // rely on finding it in the list. The lock ends before the delay, so targets() is
                // not held up by a slow answer.
                std::lock_guard lock(mutex_);
                targets_.push_back(request.target);
            }
            std::this_thread::sleep_for(delay);
            response.status = status;
            response.set_content("recorded", "text/plain");
        });
        // Reusing the fixed port right after another test's closed connection needs SO_REUSEADDR.
        server_.set_socket_options([](socket_t sock) {
            const int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // The client's "Connection: Close" is not recognised by this server (it looks for lower case); end every
        // connection after its one request instead.
        server_.set_keep_alive_max_count(1);
        if (port == 0) {
            port_ = server_.bind_to_any_port("127.0.0.1");
        } else if (server_.bind_to_port("127.0.0.1", port)) {
            port_ = port;
        }
        if (port_ > 0) {
            // Bound means listening: requests queue until the accept loop runs.
            thread_ = std::thread([this] { server_.listen_after_bind(); });
        }
    }
    ~RecordingServer() {
        server_.stop();
        // The thread is not joinable when the bind failed. Otherwise the join has to come before
        // the members are destroyed, because the running server still uses mutex_ and targets_.
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // Returns a copy made under the lock, so the caller can go through it while the server is
    // still taking requests.
    std::vector<std::string> targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    std::mutex mutex_;
    std::vector<std::string> targets_;
};

// The time text without leading zeros.
const std::string kTimePattern = "[0-9]{4}-([1-9]|1[0-2])-([1-9]|[12][0-9]|3[01])-(0|[1-9][0-9]?)-(0|[1-9][0-9]?)-(0|"
                                 "[1-9][0-9]?)";

// Cuts out the text between "time=" (5 characters) and the next '&':
// "...&time=2024-5-7-8-9-0&computer=" gives "2024-5-7-8-9-0". With no '&' after it, substr runs to
// the end of the target. The target must contain "time=".
std::string TimeOf(const std::string& target) {
    const std::size_t start = target.find("time=") + 5;
    return target.substr(start, target.find('&', start) - start);
}

// The arguments go in exactly as given: the space in "9b2f-x y" and the colons of the address are
// not percent-encoded, and an empty address still leaves its key in place, as in "Mac=&".
TEST(ReportUrlTest, UrlsAreThePlainConcatenations) {
    ScopedEnv host("MORVEL_STATISTICS_HOST", "stat.example.com");
    ScopedEnv report("MORVEL_REPORT_ADDRESS", "203.0.113.7");
    ScopedEnv gift("MORVEL_GIFT_PAGE_BASE", std::nullopt);
    // The URLs are built while this table is initialised, so the environment settings above have
    // to be in force first. With no gift page base, the page is expected on the statistics host,
    // under https.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {StatisticsUrl(false, "2024-5-7-8-9-0", "00:1A:2B:3C:4D:5E"),
         "http://stat.example.com/dlstat?type=22&v=3.0.0&time=2024-5-7-8-9-0&computer=00:1A:2B:3C:4D:5E"},
        {StatisticsUrl(true, "2025-1-1-0-0-5", ""),
         "http://stat.example.com/dlstat?type=23&v=3.0.0&time=2025-1-1-0-0-5&computer="},
        {ProgressUrl("9b2f-x y", 57), "http://stat.example.com/download/gift/uploadJindu?uuId=9b2f-x y&jindu=57"},
        {PlanFailureReportUrl(""), "http://203.0.113.7:5000/report?Mac=&PreError=dlPlaneError"},
        {PlanFailureReportUrl("00:1A:2B:3C:4D:5E"),
         "http://203.0.113.7:5000/report?Mac=00:1A:2B:3C:4D:5E&PreError=dlPlaneError"},
        {GiftPageUrl("error_uuID"), "https://stat.example.com/download/gift/?uuId=error_uuID"},
    };
    for (const auto& [built, expected] : cases) {
        EXPECT_EQ(built, expected);
    }
    // A base replaces scheme, host and port together, and only the path and the query stay the
    // same.
    ScopedEnv mirror("MORVEL_GIFT_PAGE_BASE", "http://127.0.0.1:8080");
    EXPECT_EQ(GiftPageUrl("u1"), "http://127.0.0.1:8080/download/gift/?uuId=u1");
}

TEST(ReportUrlTest, TimeTextHasNoLeadingZeros) {
    const auto tm = [](int year, int month, int day, int hour, int minute, int second) {
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4,
        // and TimeText has to add both offsets back.
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        return t;
    };
    EXPECT_EQ(TimeText(tm(2024, 5, 7, 8, 9, 0)), "2024-5-7-8-9-0");
    EXPECT_EQ(TimeText(tm(2025, 1, 1, 0, 0, 5)), "2025-1-1-0-0-5");
    EXPECT_EQ(TimeText(tm(2026, 12, 31, 23, 59, 59)), "2026-12-31-23-59-59");
    // The current time has no fixed value to compare with, so only its shape is checked.
    EXPECT_TRUE(std::regex_match(CurrentTimeText(), std::regex(kTimePattern)));
}

TEST(SendStatisticsTest, StartAndCompletionReachTheServerOnce) {
    RecordingServer server(200);
    ASSERT_GT(server.port(), 0);
    ScopedEnv host("MORVEL_STATISTICS_HOST", server.host());
    // The first argument picks the type, 22 for a start and 23 for a completion; the second says
    // whether the download is paused. The list is read right after the two calls without waiting,
    // so both requests must be over when the calls return.
    SendStatistics(false, false);
    SendStatistics(true, false);
    const std::string id = GetMachineId();
    const auto targets = server.targets();
    ASSERT_EQ(targets.size(), 2u);
    // regex_match has to cover the whole target, so nothing may follow the id. The id is put into
    // the pattern unescaped, which works as long as it has no characters special to a regex.
    EXPECT_TRUE(std::regex_match(targets[0],
                                 std::regex("/dlstat\\?type=22&v=3\\.0\\.0&time=" + kTimePattern + "&computer=" + id)))
        << targets[0];
    EXPECT_TRUE(std::regex_match(targets[1],
                                 std::regex("/dlstat\\?type=23&v=3\\.0\\.0&time=" + kTimePattern + "&computer=" + id)))
        << targets[1];
}

TEST(SendStatisticsTest, ThreeAttemptsOnAFailingServerEachWithItsOwnTime) {
    // Each answer takes over a second, so every fresh URL carries a later time text.
    RecordingServer server(500, 1050ms);
    ASSERT_GT(server.port(), 0);
    ScopedEnv host("MORVEL_STATISTICS_HOST", server.host());
    // A 500 counts as a failed attempt and is tried again. Three answers of 1050 ms each make this
    // call last at least 3.15 s.
    SendStatistics(true, false);
    const auto targets = server.targets();
    ASSERT_EQ(targets.size(), 3u);
    for (const auto& target : targets) {
        // rfind with position 0 looks only at the start of the string, so this is a "starts with"
        // check.
        EXPECT_EQ(target.rfind("/dlstat?type=23&", 0), 0u) << target;
    }
    // Neighbouring attempts lie at least 1050 ms apart, so their seconds always differ. Equal
    // texts would mean that a URL was built once and reused.
    EXPECT_NE(TimeOf(targets[0]), TimeOf(targets[1]));
    EXPECT_NE(TimeOf(targets[1]), TimeOf(targets[2]));
}

TEST(SendStatisticsTest, PausedDownloadSendsNoStartButAlwaysTheCompletion) {
    RecordingServer server(200);
    ASSERT_GT(server.port(), 0);
    ScopedEnv host("MORVEL_STATISTICS_HOST", server.host());
    // A start report for a paused download is dropped before any request is made, while the
    // completion below goes out despite the same flag.
    SendStatistics(false, true);
    EXPECT_TRUE(server.targets().empty());
    SendStatistics(true, true);
    const auto targets = server.targets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].rfind("/dlstat?type=23&", 0), 0u) << targets[0];
}

TEST(SendProgressTest, OneRequestWithTheWholePercentage) {
    // The 500 is deliberate: a progress report is not repeated on failure, unlike the statistics
    // above, so exactly one target is expected.
    RecordingServer server(500);
    ASSERT_GT(server.port(), 0);
    ScopedEnv host("MORVEL_STATISTICS_HOST", server.host());
    SendProgress(57, "0f8e2c1a-1111-4222-8333-944455556666");
    EXPECT_EQ(server.targets(), std::vector<std::string>{"/download/gift/uploadJindu?uuId="
                                                         "0f8e2c1a-1111-4222-8333-944455556666&jindu=57"});
}

TEST(SendPlanFailureReportTest, OneRequestToPort5000) {
    // The report URL has port 5000 built in and the environment supplies only the address, so the
    // server cannot take a free port here. Its 500 also shows that these reports are sent once
    // each, even with an empty address.
    RecordingServer server(500, 0ms, 5000);
    ASSERT_EQ(server.port(), 5000) << "port 5000 is taken";
    ScopedEnv report("MORVEL_REPORT_ADDRESS", "127.0.0.1");
    SendPlanFailureReport("");
    SendPlanFailureReport("00:1A:2B:3C:4D:5E");
    EXPECT_EQ(server.targets(), (std::vector<std::string>{"/report?Mac=&PreError=dlPlaneError",
                                                          "/report?Mac=00:1A:2B:3C:4D:5E&PreError=dlPlaneError"}));
}

} // namespace
} // namespace morvel
