// Free space in gigabytes and the subfolder name.
#include "controller/folder_space.h"

#include <gtest/gtest.h>

namespace morvel {
namespace {

class FixedSpace : public platform::System {
public:
    FixedSpace(bool ok, std::uint64_t bytes) : ok_(ok), bytes_(bytes) {}
    bool QueryFreeBytes(const std::string&, std::uint64_t& bytes) override {
        if (ok_) {
            bytes = bytes_;
        }
        return ok_;
    }

private:
    bool ok_;
    std::uint64_t bytes_;
};

TEST(FreeGigabytes, WholeMebibytesOverAThousandTwentyFour) {
    constexpr std::uint64_t MiB = 1048576ULL;
    EXPECT_EQ(GigabytesFromFreeBytes(15 * 1024 * MiB), 15.0);
    EXPECT_LT(GigabytesFromFreeBytes(15 * 1024 * MiB - 1), 15.0); // one byte short loses a whole mebibyte
    EXPECT_EQ(GigabytesFromFreeBytes(MiB - 1), 0.0);
    EXPECT_GT(GigabytesFromFreeBytes(~0ULL), 4000000.0); // saturates instead of wrapping

    FixedSpace failing(false, 100 * 1024 * MiB);
    EXPECT_EQ(FreeGigabytes(failing, "/anywhere"), 0.0); // a failed query is no space
    FixedSpace nine(true, 9 * 1024 * MiB);
    EXPECT_EQ(FreeGigabytes(nine, "/anywhere"), 9.0);
}

TEST(FolderInside, OneSeparatorOfTheSystemsOwnSpelling) {
    struct Case {
        const char* folder;
        char separator;
        const char* path;
    };
    const Case cases[] = {
        {R"(C:\Users\a\Downloads)", '\\', R"(C:\Users\a\Downloads\morvel_2024_3_9_14_5)"},
        {R"(Z:\)", '\\', R"(Z:\morvel_2024_3_9_14_5)"},
        // Typed with the other separator, or ending in one: shown and stored as Windows spells paths.
        {"D:/games/", '\\', R"(D:\games\morvel_2024_3_9_14_5)"},
        {R"(D:\下载 #1/游戏\)", '\\', R"(D:\下载 #1\游戏\morvel_2024_3_9_14_5)"},
        {R"(\\server\share)", '\\', R"(\\server\share\morvel_2024_3_9_14_5)"},
        {"/srv/games", '/', "/srv/games/morvel_2024_3_9_14_5"},
        {"/", '/', "/morvel_2024_3_9_14_5"},
        {"/srv/games/", '/', "/srv/games/morvel_2024_3_9_14_5"},
        // On Linux a backslash is a character of a name.
        {R"(/srv/a\b)", '/', R"(/srv/a\b/morvel_2024_3_9_14_5)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderInside(c.folder, SubfolderName(2024, 3, 9, 14, 5), c.separator), c.path) << c.folder;
    }
    EXPECT_EQ(FolderSpelledWith("C:/dl/a", '\\'), R"(C:\dl\a)");
    EXPECT_EQ(FolderSpelledWith(R"(/srv/a\b)", '/'), R"(/srv/a\b)");
}

TEST(SubfolderName, NoLeadingZeros) {
    EXPECT_EQ(SubfolderName(2024, 3, 9, 14, 5), "morvel_2024_3_9_14_5");
    EXPECT_EQ(SubfolderName(2025, 12, 31, 0, 0), "morvel_2025_12_31_0_0");
}

} // namespace
} // namespace morvel
