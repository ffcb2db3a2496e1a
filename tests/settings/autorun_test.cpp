// The autostart entry in a private XDG_CONFIG_HOME, read back by the Desktop Entry rules.
#include "settings/autorun.h"

#include "support/fixtures.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace morvel {
namespace {

// The value of `key` in the entry's text, with the string escapes undone.
std::string EntryValue(const std::string& text, const std::string& key) {
    // The newline in front ties the key to the start of a line, so "Name" is not found inside a
    // longer key that ends in it. A key on the very first line would not match; in a desktop entry
    // the group header stands there.
    const std::size_t start = text.find("\n" + key + "=");
    if (start == std::string::npos) {
        return {};
    }
    // The 2 covers the newline and the '='. If no newline follows the value, substr takes the rest
    // of the text.
    const std::size_t from = start + key.size() + 2;
    const std::string raw = text.substr(from, text.find('\n', from) - from);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            // Any other escaped character stands for itself, so a doubled backslash becomes one.
            value += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
        } else {
            value += raw[i];
        }
    }
    return value;
}

// Splits an Exec value into arguments: blanks separate, double quotes group, and inside quotes a backslash
// escapes '"', '`', '$' and '\'; "%%" is a literal percent sign.
std::vector<std::string> ExecArguments(const std::string& exec) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false;
    // Tells an empty quoted argument from no argument at all: `a "" b` gives three arguments,
    // while two blanks in a row add nothing.
    bool started = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // This has to come before the quote test, or an escaped quote would end the quoted part.
        if (inQuotes && c == '\\' && i + 1 < exec.size()) {
            current += exec[++i];
        } else if (c == '"') {
            inQuotes = !inQuotes;
            started = true;
        } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            // Skips one of the two signs, so "100%%" becomes "100%".
            current += exec[++i];
            started = true;
        } else if (c == ' ' && !inQuotes) {
            if (started) {
                args.push_back(current);
            }
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started) {
        args.push_back(current);
    }
    return args;
}

TEST(AutorunTest, EntryStartsThisProgramWithExactlyAutorun) {
    test::Sandbox sandbox;
    test::ScopedEnv config("XDG_CONFIG_HOME", sandbox.path().string());
    const auto entry = sandbox / "autostart" / "Morvel下载器.desktop";
    AppSettings settings;

    settings.EnableAutoRun = false;
    // With the setting off, the call must not create an entry.
    AddAutorun(settings, "/opt/Morvel Games/morvel");
    EXPECT_FALSE(std::filesystem::exists(entry));

    settings.EnableAutoRun = true;
    // The second path combines blanks, quotes, '$', backticks, a backslash and a percent sign. Its
    // backslash is escaped once for the quoting and again for the string value, which is why the
    // two helpers are applied one after the other. The second round also writes over an existing
    // entry: leftover text of the first would show up, as EntryValue returns the first match.
    for (const std::string& program : {(sandbox / "Program Files" / "Morvel 下载器" / "morvel").string(),
                                       std::string("/opt/odd \"name\" $HOME `x` back\\slash 100% done/morvel")}) {
        AddAutorun(settings, program);
        const std::string text = test::readFile(entry);
        EXPECT_EQ(EntryValue(text, "Name"), "Morvel下载器");
        EXPECT_EQ(ExecArguments(EntryValue(text, "Exec")), (std::vector<std::string>{program, "autorun"}))
            << EntryValue(text, "Exec");
    }

    RemoveAutorun();
    EXPECT_FALSE(std::filesystem::exists(entry));
    RemoveAutorun(); // a missing entry is fine
    // The folder itself stays, and an empty one shows that no temporary file was left in it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sandbox / "autostart"), {}), 0);
}

TEST(AutorunTest, ProgramPathWithALineBreakWritesNoEntry) {
    test::Sandbox sandbox;
    test::ScopedEnv config("XDG_CONFIG_HOME", sandbox.path().string());
    AppSettings settings;
    settings.EnableAutoRun = true;
    // Written as it is, the part after the line break would become an Exec line of its own, so the
    // expected result is no entry at all.
    AddAutorun(settings, "/opt/morvel\nExec=/bin/sh");
    EXPECT_FALSE(std::filesystem::exists(sandbox / "autostart" / "Morvel下载器.desktop"));
}

TEST(AutorunTest, DefaultProgramIsTheRunningOne) {
    test::Sandbox sandbox;
    test::ScopedEnv config("XDG_CONFIG_HOME", sandbox.path().string());
    AppSettings settings;
    settings.EnableAutoRun = true;
    AddAutorun(settings);
    const std::string text = test::readFile(sandbox / "autostart" / "Morvel下载器.desktop");
    const auto args = ExecArguments(EntryValue(text, "Exec"));
    // Stops the test here if the count is wrong, since the lines below index into args.
    ASSERT_EQ(args.size(), 2u);
    // Compares the files themselves and not the path texts, because /proc/self/exe is a link to
    // the running program.
    EXPECT_TRUE(std::filesystem::equivalent(args[0], "/proc/self/exe"));
    EXPECT_EQ(args[1], "autorun");
}

TEST(AutorunTest, UnwritableConfigFolderIsSilent) {
    test::Sandbox sandbox;
    // A plain file in the folder's place makes both calls fail even for root, whom permission bits
    // would not stop.
    test::writeFile(sandbox / "autostart", "a file where the folder should be");
    test::ScopedEnv config("XDG_CONFIG_HOME", sandbox.path().string());
    AppSettings settings;
    settings.EnableAutoRun = true;
    AddAutorun(settings, "/usr/bin/morvel");
    RemoveAutorun();
    EXPECT_EQ(test::readFile(sandbox / "autostart"), "a file where the folder should be");
}

} // namespace
} // namespace morvel
