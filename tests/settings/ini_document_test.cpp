// IniDocument parse rules, error record and written form.
#include "settings/ini_document.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

namespace morvel {
namespace {

// ReadText returns false at the tenth line, but what came before it stays readable. Blank and
// comment lines count towards the line number. The second [Setting] continues the first, so "last"
// replaces the earlier "a = b", while After comes behind the bad line and is never stored.
TEST(IniDocumentTest, ParsesLinesAndRecordsTheFirstBadOne) {
    IniDocument document;
    EXPECT_FALSE(document.ReadText("top = level\n"
                                   "  [ Setting ]  \r\n"
                                   "# comment\n"
                                   "\t\n"
                                   " Key\t=  a = b \r\n"
                                   "[Other]\n"
                                   "x=1\n"
                                   "[Setting]\n"
                                   "Key = last\n"
                                   "; not a comment\n"
                                   "After = lost\n"));
    // Keys ahead of any section header belong to the section with the empty name.
    EXPECT_EQ(document.GetValue("", "top"), "level");
    EXPECT_EQ(document.GetValue("Setting", "Key"), "last");
    EXPECT_EQ(document.GetValue("Other", "x"), "1");
    EXPECT_EQ(document.GetValue("Setting", "After"), std::nullopt);
    EXPECT_EQ(document.GetValue("Missing", "x"), std::nullopt);
    EXPECT_EQ(document.LastError().message, "Parse Error.");
    EXPECT_EQ(document.LastError().line, "; not a comment");
    EXPECT_EQ(document.LastError().lineNumber, 10);

    // A document of its own, because above the value with the second '=' was overwritten. Only the
    // first '=' separates key and value.
    IniDocument first;
    ASSERT_TRUE(first.ReadText("[S]\nk = a = b\n"));
    EXPECT_EQ(first.GetValue("S", "k"), "a = b");
}

TEST(IniDocumentTest, MissingFileIsRecorded) {
    test::Sandbox sandbox;
    IniDocument document;
    const std::string path = (sandbox / "none.ini").string();
    EXPECT_FALSE(document.ReadFile(path));
    EXPECT_EQ(document.LastError().message, "Cannot Open File.");
    // No line was read, so the record carries the path in its place and the number 0.
    EXPECT_EQ(document.LastError().line, path);
    EXPECT_EQ(document.LastError().lineNumber, 0);
    EXPECT_TRUE(document.Sections().empty());
}

TEST(IniDocumentTest, ConvertsByStreamExtraction) {
    IniDocument document;
    ASSERT_TRUE(document.ReadText("[S]\nb0=0\nb1=1\nb2=2\nbx=yes\ni1=2048abc\ni2=abc\ni3=-12\ni4=+7\n"
                                  "i5=99999999999\n"));
    const std::vector<std::pair<const char*, std::optional<bool>>> bools = {
        {"b0", false}, {"b1", true}, {"b2", std::nullopt}, {"bx", std::nullopt}, {"none", std::nullopt}};
    for (const auto& [key, expected] : bools) {
        bool value = false;
        const bool ok = document.GetBool("S", key, value);
        // Folding the result into an optional keeps a stored false apart from a failed read: "0"
        // gives false, "2" gives nullopt.
        EXPECT_EQ(ok ? std::optional<bool>(value) : std::nullopt, expected) << key;
    }
    // Reading stops at the first character that does not fit, so "2048abc" gives 2048. 99999999999
    // is too large for an int and counts as a failure, not as a clipped value.
    const std::vector<std::pair<const char*, std::optional<int>>> ints = {
        {"i1", 2048}, {"i2", std::nullopt}, {"i3", -12}, {"i4", 7}, {"i5", std::nullopt}};
    for (const auto& [key, expected] : ints) {
        int value = 0;
        const bool ok = document.GetInt("S", key, value);
        EXPECT_EQ(ok ? std::optional<int>(value) : std::nullopt, expected) << key;
    }
}

TEST(IniDocumentTest, StoresOnlyWritableValuesAndWritesInByteOrder) {
    IniDocument document;
    EXPECT_TRUE(document.SetValue("b", "UUID", "  u \t"));
    EXPECT_TRUE(document.SetInt("b", "UploadSpeed", -1));
    EXPECT_TRUE(document.SetBool("b", "Enable", true));
    EXPECT_TRUE(document.SetValue("a", "k", "v"));
    EXPECT_FALSE(document.SetValue("b", "Empty", " \t "));
    EXPECT_FALSE(document.SetValue("b", "Break", "one\ntwo"));
    // The explicit length is needed because a plain literal would end at the NUL and give the
    // storable "a".
    EXPECT_FALSE(document.SetValue("b", "Nul", std::string("a\0b", 3)));
    // Section a comes first although it was added last. UUID precedes UploadSpeed because 'U'
    // (0x55) is below 'p' (0x70). The three refused keys leave no trace.
    EXPECT_EQ(document.Text(), "[a]\r\nk = v\r\n\r\n[b]\r\nEnable = 1\r\nUUID = u\r\nUploadSpeed = -1\r\n\r\n");
}

} // namespace
} // namespace morvel
