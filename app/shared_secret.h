// The secret shared with the download engine: written into the engine configuration when it is unpacked and
// sent as "token:" + secret with every engine request, so the two always agree.
//
// A setting of the program: the settings store keeps it, the controller sets it once at load, before the
// first engine start. Safe from any thread (guarded internally). Changing it affects the next unpacking and
// every request from then on; an engine already running keeps the secret it was started with.
#pragma once

#include <string>

namespace morvel {

// The value the program ships with.
extern const char* const kShippedSharedSecret;

// The current secret; the shipped value until SetSharedSecret changed it.
std::string SharedSecret();

// Replaces the secret. It ends up as the value of one configuration line, so only printable ASCII without
// blanks is accepted (0x21..0x7E), and at least one character; anything else is refused with false and the
// previous secret stays.
bool SetSharedSecret(const std::string& secret);

} // namespace morvel
