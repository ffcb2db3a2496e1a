// GunzipText and GunzipPieces on streams made here with zlib.
#include "reporting/gunzip.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <zlib.h>

namespace morvel {
namespace {

std::string Gzip(const std::string& text) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the parameters set by deflateInit2, so it is asked for afterwards. With
    // that much room a single deflate call with Z_FINISH completes the stream.
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data())); // NOLINT
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data()); // NOLINT
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer from the upper bound to the bytes really written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Many pieces of output: a file list of some 100 KB that compresses well but not trivially.
std::string FileList() {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        // The multiplication modulo 100003 scatters the part numbers while keeping them the same
        // on each run: i = 1 gives 7919, i = 13 gives 102947 - 100003 = 2944.
        text += "packages/part" + std::to_string(i * 7919 % 100003) + ".bin|" + std::to_string(i * 31) + "\n";
    }
    return text;
}

TEST(GunzipTextTest, DecodesOrRefusesAsTheStreamDeserves) {
    const std::string list = FileList();
    // Makes sure the text spans more than four output pieces of 16384 bytes; a shorter list would
    // not exercise the multi-piece path.
    ASSERT_GT(list.size(), 4u * 16384u);
    const std::string packed = Gzip(list);
    const std::string truncated = packed.substr(0, packed.size() / 2);

    struct Case {
        const char* name;
        std::string input;
        bool verdict;
    };
    // Only input that is not gzip is refused. Empty and truncated streams count as success and
    // deliver whatever could be decoded.
    const std::vector<Case> cases = {
        {"empty input", "", true},
        {"not gzip", "plain text, no gzip header at all", false},
        {"truncated stream", truncated, true},
        {"multi-piece stream", packed, true},
    };
    for (const auto& c : cases) {
        // The prefix shows that GunzipText appends to the caller's string and leaves its contents
        // alone, even when it refuses the input.
        std::string out = "kept|";
        EXPECT_EQ(GunzipText(c.input, out), c.verdict) << c.name;
        ASSERT_EQ(out.substr(0, 5), "kept|") << c.name;
        const std::string decoded = out.substr(5);
        if (c.input == packed) {
            EXPECT_EQ(decoded, list);
        } else if (c.input == truncated) {
            // Half a stream must give a real beginning of the text: not empty, shorter than the
            // list, and equal to it as far as it goes.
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
    // Confirms that the input is small, so the refusal below can only come from the output size.
    ASSERT_LT(bomb.size(), 2u << 20);
    std::string out;
    EXPECT_FALSE(GunzipText(bomb, out));
    EXPECT_LE(out.size(), kMaxGunzipOutput);
    // Decoding has to run up to the cap, stopping at most one 16384-byte piece below it, rather
    // than giving up early.
    EXPECT_GE(out.size(), kMaxGunzipOutput - 16384);
}

// Hands `input` to the decoder in pieces of `step` bytes.
GunzipSource PiecesOf(const std::string& input, std::size_t step) {
    // The offset is shared, so copies of the returned function continue at one common position.
    // The input is captured by reference and must outlive the source.
    auto offset = std::make_shared<std::size_t>(0);
    return [&input, step, offset]() {
        // substr throws when it starts past the end, hence the clamp. Ten bytes in steps of 4 come
        // as 4, 4 and 2, then as empty views that mark the end of input.
        const std::string_view next = std::string_view(input).substr(std::min(*offset, input.size()), step);
        *offset += next.size();
        return next;
    };
}

// Independent of the code under test: one inflate call with room for everything the stream can give.
std::string ReferenceDecode(const std::string& input, std::size_t room) {
    z_stream stream{};
    inflateInit2(&stream, 15 + 16);
    std::string out(room, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data())); // NOLINT
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data()); // NOLINT
    stream.avail_out = static_cast<uInt>(out.size());
    // The return code is ignored on purpose: truncated input and junk after the end are both valid
    // here, and total_out tells how much text came out.
    inflate(&stream, Z_SYNC_FLUSH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

TEST(GunzipPiecesTest, GivesTheWholeTextWhateverTheInputPieces) {
    const std::string list = FileList();
    const std::string packed = Gzip(list);
    // Expands so far that one input byte gives many bytes of text: where the input runs out, the decoder may
    // still hold text for the last byte it took, which must not be lost.
    const std::string runs = std::string(std::size_t{1} << 20, 'A') + list;
    const std::string repetitive = Gzip(runs);
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"whole stream", packed},
        {"truncated stream", packed.substr(0, packed.size() / 2)},
        {"stream followed by junk", packed + "junk after the end"},
        {"empty input", ""},
    };
    // Gives 120 cuts, from 40 to 397 bytes, so the input runs out at many different points within
    // the compressed run.
    for (std::size_t cut = 40; cut < 400; cut += 3) {
        inputs.emplace_back("repetitive stream cut at " + std::to_string(cut), repetitive.substr(0, cut));
    }
    for (const auto& [name, input] : inputs) {
        // runs is the longest text any input can yield, so this room suffices for all of them,
        // with one byte to spare.
        const std::string expected = ReferenceDecode(input, runs.size() + 1);
        std::string whole;
        EXPECT_TRUE(GunzipText(input, whole)) << name;
        EXPECT_EQ(whole, expected) << name;
        // One byte at a time, an odd small size, a larger block, and a step past the end that
        // hands over the whole input at once.
        for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, input.size() + 1}) {
            std::string text;
            const GunzipResult result = GunzipPieces(PiecesOf(input, step), [&text](std::string_view piece) {
                // A sink may count on pieces of at most 16384 bytes.
                EXPECT_LE(piece.size(), 16384u);
                text.append(piece);
                return true;
            });
            EXPECT_EQ(result, GunzipResult::Decoded) << name << " step " << step;
            EXPECT_EQ(text, expected) << name << " step " << step;
        }
    }
}

TEST(GunzipPiecesTest, RefusesWhatGunzipTextRefuses) {
    const std::string bomb = Gzip(std::string(kMaxGunzipOutput + (1u << 20), 'A'));
    // The list holds its own copies of both strings for the whole loop, which PiecesOf needs
    // because it keeps a reference.
    for (const std::string& input : {std::string("plain text, no gzip header at all"), bomb}) {
        std::size_t total = 0;
        EXPECT_EQ(GunzipPieces(PiecesOf(input, 4096),
                               [&total](std::string_view piece) {
                                   total += piece.size();
                                   return true;
                               }),
                  GunzipResult::Rejected);
        // Pieces already handed over cannot be taken back on rejection, so the cap has to hold for
        // their sum.
        EXPECT_LE(total, kMaxGunzipOutput);
    }
}

TEST(GunzipPiecesTest, StopsWhenTheSinkSaysSo) {
    const std::string packed = Gzip(FileList());
    std::size_t pieces = 0;
    const GunzipResult result = GunzipPieces(PiecesOf(packed, 512), [&pieces](std::string_view) {
        ++pieces;
        // Accepts the first piece and declines the second. The list fills more than four pieces,
        // so a final count of 2 proves that the sink is not called again after declining.
        return pieces < 2;
    });
    EXPECT_EQ(result, GunzipResult::Stopped);
    EXPECT_EQ(pieces, 2u);
}

} // namespace
} // namespace morvel
