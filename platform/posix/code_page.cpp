// On Linux the system code page is UTF-8: every text is spelled as it is.
#include "platform/code_page.h"

namespace morvel::platform {

bool ToSystemCodePage(const std::string& text, std::string& bytes) {
    bytes = text;
    return true;
}

std::string FromSystemCodePage(const std::string& bytes) {
    return bytes;
}

bool CanSpellInSystemCodePage(const std::string& /*text*/) {
    return true;
}

} // namespace morvel::platform
