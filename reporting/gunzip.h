// In-memory decoder for one gzip stream (zlib). Pure function, safe from any thread.
#pragma once

#include <string>

namespace morvel {

// Appends the decoded bytes of the gzip stream `input` to `output`. Returns false on data the decoder rejects
// (not gzip, corrupt, needs a dictionary, out of memory); `output` then keeps what was decoded before the error.
// An empty or truncated stream returns true with whatever could be decoded.
bool GunzipText(const std::string& input, std::string& output);

} // namespace morvel
