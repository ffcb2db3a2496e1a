// Tables for the package document readers and the name checks.
#include "controller/package_documents.h"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(ExtractQuoted, FollowsTheCursorThroughADocument) {
    struct Case {
        std::string text;
        std::string marker;
        std::size_t cursor;
        std::string value;
        std::size_t cursorAfter;
    };
    const Case cases[] = {
        {R"(<Http url="http://h/p">)", kBaseUrlMarker, 0, "http://h/p", 11},
        {R"(a name="x" name="y")", kNameMarker, 8, "y", 17}, // starts at the cursor, not before
        {R"(name="")", kNameMarker, 0, "", 6},
        {R"(name="unterminated)", kNameMarker, 0, "", 6}, // no closing quote: empty, cursor at value
        {R"(nothing here)", kNameMarker, 0, "", kNoPosition},
        {R"(name="x")", kNameMarker, kNoPosition, "", kNoPosition}, // a lost cursor stays lost
        {R"(NAME="x")", kNameMarker, 0, "", kNoPosition},           // case-sensitive
    };
    for (const Case& c : cases) {
        std::size_t cursor = c.cursor;
        EXPECT_EQ(ExtractQuoted(c.text, c.marker, cursor), c.value) << c.text;
        EXPECT_EQ(cursor, c.cursorAfter) << c.text;
    }
}

TEST(ExtractQuoted, PackageListMarkersInOrder) {
    const std::string doc = "<Package>\n<Http url=\"http://m.example/pkg\"/>\n<TotalSize size=\"1234\"/>\n"
                            "<Seed name=\"/seed/list.gz\" size=\"77\"/>\n</Package>\n";
    const PackageList list = ParsePackageList(doc);
    EXPECT_EQ(list.baseUrl, "http://m.example/pkg");
    EXPECT_EQ(list.totalSizeText, "1234");
    EXPECT_EQ(list.seedName, "/seed/list.gz");
    EXPECT_EQ(list.seedSizeText, "77");

    // A missing marker empties its value and every later one.
    const PackageList broken = ParsePackageList("<Http url=\"http://x\"/><Seed name=\"/s\" size=\"1\"/>");
    EXPECT_EQ(broken.baseUrl, "http://x");
    EXPECT_EQ(broken.totalSizeText, "");
    EXPECT_EQ(broken.seedName, "");
    EXPECT_EQ(broken.seedSizeText, "");
}

TEST(SeedFileNames, StopsAtTheFirstEmptyName) {
    EXPECT_EQ(SeedFileNames(R"(name="a" name="b/c" name="" name="d")"), (std::vector<std::string>{"a", "b/c"}));
    EXPECT_TRUE(SeedFileNames("").empty());
}

TEST(PlanNumber, ReadsOnlyACompleteLastLine) {
    const std::pair<std::string, long> cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n37", 37},
        {"37", 37},
        {"37\r\n", 0},
        {"x\n37\r", 0},
        {"x\n0x25", 37},
        {"x\n010", 8},
        {"x\n-5", -5},
        {"x\n+12", 12},
        {"x\n", 0},
        {"x\n12 ", 0},
        {"x\nabc", 0},
        {"", 0},
    };
    for (const auto& [reply, number] : cases) {
        EXPECT_EQ(PlanNumber(reply), number) << reply;
    }
}

TEST(NameChecks, KeepNamesInsideTheFolder) {
    const std::pair<std::string, bool> relative[] = {
        {"part0001.bin", true},
        {"pkg/part0001.bin", true},
        {"", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"a/../../x", false},
        {"a//b", false},
        {"a/", false},
        {"./a", false},
        {"a\\b", false},
        {"..", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [name, safe] : relative) {
        EXPECT_EQ(IsSafeRelativeName(name), safe) << name;
    }
    EXPECT_TRUE(IsSafeSeedLocation("/seed.gz"));
    EXPECT_TRUE(IsSafeSeedLocation("/s/seed.gz"));
    EXPECT_FALSE(IsSafeSeedLocation("seed.gz"));
    EXPECT_FALSE(IsSafeSeedLocation("//etc/passwd"));
    EXPECT_FALSE(IsSafeSeedLocation("/../outside"));
    EXPECT_FALSE(IsSafeSeedLocation("/"));
}

TEST(NameChecks, BaseUrlMustBeHttp) {
    const std::pair<std::string, bool> cases[] = {
        {"http://m.example/pkg", true},
        {"HTTPS://m.example", true},
        {"ftp://m.example", false},
        {"file:///etc", false},
        {"http:///path", false},
        {"http://", false},
        {"", false},
        {"http://a b/", false},
        {"javascript:x", false},
    };
    for (const auto& [url, ok] : cases) {
        EXPECT_EQ(IsHttpUrl(url), ok) << url;
    }
    EXPECT_EQ(UrlOrigin("http://127.0.0.1:8080/qd_setup.exe.data"), "http://127.0.0.1:8080");
    EXPECT_EQ(UrlOrigin("http://host"), "http://host");
    EXPECT_EQ(UrlOrigin("no-scheme"), "");
}

TEST(NeededGigabytes, RoundsDownThenAddsOne) {
    constexpr std::uint64_t GiB = 1073741824ULL;
    const std::tuple<std::uint64_t, std::uint64_t, std::uint64_t> cases[] = {
        {10 * GiB, 4 * GiB, 7}, // 6 + 1
        {10 * GiB, 0, 11},
        {10 * GiB, 10 * GiB, 1},
        {10 * GiB, 12 * GiB, 1}, // more on disk than the total
        {GiB - 1, 0, 1},
        {GiB, 0, 2},
        {0, 0, 1},
    };
    for (const auto& [total, present, needed] : cases) {
        EXPECT_EQ(NeededGigabytes(total, present), needed) << total << " " << present;
    }
}

} // namespace
} // namespace morvel
