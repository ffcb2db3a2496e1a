// The identity text made from the system's UUIDs, the same on every system.
#include "platform/uuid.h"

namespace morvel {

std::string MakeUuidText() {
    std::string text;
    if (!platform::CreateUuidText(text)) {
        return "error_uuID";
    }
    return text;
}

} // namespace morvel
