// Windows folders and own files through the wide APIs. A launch folder gets an access list of its own that
// grants the user and SYSTEM alone and inherits nothing, so it stays private wherever %TEMP% points.
#include "platform/folders.h"

#include "platform/paths.h"
#include "platform/random.h"
#include "platform/win32/security.h"
#include "platform/win32/text.h"

#include <windows.h>

#include <cerrno>

namespace morvel::platform {
namespace {

constexpr int kNewFolderAttempts = 100;

DWORD AttributesOf(const std::string& path) {
    return ::GetFileAttributesW(win32::Widen(path).c_str());
}

} // namespace

// Any failed query counts as Missing, including one refused for lack of access. A junction carries
// the folder attribute, so it counts as Folder here; IsOwnFolder tells the two apart.
PathKind KindOf(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return PathKind::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::Other;
}

// A folder that is already there counts as success, while a file of that name does not. Missing
// parents are not created, so they must exist first.
bool MakeFolder(const std::string& path) {
    return ::CreateDirectoryW(win32::Widen(path).c_str(), nullptr) != 0 || KindOf(path) == PathKind::Folder;
}

// Works depth first, because RemoveDirectoryW only takes an empty folder. Files lose their
// read-only attribute before deletion, which would otherwise be refused. Single failures are
// passed over: whatever cannot be removed stays, along with the folders above it.
void RemoveFolderTree(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    // A link (junction) is removed itself, never followed.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        // FolderNames returns a finished list and has closed its search by then, so no open search
        // handle keeps the folder from being removed.
        for (const std::string& name : FolderNames(path)) {
            RemoveFolderTree(path + "\\" + name);
        }
        ::RemoveDirectoryW(win32::Widen(path).c_str());
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::RemoveDirectoryW(win32::Widen(path).c_str());
    } else {
        ::SetFileAttributesW(win32::Widen(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(win32::Widen(path).c_str());
    }
}

// A folder that cannot be searched gives an empty list, the same as an empty folder. The names
// come without their path and in the order the file system lists them.
std::vector<std::string> FolderNames(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(win32::Widen(path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = found.cFileName;
        // Without this test RemoveFolderTree would descend into the folder itself and its parent.
        if (name != L"." && name != L"..") {
            names.push_back(win32::Narrow(name));
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

std::string MakeNewPrivateFolder(const std::string& base, const std::string& prefix, int& errorCode) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    PSECURITY_DESCRIPTOR descriptor = win32::NewPrivateFolderDescriptor();
    if (descriptor == nullptr) {
        errorCode = EACCES;
        return {};
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    std::string made;
    errorCode = EEXIST;
    for (int attempt = 0; attempt < kNewFolderAttempts; ++attempt) {
        unsigned char bytes[6] = {};
        if (!SystemRandomBytes(bytes, sizeof bytes)) {
            errorCode = EIO;
            break;
        }
        std::string path = base + prefix;
        for (const unsigned char byte : bytes) {
            path += kDigits[byte % 36];
        }
        // CreateDirectoryW fails on any existing name, so nothing planted is ever taken over, and the folder
        // has its access list from the first moment.
        if (::CreateDirectoryW(win32::Widen(path).c_str(), &attributes)) {
            made = std::move(path);
            break;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            errorCode = ::GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
            break;
        }
    }
    ::LocalFree(descriptor);
    return made;
}

// A junction or symbolic link to a folder carries both the folder and the reparse attribute and
// gives false, as does a path that cannot be queried.
bool IsOwnFolder(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// An existing file is emptied on opening and written in place, unlike in ReplaceFileAtomically, so
// a failure midway leaves a partial file. The reason for a failure is left in errno.
bool WriteOwnFile(const std::string& path, const std::string& bytes, unsigned /*mode*/) {
    HANDLE file = ::CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The engine file while an earlier engine still runs from it, for one.
        errno = ::GetLastError() == ERROR_SHARING_VIOLATION ? EBUSY : EACCES;
        return false;
    }
    // Anything but a disk file, such as a device name, skips the loop and ends as EIO.
    bool ok = ::GetFileType(file) == FILE_TYPE_DISK;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        const std::size_t left = bytes.size() - written;
        DWORD n = 0;
        // WriteFile may take less than it was offered, so the loop goes on from `written`; a step
        // that writes nothing ends it as a failure.
        ok = ::WriteFile(file, bytes.data() + written, left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left), &n,
                         nullptr) != 0 &&
             n > 0;
        written += n;
    }
    // CloseHandle stands first in the condition so that it runs even when the write has failed.
    if (!::CloseHandle(file) || !ok) {
        errno = EIO;
        return false;
    }
    return true;
}

// Judged by the attributes alone: any existing path that is not a folder passes, whatever its
// extension or contents.
bool IsExecutableFile(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string ExecutableFileName(const std::string& stem) {
    return stem + ".exe";
}

std::string BundledProgramPath(const std::string& stem) {
    const std::string program = ExecutablePath();
    const std::size_t separator = program.find_last_of("\\/");
    if (separator == std::string::npos) {
        return {};
    }
    // The separator is kept: "C:\App\main.exe" with the stem "tool" gives "C:\App\tool.exe". The
    // result is empty when no such file exists.
    const std::string path = program.substr(0, separator + 1) + ExecutableFileName(stem);
    return IsExecutableFile(path) ? path : std::string();
}

bool RunsEngineInPlace() {
    return true;
}

char SearchPathSeparator() {
    return ';';
}

char FolderSeparator() {
    return '\\';
}

int CurrentProcessId() {
    return static_cast<int>(::GetCurrentProcessId());
}

bool HasProcessEnded(int pid) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // No such process id at all; a process we may not open still runs.
        return ::GetLastError() == ERROR_INVALID_PARAMETER;
    }
    // Being able to open the process does not prove it still runs, since an ended one stays
    // openable while someone holds a handle to it. The zero timeout tests its state without
    // blocking.
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

} // namespace morvel::platform
