// gzip decoding with zlib, in 16 KiB output pieces.
#include "reporting/gunzip.h"

#include <algorithm>
#include <array>
#include <limits>
#include <zlib.h>

namespace morvel {
namespace {

// 32 KiB window plus 16: accept the gzip wrapper only.
constexpr int kGzipWindowBits = 15 + 16;
constexpr std::size_t kPieceSize = 16384;

// Ends the inflater on every way out.
class Inflater {
public:
    Inflater() { ok_ = inflateInit2(&stream_, kGzipWindowBits) == Z_OK; }
    ~Inflater() {
        if (ok_) {
            inflateEnd(&stream_);
        }
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }
    // Ends the inflater now; false when zlib reports an inconsistent state.
    bool End() {
        ok_ = false;
        return inflateEnd(&stream_) == Z_OK;
    }

private:
    z_stream stream_{};
    bool ok_ = false;
};

} // namespace

GunzipResult GunzipPieces(const GunzipSource& source, const GunzipSink& sink) {
    Inflater inflater;
    if (!inflater.ok()) {
        return GunzipResult::Rejected;
    }
    z_stream& stream = inflater.stream();
    std::array<char, kPieceSize> piece{};
    std::size_t total = 0;
    bool needInput = true;
    for (;;) {
        if (stream.avail_in == 0 && needInput) {
            const std::string_view input = source();
            if (input.empty()) {
                break; // the input ended: what was decoded so far stands, as for a truncated stream
            }
            if (input.size() > std::numeric_limits<uInt>::max()) {
                return GunzipResult::Rejected; // zlib takes one input length of 32 bits
            }
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data())); // NOLINT: zlib only reads
            stream.avail_in = static_cast<uInt>(input.size());
        }
        stream.next_out = reinterpret_cast<Bytef*>(piece.data()); // NOLINT
        // Never past the cap, however the input was cut.
        const std::size_t offered = std::min(piece.size(), kMaxGunzipOutput - total);
        stream.avail_out = static_cast<uInt>(offered);
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR) {
            return GunzipResult::Rejected;
        }
        const std::size_t produced = offered - stream.avail_out;
        total += produced;
        if (produced > 0 && !sink(std::string_view(piece.data(), produced))) {
            return GunzipResult::Stopped;
        }
        if (total >= kMaxGunzipOutput) {
            return GunzipResult::Rejected;
        }
        if (result == Z_STREAM_END) {
            break;
        }
        // A full piece may leave output pending inside the decoder: ask it again before fetching more input.
        needInput = stream.avail_out != 0;
    }
    return inflater.End() ? GunzipResult::Decoded : GunzipResult::Rejected;
}

bool GunzipText(const std::string& input, std::string& output) {
    bool given = false;
    const GunzipSource source = [&input, &given]() -> std::string_view {
        if (given) {
            return {};
        }
        given = true;
        return input;
    };
    const GunzipSink sink = [&output](std::string_view piece) {
        output.append(piece);
        return true;
    };
    return GunzipPieces(source, sink) == GunzipResult::Decoded;
}

} // namespace morvel
