// Fresh random UUIDs.
#pragma once

#include <string>

namespace morvel::platform {

// A new UUID in its 36-character lower-case text form. Returns false when none can be made.
bool CreateUuidText(std::string& text);

} // namespace morvel::platform
