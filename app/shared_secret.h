// The secret shared with the download engine: written into the engine configuration's secret line when it is
// unpacked and sent as "token:" + secret with every request of the session that started that engine, so the
// two always agree. The value itself lives in the engine session; this names the shipped value and the rule
// a stored value must follow.
#pragma once

#include <string>

namespace morvel {

// The value the program ships with.
inline constexpr const char* kShippedSharedSecret = "QMRTZ";

// A secret ends up as the value of one configuration line, so only printable ASCII without blanks is accepted
// (0x21..0x7E), and at least one character.
bool IsUsableSecret(const std::string& secret);

} // namespace morvel
