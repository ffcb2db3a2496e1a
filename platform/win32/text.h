// UTF-8 inside the core, UTF-16 at every Windows call: the two conversions the Windows platform files share.
#pragma once

#include <string>

namespace morvel::platform::win32 {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring Widen(const std::string& text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Narrow(const std::wstring& text);

} // namespace morvel::platform::win32
