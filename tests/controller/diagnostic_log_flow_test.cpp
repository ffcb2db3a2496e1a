// The diagnostic log a real download writes: the real controller, engine and local mirror, the log in the test's
// sandbox. What support needs to see is there, and what must stay private is not.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/controller_world.h"

namespace morvel {
namespace {

using test::kMiB;

class DiagnosticLogFlow : public test::ControllerWorld {
protected:
    bool logHas(const std::string& text) const { return diagnosticText().find(text) != std::string::npos; }
    bool logMatches(const std::string& pattern) const {
        return std::regex_search(diagnosticText(), std::regex(pattern));
    }
};

// A package file the mirror answers 404 for: the log names the file with the engine's own error code and message,
// next to the launch, the fatal message and how the engine ended.
TEST_F(DiagnosticLogFlow, FailedDownloadNamesTheFileAndTheEngineError) {
    startMirror(3 * kMiB, 3, {"--missing", "part0002.bin"});
    initWithDownloadFolder();
    pressStart();
    ASSERT_TRUE(tickUntil([&] { return host->exitCode.has_value(); }));
    ASSERT_EQ(host->messageTexts(), std::vector<std::string>{kFatalEngineText});

    EXPECT_TRUE(logHas("program start: version ")) << diagnosticText();
    EXPECT_TRUE(logHas("download start into " + downloads + "\n"));
    EXPECT_TRUE(logMatches(R"(engine launched: pid \d+, version \d+\.\d+\.\d+, private folder /\S+)"));
    EXPECT_TRUE(logHas("stage 14 (package files)"));
    EXPECT_TRUE(logMatches(R"(file complete: part0001\.bin, 1048576 bytes in \d+\.\d s)"));
    // The engine's own words, as its last status reply said them while the fatal message was up.
    const std::string replyMark = "last status reply: ";
    ASSERT_NE(fatalContext.find(replyMark), std::string::npos) << fatalContext;
    const auto reply = nlohmann::json::parse(fatalContext.substr(fatalContext.find(replyMark) + replyMark.size()));
    const std::string code = reply.at("result").at("errorCode");
    const std::string message = reply.at("result").at("errorMessage");
    ASSERT_NE(code, "0");
    ASSERT_FALSE(message.empty());
    EXPECT_TRUE(logHas("engine error on part0002.bin: errorCode " + code + ", errorMessage \"" + message + "\""))
        << diagnosticText();
    EXPECT_TRUE(logHas(std::string("message box [") + kNoticeTitle + "]: " + kFatalEngineText));
    EXPECT_TRUE(logMatches(R"(engine pid \d+ stopped in time)"));
    EXPECT_TRUE(logHas("program ends"));
}

// A whole download whose plan and statistics requests fail: the log says which request failed, on which attempt
// and why, and holds neither the RPC secret, the machine identity nor any UUID of the run, though the failing
// requests carried them.
TEST_F(DiagnosticLogFlow, FailedReportsAreExplainedAndNoSecretIsWritten) {
    startMirror(3 * kMiB, 3, {"--stat-status", "500", "--plan-status", "500"});
    initWithDownloadFolder();
    pressStart();
    ASSERT_TRUE(tickUntil([&] { return controller->Mode() == ControllerMode::ReadyToInstall || host->exitCode; }));
    ASSERT_EQ(controller->Mode(), ControllerMode::ReadyToInstall) << fatalContext;
    controller->OnClose();
    ASSERT_TRUE(host->exitCode.has_value());
    // As the entry points do once the window has gone: the statistics still under way are waited for.
    ASSERT_TRUE(programObject->Finish());

    const std::string log = diagnosticText();
    EXPECT_TRUE(logHas("request failed: plan, attempt 1 of 1: answered \"HTTP/1.1 500")) << log;
    // Nothing listens on the report port in this test.
    EXPECT_TRUE(logHas("request failed: plan failure report, attempt 1 of 1: no reply (connection refused)"));
    for (const char* which : {"start", "completion"}) {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            EXPECT_TRUE(logHas(std::string("request failed: ") + which + " statistics, attempt " +
                               std::to_string(attempt) + " of 3: answered \"HTTP/1.1 500"))
                << which << " attempt " << attempt;
        }
    }
    for (const auto& file : mirror.files()) {
        EXPECT_TRUE(logMatches("file complete: " + std::regex_replace(file.name, std::regex(R"(\.)"), R"(\.)") + ", " +
                               std::to_string(file.size) + R"( bytes in \d+\.\d s)"))
            << file.name;
    }
    EXPECT_TRUE(logHas("close: download complete"));

    std::vector<std::string> secrets{controller->Engine().Secret(), controller->Settings().UUID};
    if (!controller->MachineIdText().empty()) {
        secrets.push_back(controller->MachineIdText());
    }
    // Every UUID the run made went to the gift page.
    const std::string uuidMark = "uuId=";
    for (const std::string& page : host->navigations) {
        ASSERT_NE(page.find(uuidMark), std::string::npos) << page;
        secrets.push_back(page.substr(page.find(uuidMark) + uuidMark.size()));
    }
    for (const std::string& secret : secrets) {
        ASSERT_GE(secret.size(), 4U);
        EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds " << secret;
    }
    // Not even redacted: nothing handed the log a secret in the first place.
    EXPECT_EQ(log.find("***"), std::string::npos) << log;
}

} // namespace
} // namespace morvel
