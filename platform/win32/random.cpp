/*
 * Fills the caller's buffer from the system's preferred random generator and returns false when
 * that call fails.
 */
#include "platform/random.h"

#include <windows.h>

#include <bcrypt.h>

namespace morvel::platform {

bool SystemRandomBytes(void* buffer, std::size_t size) {
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

} // namespace morvel::platform
