// GunzipText on streams made here with zlib.
#include "reporting/gunzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace morvel {
namespace {

std::string Gzip(const std::string& text) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data())); // NOLINT
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data()); // NOLINT
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Many pieces of output: a file list of some 100 KB that compresses well but not trivially.
std::string FileList() {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += "packages/part" + std::to_string(i * 7919 % 100003) + ".bin|" + std::to_string(i * 31) + "\n";
    }
    return text;
}

TEST(GunzipTextTest, DecodesOrRefusesAsTheStreamDeserves) {
    const std::string list = FileList();
    ASSERT_GT(list.size(), 4u * 16384u);
    const std::string packed = Gzip(list);
    const std::string truncated = packed.substr(0, packed.size() / 2);

    struct Case {
        const char* name;
        std::string input;
        bool verdict;
    };
    const std::vector<Case> cases = {
        {"empty input", "", true},
        {"not gzip", "plain text, no gzip header at all", false},
        {"truncated stream", truncated, true},
        {"multi-piece stream", packed, true},
    };
    for (const auto& c : cases) {
        std::string out = "kept|";
        EXPECT_EQ(GunzipText(c.input, out), c.verdict) << c.name;
        ASSERT_EQ(out.substr(0, 5), "kept|") << c.name;
        const std::string decoded = out.substr(5);
        if (c.input == packed) {
            EXPECT_EQ(decoded, list);
        } else if (c.input == truncated) {
            EXPECT_FALSE(decoded.empty());
            EXPECT_LT(decoded.size(), list.size());
            EXPECT_EQ(decoded, list.substr(0, decoded.size()));
        } else {
            EXPECT_TRUE(decoded.empty()) << c.name;
        }
    }
}

TEST(GunzipTextTest, StopsAHostileStreamAtTheOutputCap) {
    // A few hundred kilobytes that would expand past the cap.
    const std::string bomb = Gzip(std::string(kMaxGunzipOutput + (1u << 20), 'A'));
    ASSERT_LT(bomb.size(), 2u << 20);
    std::string out;
    EXPECT_FALSE(GunzipText(bomb, out));
    EXPECT_LE(out.size(), kMaxGunzipOutput);
    EXPECT_GE(out.size(), kMaxGunzipOutput - 16384);
}

} // namespace
} // namespace morvel
