// Random bytes from the system's cryptographic source.
#pragma once

#include <cstddef>

namespace morvel::platform {

// Fills `size` bytes at `buffer`. Returns false when the system source fails.
bool SystemRandomBytes(void* buffer, std::size_t size);

} // namespace morvel::platform
