// UUIDs from libuuid.
#include "platform/uuid.h"

#include <uuid/uuid.h>

namespace morvel::platform {

bool CreateUuidText(std::string& text) {
    uuid_t id;
    uuid_generate(id);
    // Room for 36 characters and the terminating zero that uuid_unparse_lower writes.
    char buffer[37] = {};
    uuid_unparse_lower(id, buffer);
    text.assign(buffer, 36);
    return text.size() == 36;
}

} // namespace morvel::platform
