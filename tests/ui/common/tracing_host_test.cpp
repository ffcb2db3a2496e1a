// The trace written in front of a window's host: what it writes, and that the host gets every call unchanged.
#include "ui/common/tracing_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/fake_host.h"

namespace morvel {
namespace {

std::string ReadAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        text.append(buffer, n);
    }
    std::fseek(file, 0, SEEK_END);
    return text;
}

struct TraceFile {
    std::FILE* file = std::tmpfile();
    ~TraceFile() { std::fclose(file); }
};

TEST(TracingHost, WritesWhatTheUserIsShownAndPassesEveryCallOn) {
    TraceFile out;
    ASSERT_NE(out.file, nullptr);
    test::FakeHost window;
    TracingHost host(window, true, out.file);

    std::string traceWhileOpen;
    window.whileMessageOpen = [&](const MessageBoxRequest&) { traceWhileOpen = ReadAll(out.file); };
    window.answers.push_back(MessageAnswer::Yes);

    host.SetStatusText("连接中");
    host.SetStatusText("连接中");
    host.SetStartButtonMode(ControllerMode::Downloading);
    host.SetProgressRange(0, 100);
    host.SetProgressPosition(42);
    host.SetStartButtonEnabled(false);
    host.NavigatePage("http://127.0.0.1/page");
    const MessageAnswer answer =
        host.ShowMessageBox({"取消确认", "第一行\n第二行\r", MessageIcon::Warning, MessageButtons::YesNo, true});
    host.ShowReadOnlyFolderWarning("提示", "只读");
    host.ShowSlowDownloadPrompt();
    host.SetStatusText("");
    host.StartStatusTimer();
    host.EndProcess(0);
    host.EndProcess(0);

    EXPECT_EQ(ReadAll(out.file), "status: 连接中\n"
                                 "mode: 1\n"
                                 "box: 取消确认|第一行\\n第二行\\r\n"
                                 "box: 提示|只读\n"
                                 "box: 下载速度提示|\n"
                                 "status: \n"
                                 "end: 0\n");
    // The box is in the trace before it blocks, so a test can answer it.
    EXPECT_EQ(traceWhileOpen, "status: 连接中\nmode: 1\nbox: 取消确认|第一行\\n第二行\\r\n");

    EXPECT_EQ(answer, MessageAnswer::Yes);
    EXPECT_EQ(window.statusText, "");
    ASSERT_EQ(window.buttonModes.size(), 1U);
    EXPECT_EQ(window.buttonModes[0], ControllerMode::Downloading);
    EXPECT_EQ(window.rangeUpper, 100);
    ASSERT_EQ(window.positions.size(), 1U);
    EXPECT_FALSE(window.startEnabled);
    ASSERT_EQ(window.navigations.size(), 1U);
    EXPECT_EQ(window.messages.size(), 1U);
    EXPECT_EQ(window.readOnlyWarnings.size(), 1U);
    EXPECT_EQ(window.slowPrompts, 1);
    EXPECT_TRUE(window.timerRunning);
    EXPECT_EQ(window.exitCode, 0);
}

TEST(TracingHost, WritesNothingWhenOff) {
    TraceFile out;
    ASSERT_NE(out.file, nullptr);
    test::FakeHost window;
    TracingHost host(window, false, out.file);
    host.SetStatusText("连接中");
    host.SetStartButtonMode(ControllerMode::Paused);
    host.ShowSlowDownloadPrompt();
    host.EndProcess(3);
    EXPECT_EQ(ReadAll(out.file), "");
    EXPECT_EQ(window.statusText, "连接中");
    EXPECT_EQ(window.slowPrompts, 1);
    EXPECT_EQ(window.exitCode, 3);
}

} // namespace
} // namespace morvel
