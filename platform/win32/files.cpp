// Windows file helpers: wide-character opens, and replacement by a flushed sibling file moved over the old one.
#include "platform/files.h"

#include "platform/win32/text.h"

#include <windows.h>

#include <io.h>

#include <atomic>

namespace morvel::platform {
namespace {

// Read multiplies this by 64, so one call asks for at most 1 MiB.
constexpr DWORD kReadPiece = 16 * 1024;
constexpr int kTemporaryNameAttempts = 100;

// Shared by every thread that replaces a file. The atomic increment hands two simultaneous callers
// different numbers, so they don't compete for one temporary name.
std::atomic<unsigned> gTemporaryCounter{0};

// A new file beside `path`; CREATE_NEW never opens an existing name.
HANDLE CreateSiblingTemporary(const std::string& path, std::wstring& temporary) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        // With path "a.txt", process id 4120 and counter 7 the name is "a.txt.4120-7.tmp". Staying
        // in the target's folder keeps the later move a rename on the same volume.
        temporary = win32::Widen(path + "." + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(gTemporaryCounter++) + ".tmp");
        HANDLE file =
            ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name that is already taken is worth another number. Any other error, such as a
        // missing folder, would repeat, so the invalid handle goes back at once.
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

bool WriteWhole(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD piece = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        // A success that wrote nothing counts as failure, or the loop would never end.
        if (!::WriteFile(file, bytes.data(), piece, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

} // namespace

// `written` may be null. Otherwise it receives the count reached even on failure, so the caller
// can tell a partial write from none. A size of 0 succeeds without calling _write.
bool WriteAll(int fd, const void* data, std::size_t size, std::size_t* written) {
    const auto* next = static_cast<const char*>(data);
    std::size_t done = 0;
    bool ok = true;
    while (done < size) {
        const std::size_t left = size - done;
        // _write reports its count as an int, so pieces of at most 1 GiB keep the result positive.
        const unsigned piece = left > 0x40000000U ? 0x40000000U : static_cast<unsigned>(left);
        const int n = ::_write(fd, next + done, piece);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written != nullptr) {
        *written = done;
    }
    return ok;
}

// The new file gets the folder's inherited permissions; the permission bits of the other platforms have no
// counterpart here.
ReplaceFileResult ReplaceFileAtomically(const std::string& path, std::string_view bytes, unsigned /*newFileMode*/) {
    std::wstring temporary;
    HANDLE file = CreateSiblingTemporary(path, temporary);
    if (file == INVALID_HANDLE_VALUE) {
        return ReplaceFileResult::CannotCreate;
    }
    // The flush comes before the move, so the final name doesn't get to refer to data that is
    // still only in the cache.
    const bool complete = WriteWhole(file, bytes) && ::FlushFileBuffers(file);
    // The temporary was opened without sharing, so it must be closed before MoveFileExW can rename
    // it. It is closed after a failed write too, which lets the clean-up delete it. Until the move
    // succeeds, the old file at `path` keeps its contents.
    const bool closed = ::CloseHandle(file) != 0;
    if (!complete || !closed ||
        !::MoveFileExW(temporary.c_str(), win32::Widen(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(temporary.c_str());
        return ReplaceFileResult::CannotWrite;
    }
    return ReplaceFileResult::Replaced;
}

// Sharing reads and writes so that a file the engine still writes can be looked at.
ReadOnlyFile::ReadOnlyFile(const std::string& path) : file_(kNoReadFile) {
    HANDLE file = ::CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // Pipes, devices and folders are refused. The handle is closed and file_ stays kNoReadFile,
    // which the destructor and Size check for.
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(file);
        return;
    }
    file_ = reinterpret_cast<ReadFileHandle>(file); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

ReadOnlyFile::~ReadOnlyFile() {
    if (file_ != kNoReadFile) {
        ::CloseHandle(reinterpret_cast<HANDLE>(file_)); // NOLINT(performance-no-int-to-ptr)
    }
}

// Returns the bytes read, 0 at the end of the file and -1 on failure. A large request is cut to
// one piece, so a caller that wants the whole file must call until it gets 0.
long ReadOnlyFile::Read(char* data, std::size_t size) {
    DWORD got = 0;
    const DWORD piece = size > kReadPiece * 64 ? kReadPiece * 64 : static_cast<DWORD>(size);
    if (!::ReadFile(reinterpret_cast<HANDLE>(file_), data, piece, &got, nullptr)) { // NOLINT
        return -1;
    }
    return static_cast<long>(got);
}

bool ReadOnlyFile::Size(std::uint64_t& size) const {
    LARGE_INTEGER length{};
    if (file_ == kNoReadFile || !::GetFileSizeEx(reinterpret_cast<HANDLE>(file_), &length)) { // NOLINT
        return false;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

// Links are left alone along with folders, and a path that cannot be queried is ignored. The
// outcome of the deletion is not reported.
void RemoveIfPlainFile(const std::string& path) {
    const std::wstring wide = win32::Widen(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
        ::DeleteFileW(wide.c_str());
    }
}

} // namespace morvel::platform
