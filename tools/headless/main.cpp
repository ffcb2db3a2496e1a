// morvel-headless: runs the download controller without a window. It writes the windows' status trace
// (TracingHost: "status: ...", "box: <title>|<text>", "mode: <n>", "end: <code>") and, of its own,
// "answer: yes|no" after each question and "page: <address>" for the page; a console host answers questions from
// the command line, and the controller is driven with the real 500 ms status tick. Used by the headless demo, the
// end-to-end checks and the benchmarks. It writes the diagnostic log in its usual place
// ($XDG_STATE_HOME/morvel/morvel.log), like the window.
//
//   morvel-headless [--folder DIR] [--autorun] [--answer yes|no] [--install] [--close-at-percent N]
//                   [--assume-free-gb N] [--timeout SECONDS] [--control] [--engine-port N]
//
// --engine-port gives the engine another port than the program's 6800 (tests give each program a free one).
// With --control the start button is not pressed at start-up; each SIGUSR1 presses it (start, pause, resume),
// as the wake-up benchmark does (Linux only: Windows has no such signal). Between ticks the program sleeps on its
// outside requests (control_wait.h), and with the status timer stopped (idle, paused) it sleeps until a request or
// the --timeout comes.
//
// Exit status: the controller's own exit code (0) when it ends the program; 1 when the download could not
// start; 2 on --timeout; 64 on a usage error.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controller/controller_host.h"
#include "controller/download_controller.h"
#include "platform/arguments.h"
#include "platform/process.h"
#include "platform/system.h"
#include "program/program.h"
#include "tools/headless/control_wait.h"
#include "ui/common/status_trace.h"
#include "ui/common/tracing_host.h"

namespace {

using morvel::ControllerMode;
using morvel::MessageAnswer;
using morvel::MessageBoxRequest;
using morvel::MessageButtons;

constexpr auto kTickPeriod = std::chrono::milliseconds(500);

bool gInterrupted = false;

class ConsoleHost : public morvel::ControllerHost {
public:
    explicit ConsoleHost(bool answerYes) : answerYes_(answerYes) {}

    morvel::DownloadController* controller = nullptr;
    bool timerRunning = false;
    std::optional<int> exitCode;

    void SetStatusText(const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPosition(int) override {}
    void ShowFolderEdit(bool) override {}
    void ShowBrowseButton(bool) override {}
    void ShowProgressBar(bool) override {}
    void SetFolderEditText(const std::string& text) override {
        if (controller != nullptr) {
            controller->OnFolderEditChanged(text);
        }
    }
    void MoveFolderEditCaretToEnd() override {}
    void SetStartButtonMode(ControllerMode) override {}
    void SetStartButtonEnabled(bool) override {}
    MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override {
        if (request.buttons == MessageButtons::Ok) {
            return MessageAnswer::Ok;
        }
        morvel::WriteTraceLine("answer", answerYes_ ? "yes" : "no");
        return answerYes_ ? MessageAnswer::Yes : MessageAnswer::No;
    }
    std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
    void ShowReadOnlyFolderWarning(const std::string&, const std::string&) override {}
    void ShowSlowDownloadPrompt() override {}
    void RequestClose() override {
        if (controller != nullptr) {
            controller->OnClose();
        }
    }
    void NavigatePage(const std::string& url) override { morvel::WriteTraceLine("page", url); }
    void StartStatusTimer() override { timerRunning = true; }
    void StopStatusTimer() override { timerRunning = false; }
    void RequestStatusTickSoon() override { morvel::headless::RequestTick(); }
    void EndProcess(int code) override { exitCode = code; }

private:
    bool answerYes_;
};

// This machine, optionally reporting a fixed free-space figure (for small disks and tmpfs).
class HeadlessSystem : public morvel::platform::System {
public:
    std::optional<std::uint64_t> assumedFreeBytes;

    bool QueryFreeBytes(const std::string& path, std::uint64_t& bytes) override {
        if (assumedFreeBytes) {
            bytes = *assumedFreeBytes;
            return true;
        }
        return System::QueryFreeBytes(path, bytes);
    }
};

int Usage(const char* problem) {
    std::fprintf(stderr,
                 "morvel-headless: %s\nusage: morvel-headless [--folder DIR] [--autorun] [--answer yes|no] "
                 "[--install] [--close-at-percent N] [--assume-free-gb N] [--timeout SECONDS] [--control] "
                 "[--engine-port N]\n",
                 problem);
    return 64;
}

bool ParseNumber(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= 0;
}

} // namespace

int main(int argc, char** argv) {
    morvel::platform::LoadLibrariesFromSystemFolderOnly();
    std::optional<std::string> folder;
    bool autorun = false;
    bool answerYes = true;
    bool install = false;
    long closeAtPercent = -1;
    long timeoutSeconds = 0;
    bool control = false;
    long enginePort = 0;
    auto system = std::make_shared<HeadlessSystem>();
    const std::vector<std::string> args = morvel::platform::ProgramArguments(argc, argv);
    const std::size_t count = args.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < count;
        long number = 0;
        if (arg == "--autorun" || arg == "autorun") {
            autorun = true;
        } else if (arg == "--control") {
            control = true;
        } else if (arg == "--install") {
            install = true;
        } else if (arg == "--folder" && hasValue) {
            folder = args[++i];
        } else if (arg == "--answer" && hasValue) {
            const std::string answer = args[++i];
            if (answer != "yes" && answer != "no") {
                return Usage("--answer takes yes or no");
            }
            answerYes = answer == "yes";
        } else if (arg == "--close-at-percent" && hasValue && ParseNumber(args[i + 1].c_str(), number)) {
            closeAtPercent = number;
            ++i;
        } else if (arg == "--assume-free-gb" && hasValue && ParseNumber(args[i + 1].c_str(), number)) {
            system->assumedFreeBytes = static_cast<std::uint64_t>(number) << 30;
            ++i;
        } else if (arg == "--engine-port" && hasValue && ParseNumber(args[i + 1].c_str(), number) && number > 0 &&
                   number < 65536) {
            enginePort = number;
            ++i;
        } else if (arg == "--timeout" && hasValue && ParseNumber(args[i + 1].c_str(), number)) {
            timeoutSeconds = number;
            ++i;
        } else {
            return Usage(("unknown or incomplete option " + arg).c_str());
        }
    }

    // Before any thread starts, so that every thread leaves the requests to the main loop.
    morvel::headless::PrepareControlRequests();

    morvel::Program program(autorun, system);
    ConsoleHost host(answerYes);
    morvel::TracingHost tracingHost(host, true);
    morvel::DownloadController& controller = program.Controller();
    controller.AttachHost(tracingHost);
    host.controller = &controller;
    if (enginePort != 0) {
        controller.Engine().SetAddress(morvel::EngineAddress{morvel::kEngineRpcHost, static_cast<int>(enginePort)});
    }
    // Whatever ends the run, the reports still pending are waited for (within their bounds) before the exit.
    const auto finish = [&program](int code) {
        if (!program.Finish()) {
            std::printf("reports given up at exit (see the diagnostic log)\n");
        }
        return code;
    };
    controller.OnInitDialog();
    if (!autorun) {
        if (folder) {
            host.SetFolderEditText(*folder);
        }
        if (!control) {
            controller.OnStartButton();
        }
    }
    if (host.exitCode) {
        return finish(*host.exitCode);
    }
    if (!control && controller.Mode() == ControllerMode::Idle) {
        std::printf("not started\n");
        return finish(1);
    }

    const auto started = std::chrono::steady_clock::now();
    const auto deadline = timeoutSeconds > 0 ? started + std::chrono::seconds(timeoutSeconds)
                                             : std::chrono::steady_clock::time_point::max();
    auto next = started + kTickPeriod;
    bool ticking = false;
    while (!host.exitCode) {
        // Sleeps until the next tick while the timer runs, else until a request or the deadline.
        if (host.timerRunning && !ticking) {
            next = std::chrono::steady_clock::now() + kTickPeriod;
        }
        ticking = host.timerRunning;
        const auto wakeAt = std::min(ticking ? next : std::chrono::steady_clock::time_point::max(), deadline);
        const morvel::headless::ControlRequest request = morvel::headless::WaitForControlRequest(wakeAt);
        if (request == morvel::headless::ControlRequest::Press) {
            controller.OnStartButton();
            continue;
        }
        if (request == morvel::headless::ControlRequest::Close) {
            gInterrupted = true;
        } else if (request != morvel::headless::ControlRequest::Tick &&
                   std::chrono::steady_clock::now() < std::min(ticking ? next : deadline, deadline)) {
            continue; // woken early (an unrelated interruption)
        }
        if (ticking && std::chrono::steady_clock::now() >= next) {
            next += kTickPeriod;
        }
        if (gInterrupted || (timeoutSeconds > 0 &&
                             std::chrono::steady_clock::now() - started >= std::chrono::seconds(timeoutSeconds))) {
            const bool timedOut = !gInterrupted;
            std::printf("%s\n", timedOut ? "timeout: closing" : "interrupted: closing");
            controller.OnClose();
            if (host.exitCode) {
                return finish(timedOut ? 2 : *host.exitCode);
            }
            gInterrupted = false; // the close question was answered no
            continue;
        }
        // An asked-for tick is delivered with the timer stopped too (the engine start's outcome during a pause).
        if ((host.timerRunning && ticking) || request == morvel::headless::ControlRequest::Tick) {
            controller.OnStatusTick();
        }
        if (host.exitCode) {
            break;
        }
        if (closeAtPercent >= 0 && controller.Mode() == ControllerMode::Downloading &&
            controller.Status().P2PState == morvel::kStageDownloading &&
            controller.Status().Percentage >= static_cast<float>(closeAtPercent)) {
            std::printf("closing at %.0f%%\n", static_cast<double>(controller.Status().Percentage));
            closeAtPercent = -1;
            controller.OnClose();
        } else if (controller.Mode() == ControllerMode::ReadyToInstall) {
            if (install) {
                controller.OnStartButton();
                install = false; // a failed launch has shown its message; end through the close path
            } else {
                controller.OnClose();
            }
        }
    }
    return finish(*host.exitCode);
}
