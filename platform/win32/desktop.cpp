// Desktop hand-offs on Windows: the shell's "open" for files and folders, and the user's Run key value that
// starts the program at logon.
#include "platform/desktop.h"

#include "platform/win32/text.h"

#include <windows.h>

#include <shellapi.h>

namespace morvel::platform {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The user's own Run key, like the settings: writable without elevation, so the program never needs (nor
// passes on to the installer it starts) administrator rights. A fresh profile may not have the key yet.
LONG OpenRunKey(bool create, HKEY& key) {
    key = nullptr;
    return create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                      nullptr, &key, nullptr)
                  : ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
}

} // namespace

bool OpenWithDesktop(const std::string& target, const std::string& workingDir) {
    const std::wstring file = win32::Widen(target);
    const std::wstring folder = win32::Widen(workingDir);
    const HINSTANCE result = ::ShellExecuteW(nullptr, nullptr, file.c_str(), nullptr,
                                             folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL);
    // Values above 32 mean success; anything else is an error code.
    return reinterpret_cast<INT_PTR>(result) > 32; // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

std::string AutostartEntryPath(const std::string& name) {
    return "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\" + name;
}

bool WriteAutostartEntry(const std::string& name, const std::string& program, const std::string& argument) {
    HKEY key = nullptr;
    if (OpenRunKey(true, key) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring data = L"\"" + win32::Widen(program) + L"\" " + win32::Widen(argument);
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    const LONG result = ::RegSetValueExW(key, win32::Widen(name).c_str(), 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(data.c_str()), bytes); // NOLINT
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool RemoveAutostartEntry(const std::string& name) {
    HKEY key = nullptr;
    const LONG opened = OpenRunKey(false, key);
    if (opened != ERROR_SUCCESS) {
        // No key, no value.
        return opened == ERROR_FILE_NOT_FOUND;
    }
    const LONG result = ::RegDeleteValueW(key, win32::Widen(name).c_str());
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

} // namespace morvel::platform
