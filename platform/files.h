// File helpers shared by the core: whole-file reads, complete writes, atomic replacement and path names.
// Qt-free and without shared state, so any thread may call them. Failures are results, never exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvel::platform {

// Reads the regular file `path` (a symbolic link is followed) whole into `bytes`. Returns false, leaving
// `bytes` untouched, when `path` is not a regular file or cannot be opened or read. Never blocks on a FIFO.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Writes all `size` bytes at `data` to the open descriptor `fd`, carrying on after short writes and after
// interruptions by a signal. Returns false on the first error (errno then says which).
bool WriteAll(int fd, const void* data, std::size_t size);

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

// A regular file open for reading: a descriptor, or the value of a HANDLE on Windows.
using ReadFileHandle = std::intptr_t;
inline constexpr ReadFileHandle kNoReadFile = -1;

// Opens the regular file `path` (a link is followed) for reading; kNoReadFile for anything else, and never blocks
// on a FIFO. `size` receives its length.
ReadFileHandle OpenRegularFile(const std::string& path, std::uint64_t& size);
// Reads up to `size` bytes, carrying on after interruptions; 0 at the end, -1 on error.
long ReadFromFile(ReadFileHandle file, char* data, std::size_t size);
void CloseReadFile(ReadFileHandle file);

// Deletes `path` when it is a plain file itself (a link is not followed, a folder not touched).
void RemoveIfPlainFile(const std::string& path);

// The text after the last "/" of `path`, or the whole text when it holds none ("a/b/" gives "").
std::string LastPathComponent(const std::string& path);

} // namespace morvel::platform
