// The log file on Windows: a plain file in the user's local application data, written at its end and shared
// for reading and deleting, so a user can read or clear the log while the program runs.
#include "platform/log_file.h"

#include "platform/win32/text.h"

#include <windows.h>

#include <shlobj.h>

namespace morvel::platform {
namespace {

HANDLE AsHandle(LogFileHandle file) {
    return reinterpret_cast<HANDLE>(file); // NOLINT(performance-no-int-to-ptr)
}

// A plain disk file with one name, not a link or a device.
bool IsPlainFile(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           info.nNumberOfLinks == 1;
}

std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

} // namespace

std::string DefaultLogFolder() {
    wchar_t buffer[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_LOCAL_APPDATA, TRUE)) {
        return {};
    }
    return win32::Narrow(buffer) + "\\morvel";
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(win32::Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreatePrivateFolders(const std::string& folder) {
    // Each folder inherits the user's own permissions from the profile folder above it.
    for (std::size_t separator = folder.find_first_of("\\/", 3); separator != std::string::npos;
         separator = folder.find_first_of("\\/", separator + 1)) {
        ::CreateDirectoryW(win32::Widen(folder.substr(0, separator)).c_str(), nullptr);
    }
    ::CreateDirectoryW(win32::Widen(folder).c_str(), nullptr);
    return IsFolder(folder);
}

LogFileHandle OpenPrivateAppendFile(const std::string& path, std::uint64_t& size) {
    HANDLE file = ::CreateFileW(win32::Widen(path).c_str(), FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return kNoLogFile;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!IsPlainFile(file, info)) {
        ::CloseHandle(file);
        return kNoLogFile;
    }
    size = SizeOf(info);
    return reinterpret_cast<LogFileHandle>(file);
}

bool IsStillNamed(LogFileHandle file, const std::string& path, std::uint64_t& size) {
    HANDLE named = ::CreateFileW(win32::Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION byName{};
    const bool readName = ::GetFileInformationByHandle(named, &byName) != 0;
    ::CloseHandle(named);
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!readName || !IsPlainFile(AsHandle(file), opened) ||
        byName.dwVolumeSerialNumber != opened.dwVolumeSerialNumber || byName.nFileIndexHigh != opened.nFileIndexHigh ||
        byName.nFileIndexLow != opened.nFileIndexLow) {
        return false;
    }
    size = SizeOf(opened);
    return true;
}

std::size_t AppendToLogFile(LogFileHandle file, const char* data, std::size_t size) {
    // One writer holds the file (the log's lock is held around this), so seeking to the end appends.
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(AsHandle(file), zero, nullptr, FILE_END)) {
        return 0;
    }
    std::size_t written = 0;
    while (written < size) {
        const std::size_t left = size - written;
        DWORD n = 0;
        if (!::WriteFile(AsHandle(file), data + written, left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left), &n,
                         nullptr) ||
            n == 0) {
            break;
        }
        written += n;
    }
    return written;
}

bool TruncateLogFile(LogFileHandle file) {
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(AsHandle(file), zero, nullptr, FILE_BEGIN) && ::SetEndOfFile(AsHandle(file));
}

void CloseLogFile(LogFileHandle file) {
    if (file != kNoLogFile) {
        ::CloseHandle(AsHandle(file));
    }
}

bool RenameFile(const std::string& from, const std::string& to) {
    return ::MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

} // namespace morvel::platform
