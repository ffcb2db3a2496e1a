// The diagnostic log's file: a private, append-only file that is never reached through a link, and its folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace morvel::platform {

using LogFileHandle = std::intptr_t;
inline constexpr LogFileHandle kNoLogFile = -1;

// The per-user folder for the log ("$XDG_STATE_HOME/morvel" or "~/.local/state/morvel" on Linux,
// "%LOCALAPPDATA%\morvel" on Windows); empty when there is none.
std::string DefaultLogFolder();

bool IsFolder(const std::string& path);
// Creates `folder` and every missing folder above it, private to the user where the system has such a notion.
// True when the folder exists afterwards.
bool CreatePrivateFolders(const std::string& folder);

// Opens `path` for appending, creating it private to the user. Refuses anything but a plain file of this user
// with one name. Returns kNoLogFile on failure; `size` receives the file's length.
LogFileHandle OpenPrivateAppendFile(const std::string& path, std::uint64_t& size);
// True when `path` still names the open file `file` and that file is still fit for the log; `size` then
// receives its length.
bool IsStillNamed(LogFileHandle file, const std::string& path, std::uint64_t& size);
// Appends the bytes; returns how many were written before an error (all of them on success).
std::size_t AppendToLogFile(LogFileHandle file, const char* data, std::size_t size);
bool TruncateLogFile(LogFileHandle file);
void CloseLogFile(LogFileHandle file);
// Renames `from` to `to`, replacing `to`.
bool RenameFile(const std::string& from, const std::string& to);

} // namespace morvel::platform
