// A file held open so that what was checked is what gets started. The installer is hashed through this handle
// just before it is handed to the desktop, and the hand-off happens while it is held.
//
// POSIX: opened with O_NOFOLLOW (a symbolic link in the last component is refused) as a regular file; the path
// can still be renamed over, so StillNamedBy checks, right before the hand-off, that the path still names the
// same device and inode. Windows: opened without write or delete sharing, so nobody can change, rename or
// replace the file while it is held; StillNamedBy checks the path's file identity all the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvel::platform {

class PinnedFile {
public:
    // Opens `path` for reading; ok() is false for a missing file, a link, anything but a regular file, or (on
    // Windows) a file somebody holds open for writing.
    explicit PinnedFile(const std::string& path);
    ~PinnedFile();
    PinnedFile(const PinnedFile&) = delete;
    PinnedFile& operator=(const PinnedFile&) = delete;

    [[nodiscard]] bool ok() const { return handle_ != kNone; }
    // Reads up to `size` bytes from the current position; 0 at the end, -1 on error.
    long Read(char* data, std::size_t size);
    // True when `path` names, now, the very file held open (same device or volume and same file id), as a
    // regular file and not through a link.
    bool StillNamedBy(const std::string& path) const;

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;
};

} // namespace morvel::platform
