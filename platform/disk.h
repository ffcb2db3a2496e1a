// File-system queries the core needs beyond std::filesystem.
#pragma once

#include <cstdint>
#include <string>

namespace morvel::platform {

// Bytes available to the calling user on the volume holding `path`. Returns false when the query fails
// (missing folder, no permission); `bytes` is then left unchanged.
bool QueryFreeBytes(const std::string& path, std::uint64_t& bytes);

// True when `path` is a folder the calling user cannot create files in (the stand-in for the read-only
// attribute), or when its state cannot be read at all.
bool IsReadOnlyFolder(const std::string& path);

} // namespace morvel::platform
