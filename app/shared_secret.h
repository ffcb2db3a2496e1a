// The secret shared with the download engine: written into the engine configuration's secret line when it is
// unpacked and sent as "token:" + secret with every request of the session that started that engine, so the
// two always agree. Nobody but the program's own engine child needs it, so unless the user stored one in the
// settings it is made afresh for every launch and never leaves the private configuration and the requests.
#pragma once

#include <string>

namespace morvel {

// A secret ends up as the value of one configuration line, so only printable ASCII without blanks is accepted
// (0x21..0x7E), and at least one character.
bool IsUsableSecret(const std::string& secret);

// A fresh secret of 128 bits from the system's random source, as 32 lower-case hexadecimal digits. Never
// empty: should the random source fail, the bits come from the standard library's random device.
std::string MakeEngineSecret();

} // namespace morvel
