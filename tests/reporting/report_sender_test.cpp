// ReportSender with real HTTP requests to local servers scripted to answer late or never: posting never waits,
// jobs run one at a time in posting order, and shutdown gives them no more than its grace.
#include "reporting/report_sender.h"

#include "reporting/http_client.h"
#include "scripted_server.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>

using namespace std::chrono_literals;

namespace morvel {
namespace {

using test::HoldOpen;
using test::PauseFor;
using test::ScriptedServer;
using test::SendBytes;
using test::waitFor;
using Clock = std::chrono::steady_clock;

const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::string UrlOf(const ScriptedServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/report";
}

// What the jobs did, in the order they did it; shared with jobs that may outlive the test body.
class Log {
public:
    void Add(const std::string& entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
    }
    std::vector<std::string> Entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// A job that sends one request and logs `name` with its verdict.
ReportSender::Job Request(std::string url, std::shared_ptr<Log> log, std::string name) {
    return [url = std::move(url), log = std::move(log), name = std::move(name)] {
        std::string reply;
        log->Add(name + (HttpGet(url, reply) ? " ok" : " failed"));
    };
}

TEST(ReportSenderTest, PostNeverWaitsForASilentServerAndJobsRunInOrderOnceItAnswers) {
    ScriptedServer late;
    late.Serve({PauseFor(3s), SendBytes(kOkReply)});
    ScriptedServer prompt;
    prompt.Serve({SendBytes(kOkReply)});
    auto log = std::make_shared<Log>();

    ReportSender sender;
    const auto started = Clock::now();
    sender.Post(Request(UrlOf(late), log, "start"));
    sender.Post(Request(UrlOf(prompt), log, "progress"));
    sender.Post([log] { log->Add("plain"); });
    // Well under the server's silence: the posts did not wait for it.
    EXPECT_LT(Clock::now() - started, 1500ms);

    ASSERT_TRUE(waitFor([&log] { return log->Entries().size() == 3; }, 30s));
    // Had the jobs run side by side, the prompt server's request would have ended first.
    EXPECT_EQ(log->Entries(), (std::vector<std::string>{"start ok", "progress ok", "plain"}));
    EXPECT_TRUE(sender.Shutdown(kReportShutdownGrace));
}

TEST(ReportSenderTest, ShutdownRunsWhatIsQueuedWithinTheGrace) {
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    auto log = std::make_shared<Log>();
    ReportSender sender;
    for (int i = 0; i < 3; ++i) {
        servers.push_back(std::make_unique<ScriptedServer>());
        servers.back()->Serve({SendBytes(kOkReply)});
        sender.Post(Request(UrlOf(*servers.back()), log, "report " + std::to_string(i)));
        // A failing job takes nothing else down with it.
        sender.Post([] { throw std::runtime_error("a job that fails"); });
    }
    EXPECT_TRUE(sender.Shutdown(kReportShutdownGrace));
    EXPECT_EQ(log->Entries(), (std::vector<std::string>{"report 0 ok", "report 1 ok", "report 2 ok"}));
    sender.Post([log] { log->Add("after shutdown"); });
    EXPECT_TRUE(sender.Shutdown(kReportShutdownGrace));
    EXPECT_EQ(log->Entries().size(), 3u);
}

TEST(ReportSenderTest, ShutdownLeavesAHangingJobBehindAfterTheGrace) {
    ScriptedServer silent;
    silent.Serve({HoldOpen()}); // accepts and never answers: the request ends only at the receive timeout
    auto log = std::make_shared<Log>();
    {
        ReportSender sender;
        sender.Post("hanging", [url = UrlOf(silent), log] {
            log->Add("hanging started");
            std::string reply;
            log->Add(HttpGet(url, reply) ? "hanging ok" : "hanging failed");
        });
        sender.Post("queued", [log] { log->Add("queued behind it"); });
        ASSERT_TRUE(waitFor([&log] { return !log->Entries().empty(); }, 30s));

        const auto started = Clock::now();
        std::vector<std::string> givenUp;
        EXPECT_FALSE(sender.Shutdown(300ms, &givenUp));
        // Named for the log at exit: the one under way first, then the queued ones.
        EXPECT_EQ(givenUp, (std::vector<std::string>{"hanging", "queued"}));
        const auto waited = Clock::now() - started;
        EXPECT_GE(waited, 300ms);
        // Far less than the hanging request takes.
        EXPECT_LT(waited, kHttpReceiveTimeout - 2s);
        sender.Post([log] { log->Add("after shutdown"); });
    }
    // The worker left behind ends with its request, and nothing queued runs after it.
    ASSERT_TRUE(waitFor([&log] { return log->Entries().size() == 2; }, 30s));
    EXPECT_EQ(log->Entries(), (std::vector<std::string>{"hanging started", "hanging failed"}));
}

} // namespace
} // namespace morvel
