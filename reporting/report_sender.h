// ReportSender: the one background thread through which every request to the maker's servers goes (the
// statistics, progress and plan-failure reports, and the plan fetch), so that the window thread never waits on
// the network. Jobs run one at a time, strictly in the order they were posted, so the servers see the reports in
// the order the download produced them; each job keeps its own attempts and bounds (reports.h, http_client.h).
//
// Threads: Post and Shutdown are called from one owning thread (the window
// thread); jobs run on the worker. A job must own everything it touches (capture by value, shared state through
// shared_ptr): after a Shutdown that ran out of time the worker is left behind and may outlive the sender and its
// owner. Nothing throws out of a job: an exception is caught and dropped.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace morvel {

// What the pending reports get when a sender is destroyed without an explicit Shutdown.
inline constexpr std::chrono::milliseconds kReportShutdownGrace{2000};

class ReportSender {
public:
    using Job = std::function<void()>;

    // Starts the worker.
    ReportSender();
    // Shutdown(kReportShutdownGrace) unless already shut down.
    ~ReportSender();
    ReportSender(const ReportSender&) = delete;
    ReportSender& operator=(const ReportSender&) = delete;

    // Queues `job` behind every job posted before it. Never waits for a job to run. Ignored after Shutdown.
    // `what` names the job when Shutdown gives it up ("completion statistics"); it must hold no secret.
    void Post(std::string what, Job job);
    void Post(Job job) { Post("report", std::move(job)); }

    // Stops taking jobs and gives those queued at most `grace` to finish. Returns true when all of them ran;
    // false when time ran out: the job under way is left to end on its own (the worker is detached) and the
    // queued ones never run; their names, the one under way first, go to `givenUp` when given.
    // Further calls do nothing and return true.
    bool Shutdown(std::chrono::milliseconds grace, std::vector<std::string>* givenUp = nullptr);

private:
    struct State;
    static void RunWorker(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread worker_;
};

} // namespace morvel
