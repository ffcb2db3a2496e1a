// The ANSI code page. A character it lacks is refused rather than replaced by a look-alike or a "?", so a
// folder name is never stored garbled.
#include "platform/code_page.h"

#include "platform/win32/text.h"

#include <windows.h>

namespace morvel::platform {

bool ToSystemCodePage(const std::string& text, std::string& bytes) {
    const std::wstring wide = win32::Widen(text);
    if (wide.empty()) {
        bytes.clear();
        return true;
    }
    // The code page's own default character must not pass for a real one either.
    if (win32::Narrow(wide) != text) {
        return false;
    }
    const int size = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const UINT codePage = ::GetACP();
    // UTF-8 as the ANSI code page (a UTF-8 process manifest) spells everything and takes no flags.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL* defaultUsed = utf8 ? nullptr : &usedDefault;
    const int length = ::WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, defaultUsed);
    if (length <= 0 || usedDefault) {
        return false;
    }
    std::string converted(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(codePage, flags, wide.data(), size, converted.data(), length, nullptr, defaultUsed);
    if (usedDefault) {
        return false;
    }
    bytes = std::move(converted);
    return true;
}

std::string FromSystemCodePage(const std::string& bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), length);
    return win32::Narrow(wide);
}

bool CanSpellInSystemCodePage(const std::string& text) {
    std::string bytes;
    return ToSystemCodePage(text, bytes);
}

} // namespace morvel::platform
