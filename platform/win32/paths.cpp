// Windows folders: the roaming application data folder, the user's temporary folder and the program's path.
#include "platform/paths.h"

#include "platform/win32/text.h"

#include <windows.h>

#include <shlobj.h>

#include <vector>

namespace morvel::platform {

std::string AppDataDirectory() {
    // Asks the system to create the folder when it is missing, as the roaming data folder may not exist yet.
    wchar_t buffer[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_APPDATA, TRUE)) {
        return {};
    }
    return win32::Narrow(buffer);
}

std::string TempDirectory() {
    // GetTempPathW's answer already ends with a backslash.
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    return win32::Narrow(std::wstring(buffer, length));
}

std::string RuntimeDirectory() {
    return TempDirectory();
}

std::string ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            return win32::Narrow(std::wstring(buffer.data(), length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace morvel::platform
