// In-memory decoder for one gzip stream (zlib). Pure function, safe from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace morvel {

// Appends the decoded bytes of the gzip stream `input` to `output`. Returns false on data the decoder rejects
// (not gzip, corrupt, needs a dictionary, out of memory); `output` then keeps what was decoded before the error.
// An empty or truncated stream returns true with whatever could be decoded. Decoding stops with false once
// kMaxGunzipOutput bytes have been produced, so a small hostile stream cannot exhaust memory.
inline constexpr std::size_t kMaxGunzipOutput = std::size_t{256} << 20;

bool GunzipText(const std::string& input, std::string& output);

} // namespace morvel
