// gzip decoding with zlib, in 16 KiB output pieces.
#include "reporting/gunzip.h"

#include <array>
#include <limits>
#include <zlib.h>

namespace morvel {
namespace {

// 32 KiB window plus 16: accept the gzip wrapper only.
constexpr int kGzipWindowBits = 15 + 16;
constexpr std::size_t kPieceSize = 16384;

} // namespace

bool GunzipText(const std::string& input, std::string& output) {
    if (input.size() > std::numeric_limits<uInt>::max()) {
        return false; // zlib takes one input length of 32 bits
    }
    z_stream stream{};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data())); // NOLINT: zlib does not write it
    stream.avail_in = static_cast<uInt>(input.size());
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) {
        return false;
    }
    std::array<char, kPieceSize> piece{};
    std::size_t total = 0;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(piece.data()); // NOLINT
        stream.avail_out = static_cast<uInt>(piece.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR) {
            inflateEnd(&stream);
            return false;
        }
        const std::size_t produced = piece.size() - stream.avail_out;
        output.append(piece.data(), produced);
        total += produced;
        if (total >= kMaxGunzipOutput) {
            inflateEnd(&stream);
            return false;
        }
        // A piece left partly empty means the decoder has nothing more to give for this input.
        if (stream.avail_out != 0) {
            break;
        }
    }
    return inflateEnd(&stream) == Z_OK;
}

} // namespace morvel
