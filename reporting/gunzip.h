// Decoder for one gzip stream (zlib): whole in memory, or piece by piece from a source to a sink so that neither
// the stream nor its text has to be held whole. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace morvel {

// Decoding stops with a failure once this many bytes have been produced, so a small hostile stream cannot
// exhaust memory or time.
inline constexpr std::size_t kMaxGunzipOutput = std::size_t{256} << 20;

// Appends the decoded bytes of the gzip stream `input` to `output`. Returns false on data the decoder rejects
// (not gzip, corrupt, needs a dictionary, out of memory) or past kMaxGunzipOutput; `output` then keeps what was
// decoded before. An empty or truncated stream returns true with whatever could be decoded.
bool GunzipText(const std::string& input, std::string& output);

// Gives the next compressed bytes; an empty view means the input has ended (a read error ends it the same way).
// The view must stay valid until the next call.
using GunzipSource = std::function<std::string_view()>;
// Takes each decoded piece as it comes (at most 16 KiB, valid only during the call). Returns false to stop.
using GunzipSink = std::function<bool(std::string_view piece)>;

enum class GunzipResult {
    Decoded,  // the stream ended, or the input ended early (a truncated stream): GunzipText's true
    Rejected, // GunzipText's false: not gzip, corrupt, needs a dictionary, out of memory, past kMaxGunzipOutput
    Stopped,  // the sink asked to stop
};

// Decodes the gzip stream that `source` supplies, handing the text to `sink` piece by piece. Memory stays at
// the decoder's window and one piece, whatever the stream expands to. Same verdicts as GunzipText.
GunzipResult GunzipPieces(const GunzipSource& source, const GunzipSink& sink);

} // namespace morvel
