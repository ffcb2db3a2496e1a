// One worker thread draining a FIFO of jobs; the shared state outlives the sender when the worker is left
// behind at shutdown.
#include "reporting/report_sender.h"

#include "platform/thread_name.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/thread_end.h"

namespace morvel {

struct ReportSender::State {
    struct Named {
        std::string what;
        Job job;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Named> queue;
    std::string running;    // the name of the job under way; empty between jobs
    bool closing = false;   // no more jobs are taken; the worker ends once the queue is empty
    bool abandoned = false; // the owner gave up waiting: queued jobs are dropped
    bool finished = false;  // the worker has left its loop
};

void ReportSender::RunWorker(const std::shared_ptr<State>& state) {
    platform::SetCurrentThreadName("morvel-reports");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(state->mutex);
            state->running.clear();
            state->changed.wait(lock, [&state] { return state->closing || !state->queue.empty(); });
            if (state->abandoned || state->queue.empty()) {
                break;
            }
            job = std::move(state->queue.front().job);
            state->running = std::move(state->queue.front().what);
            state->queue.pop_front();
        }
        try {
            job();
        } catch (...) { // NOLINT(bugprone-empty-catch): a failed report changes nothing for the download
        }
    }
    {
        std::lock_guard lock(state->mutex);
        state->finished = true;
    }
    state->changed.notify_all();
}

ReportSender::ReportSender() : state_(std::make_shared<State>()) {
    worker_ = std::thread([state = state_] { RunWorker(state); });
}

ReportSender::~ReportSender() {
    Shutdown(kReportShutdownGrace);
}

void ReportSender::Post(std::string what, Job job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closing) {
            return;
        }
        state_->queue.push_back({std::move(what), std::move(job)});
    }
    state_->changed.notify_all();
}

bool ReportSender::Shutdown(std::chrono::milliseconds grace, std::vector<std::string>* givenUp) {
    if (!worker_.joinable()) {
        return true;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->changed.notify_all();
    const std::shared_ptr<State> state = state_;
    // The job under way may hang on a server for its whole bound; past the grace the program goes on without it.
    if (platform::JoinOrLeaveBehind(
            worker_,
            [&state] {
                std::lock_guard lock(state->mutex);
                return state->finished;
            },
            std::chrono::steady_clock::now() + grace)) {
        return true;
    }
    // What the worker is at now is what is given up: it may have finished a job or two since the deadline.
    std::lock_guard lock(state_->mutex);
    state_->abandoned = true;
    std::deque<State::Named> dropped = std::exchange(state_->queue, {});
    if (givenUp != nullptr) {
        if (!state_->running.empty()) {
            givenUp->push_back(state_->running);
        }
        for (const State::Named& job : dropped) {
            givenUp->push_back(job.what);
        }
    }
    return state_->finished;
}

} // namespace morvel
