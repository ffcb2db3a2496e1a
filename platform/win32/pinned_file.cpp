// PinnedFile on Windows: a handle that shares reading only, opened on the name itself (a reparse point is not
// followed), and a volume and file id check of the path.
#include "platform/pinned_file.h"

#include "platform/win32/text.h"

#include <windows.h>

namespace morvel::platform {
namespace {

constexpr DWORD kLargestRead = 1U << 30;

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle); // NOLINT(performance-no-int-to-ptr)
}

// A plain file on a disk: no folder, no reparse point (a link or a junction under the name), no device or pipe.
bool IsPlainFile(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

} // namespace

PinnedFile::PinnedFile(const std::string& path) {
    // Sharing reading only: while held, nobody can open the file for writing, delete it or rename it, and a
    // file somebody already writes cannot be opened.
    HANDLE file = ::CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!IsPlainFile(file, info)) {
        ::CloseHandle(file);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

PinnedFile::~PinnedFile() {
    if (handle_ != kNone) {
        ::CloseHandle(AsHandle(handle_));
    }
}

long PinnedFile::Read(char* data, std::size_t size) {
    if (handle_ == kNone) {
        return -1;
    }
    DWORD got = 0;
    const DWORD piece = size > kLargestRead ? kLargestRead : static_cast<DWORD>(size);
    if (!::ReadFile(AsHandle(handle_), data, piece, &got, nullptr)) {
        return -1;
    }
    return static_cast<long>(got);
}

bool PinnedFile::StillNamedBy(const std::string& path) const {
    BY_HANDLE_FILE_INFORMATION held{};
    if (handle_ == kNone || !::GetFileInformationByHandle(AsHandle(handle_), &held)) {
        return false;
    }
    // Attributes only, sharing everything, so this open never collides with the held handle or anybody else's.
    HANDLE named = ::CreateFileW(win32::Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = IsPlainFile(named, info);
    ::CloseHandle(named);
    return plain && info.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
           info.nFileIndexHigh == held.nFileIndexHigh && info.nFileIndexLow == held.nFileIndexLow;
}

} // namespace morvel::platform
