// Fresh random UUIDs.
#pragma once

#include <string>

namespace morvel::platform {

// A new UUID in its 36-character lower-case text form. Returns false when none can be made.
bool CreateUuidText(std::string& text);

} // namespace morvel::platform

namespace morvel {

// The identity text of the settings and the reports: a new lower-case UUID text, or "error_uuID" when none can
// be made.
std::string MakeUuidText();

} // namespace morvel
