// One worker thread draining a FIFO of jobs; the shared state outlives the sender when the worker is left
// behind at shutdown.
#include "reporting/report_sender.h"

#include "platform/thread_name.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace morvel {

struct ReportSender::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue;
    std::vector<Completion> completed;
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
            state->changed.wait(lock, [&state] { return state->closing || !state->queue.empty(); });
            if (state->abandoned || state->queue.empty()) {
                break;
            }
            job = std::move(state->queue.front());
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

void ReportSender::Post(Job job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closing) {
            return;
        }
        state_->queue.push_back(std::move(job));
    }
    state_->changed.notify_all();
}

void ReportSender::PostWithResult(JobWithResult job) {
    // The worker holds the state alive on its own; a weak reference keeps the job from doing so in a cycle.
    Post([weak = std::weak_ptr<State>(state_), job = std::move(job)] {
        Completion done = job();
        const std::shared_ptr<State> state = weak.lock();
        if (done && state) {
            std::lock_guard lock(state->mutex);
            if (!state->abandoned) {
                state->completed.push_back(std::move(done));
            }
        }
    });
}

std::vector<ReportSender::Completion> ReportSender::TakeCompleted() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->completed, {});
}

bool ReportSender::Shutdown(std::chrono::milliseconds grace) {
    if (!worker_.joinable()) {
        return true;
    }
    std::unique_lock lock(state_->mutex);
    state_->closing = true;
    state_->changed.notify_all();
    if (state_->changed.wait_for(lock, grace, [this] { return state_->finished; })) {
        lock.unlock();
        worker_.join();
        return true;
    }
    state_->abandoned = true;
    std::deque<Job> dropped = std::exchange(state_->queue, {});
    std::vector<Completion> notTaken = std::exchange(state_->completed, {});
    lock.unlock();
    // The job under way may hang on a server for its whole bound; the program does not wait for it.
    worker_.detach();
    return false;
}

} // namespace morvel
