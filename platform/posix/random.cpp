/*
 * Fills a buffer through getrandom and counts a short read as failure.
 */
#include "platform/random.h"

#include <sys/random.h>

namespace morvel::platform {

bool SystemRandomBytes(void* buffer, std::size_t size) {
    return ::getrandom(buffer, size, 0) == static_cast<ssize_t>(size);
}

} // namespace morvel::platform
