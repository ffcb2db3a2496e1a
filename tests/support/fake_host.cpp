// The recording window stand-in.
#include "support/fake_host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace morvel::test {

// statusTexts grows only when the text differs from its last entry: setting A, A, B, A leaves A,
// B, A. statusText takes the new text on each call.
void FakeHost::SetStatusText(const std::string& text) {
    if (statusTexts.empty() || statusTexts.back() != text) {
        statusTexts.push_back(text);
        // MORVEL_TEST_TRACE=1 prints the status line as it changes, with a timestamp.
        if (std::getenv("MORVEL_TEST_TRACE") != nullptr) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            // The remainder keeps the stamp to six digits, so it starts over every 1000 seconds;
            // use it for the gaps between lines, not as a time of day.
            std::fprintf(stderr, "[%lld] status: %s\n", static_cast<long long>(ms.count() % 1000000), text.c_str());
        }
    }
    statusText = text;
}

void FakeHost::SetProgressRange(int lower, int upper) {
    rangeLower = lower;
    rangeUpper = upper;
}

// The text is stored before the handler runs, so a handler that reads folderEditText already sees
// the new value.
void FakeHost::SetFolderEditText(const std::string& text) {
    folderEditText = text;
    if (onFolderEditChanged) {
        onFolderEditChanged(text); // a text-changed signal fires for programmatic changes too
    }
}

MessageAnswer FakeHost::ShowMessageBox(const MessageBoxRequest& request) {
    messages.push_back(request);
    if (std::getenv("MORVEL_TEST_TRACE") != nullptr) {
        std::fprintf(stderr, "message: %s | %s\n", request.title.c_str(), request.text.c_str());
    }
    // The hook runs after the request was recorded and before an answer is taken, so it can look
    // at messages.back() or still add the answer to this very box.
    if (whileMessageOpen) {
        whileMessageOpen(request);
    }
    // An Ok box leaves the script alone. With one scripted Yes, an Ok box followed by a question
    // gives Ok and then Yes.
    if (request.buttons == MessageButtons::Ok) {
        return MessageAnswer::Ok;
    }
    if (answers.empty()) {
        return MessageAnswer::No;
    }
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::string> FakeHost::ChooseFolder(const std::string& title) {
    pickerTitles.push_back(title);
    if (pickedFolders.empty()) {
        return std::nullopt;
    }
    // An entry may itself be nullopt, which scripts a cancel between two choices: nullopt followed
    // by "/a" cancels the first picker and returns "/a" from the second.
    std::optional<std::string> folder = pickedFolders.front();
    pickedFolders.pop_front();
    return folder;
}

void FakeHost::ShowReadOnlyFolderWarning(const std::string& title, const std::string& text) {
    readOnlyWarnings.push_back(title + "|" + text);
}

void FakeHost::ShowSlowDownloadPrompt() {
    ++slowPrompts;
    if (whilePromptOpen) {
        whilePromptOpen();
    }
}

void FakeHost::RequestClose() {
    ++closeRequests;
    if (onClose) {
        onClose();
    }
}

std::vector<std::string> FakeHost::messageTexts() const {
    std::vector<std::string> texts;
    for (const MessageBoxRequest& request : messages) {
        texts.push_back(request.text);
    }
    return texts;
}

// Failing queries are counted too, and they leave `bytes` as the caller set it.
bool FakeSystem::QueryFreeBytes(const std::string&, std::uint64_t& bytes) {
    ++freeQueries;
    if (!freeBytes) {
        return false;
    }
    bytes = *freeBytes;
    return true;
}

// The match is on the exact string: "/a" in the set does not cover "/a/" or "/a/b".
bool FakeSystem::IsReadOnlyFolder(const std::string& path) {
    return readOnly.count(path) != 0;
}

bool FakeSystem::CanSpellInSystemCodePage(const std::string& text) {
    return !canSpell || canSpell(text);
}

namespace {

class RecordingInhibitor final : public platform::SleepInhibitor {
public:
    explicit RecordingInhibitor(FakeSystem& system) : system_(system) {}
    ~RecordingInhibitor() override {
        // Going away while held leaves its own entry, so a test can tell a forgotten release from
        // a proper "allow".
        if (held_) {
            system_.sleepRequests.emplace_back("destroyed while inhibited");
            system_.sleepInhibited = false;
        }
    }
    RecordingInhibitor(const RecordingInhibitor&) = delete;
    RecordingInhibitor& operator=(const RecordingInhibitor&) = delete;

    void Hold(bool awake, const std::string& why) override {
        // Every call is recorded, even one that repeats the present state, so sleepRequests shows
        // redundant calls as well.
        system_.sleepRequests.push_back((awake ? "inhibit: " : "allow: ") + why);
        held_ = awake;
        system_.sleepInhibited = awake;
    }

private:
    FakeSystem& system_;
    bool held_ = false;
};

} // namespace

// The report callback is left unnamed and dropped, so it is never called from here.
std::unique_ptr<platform::SleepInhibitor> FakeSystem::MakeSleepInhibitor(platform::SleepInhibitor::Report) {
    return std::make_unique<RecordingInhibitor>(*this);
}

} // namespace morvel::test
