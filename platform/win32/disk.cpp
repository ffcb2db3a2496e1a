// Free space and the read-only attribute, through the wide file APIs.
#include "platform/disk.h"

#include "platform/win32/text.h"

#include <windows.h>

namespace morvel::platform {

bool QueryFreeBytes(const std::string& path, std::uint64_t& bytes) {
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(win32::Widen(path).c_str(), &available, nullptr, nullptr)) {
        return false;
    }
    bytes = available.QuadPart;
    return true;
}

bool IsReadOnlyFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(win32::Widen(path).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

} // namespace morvel::platform
