// The system code page of the settings file. Texts inside the program are UTF-8; the settings file keeps the
// bytes earlier releases wrote, in the system's code page (UTF-8 itself on Linux, the ANSI code page such as
// GBK on Windows), so a file written by an earlier release reads back.
#pragma once

#include <string>

namespace morvel::platform {

// `text` in the system code page. False, leaving `bytes` alone, when some character has no spelling there.
bool ToSystemCodePage(const std::string& text, std::string& bytes);
// UTF-8 for bytes in the system code page.
std::string FromSystemCodePage(const std::string& bytes);
// True when every character of `text` can be written in the system code page.
bool CanSpellInSystemCodePage(const std::string& text);

} // namespace morvel::platform
