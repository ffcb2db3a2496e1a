// The sleep inhibitor on Windows: the calling thread's execution state. ES_CONTINUOUS keeps the state until the
// same thread changes it again (or ends), so the owner calls from one thread only.
#include "platform/sleep_inhibitor.h"

#include <windows.h>

#include <utility>

namespace morvel::platform {
namespace {

// Turns requests to keep the machine awake into changes of the calling thread's execution state,
// and reports them as lines of text. Hold compares a request with held_, so a repeated one reaches
// neither the system nor the report, and the destructor releases a hold that is still open. As the
// state belongs to a thread, the destructor has to run on the thread that called Hold; elsewhere
// it would clear the wrong thread's state.
constexpr const char* kMeans = "the thread's execution state (system required)";

class ExecutionStateInhibitor final : public SleepInhibitor {
public:
    explicit ExecutionStateInhibitor(Report report) : report_(std::move(report)) {}

    ~ExecutionStateInhibitor() override {
        if (held_) {
            Release("the inhibitor was closed");
        }
    }

    ExecutionStateInhibitor(const ExecutionStateInhibitor&) = delete;
    ExecutionStateInhibitor& operator=(const ExecutionStateInhibitor&) = delete;

    void Hold(bool awake, const std::string& why) override {
        if (awake == held_) {
            return;
        }
        if (!awake) {
            Release(why);
            return;
        }
        if (::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0) {
            // A refusal is reported once per object, however often it recurs. held_ stays false,
            // so the next Hold(true, ...) asks the system again.
            if (!saidUnavailable_) {
                saidUnavailable_ = true;
                Say("sleep not inhibited: the system refused " + std::string(kMeans));
            }
            return;
        }
        held_ = true;
        Say("sleep inhibited: " + why + ", through " + kMeans);
    }

private:
    void Release(const std::string& why) {
        ::SetThreadExecutionState(ES_CONTINUOUS);
        held_ = false;
        Say("sleep allowed again: " + why);
    }

    void Say(const std::string& line) const {
        if (report_) {
            report_(line);
        }
    }

    Report report_;
    bool held_ = false;
    bool saidUnavailable_ = false;
};

} // namespace

std::unique_ptr<SleepInhibitor> MakeSleepInhibitor(SleepInhibitor::Report report) {
    return std::make_unique<ExecutionStateInhibitor>(std::move(report));
}

} // namespace morvel::platform
