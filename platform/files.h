// File helpers shared by the core: the one way to open a file for reading (regular files only, never waiting on
// a FIFO), whole and bounded reads, file sizes, complete writes, atomic replacement and path names. Qt-free and
// without shared state, so any thread may call them. Failures are results, never exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvel::platform {

// A regular file open for reading: a descriptor, or the value of a HANDLE on Windows.
using ReadFileHandle = std::intptr_t;
inline constexpr ReadFileHandle kNoReadFile = -1;

// A regular file open for reading; closed on destruction. Opening a FIFO or device does not wait, and anything
// but a regular file (a symbolic link is followed) counts as not opened.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // True when the path named a regular file that could be opened.
    [[nodiscard]] bool ok() const { return file_ != kNoReadFile; }
    // Reads up to `size` bytes, carrying on after interruptions by a signal; 0 at the end, -1 on error.
    long Read(char* data, std::size_t size);
    // The size the file has now; false when it cannot be had.
    bool Size(std::uint64_t& size) const;

private:
    ReadFileHandle file_;
};

// Size of the regular file at `path` when it opens for reading (as ReadOnlyFile); false otherwise.
bool RegularFileSize(const std::string& path, std::uint64_t& size);

enum class FileReadResult {
    Ok,
    Unreadable, // missing, not a regular file, or a read error
    TooLong,    // longer than the bound
};

// Reads the regular file at `path` into `bytes` when it holds at most `maxBytes` bytes; only maxBytes + 1 bytes
// are ever read. `bytes` is left unchanged unless the result is Ok. A FIFO or device is refused without waiting.
FileReadResult ReadBoundedFile(const std::string& path, std::size_t maxBytes, std::string& bytes);

// Reads the regular file `path` (a symbolic link is followed) whole into `bytes`. Returns false, leaving
// `bytes` untouched, when `path` is not a regular file or cannot be opened or read. Never blocks on a FIFO.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Writes all `size` bytes at `data` to the open descriptor `fd`, carrying on after short writes and after
// interruptions by a signal. Returns false on the first error (errno then says which). `written`, when given,
// receives how many bytes went out, also on failure.
bool WriteAll(int fd, const void* data, std::size_t size, std::size_t* written = nullptr);

enum class ReplaceFileResult {
    Replaced,
    CannotCreate, // the temporary file beside `path` could not be made (no folder, no permission)
    CannotWrite,  // writing, flushing or renaming failed
};

// Replaces `path` with `bytes` so that a reader, a crash or a full disk sees either the old file whole or the
// new one whole: the bytes go to a new temporary file in the same folder, are synced to disk and renamed over
// `path`, then the folder is synced so the rename lasts. The file keeps the permission bits of the file it
// replaces; a file that did not exist gets `newFileMode` (permission bits such as 0600) less the umask.
// On failure the old file is untouched and no temporary file is left behind.
ReplaceFileResult ReplaceFileAtomically(const std::string& path, std::string_view bytes, unsigned newFileMode);

// Deletes `path` when it is a plain file itself (a link is not followed, a folder not touched).
void RemoveIfPlainFile(const std::string& path);

// The text after the last "/" of `path`, or the whole text when it holds none ("a/b/" gives "").
std::string LastPathComponent(const std::string& path);

} // namespace morvel::platform
