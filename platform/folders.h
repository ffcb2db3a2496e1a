// Folders and files the program makes for itself: the settings folders, the per-launch folder for the engine
// and the files unpacked into it. Paths are UTF-8 on every system.
#pragma once

#include <string>
#include <vector>

namespace morvel::platform {

enum class PathKind { Missing, Folder, Other };

// What `path` names, following a link at its end.
PathKind KindOf(const std::string& path);
// Creates the one folder `path` (its parent must exist). True when it is a folder afterwards, also when someone
// else made it meanwhile.
bool MakeFolder(const std::string& path);
// Removes `path` and everything in it; a link inside is removed itself, never what it points to.
void RemoveFolderTree(const std::string& path);
// The names in the folder `path` (without "." and ".."); empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& path);

// Makes a new folder "<base><prefix><random>" that nobody had before, private to the user. Returns its path,
// or empty with `errorCode` set (an errno value).
std::string MakeNewPrivateFolder(const std::string& base, const std::string& prefix, int& errorCode);
// True when `path` is a folder (not a link) of this user.
bool IsOwnFolder(const std::string& path);

// Creates or truncates `path` and writes `bytes` in full, with permission bits `mode` where the system has them.
// Refuses links, devices and files of other users. False with errno set on failure.
bool WriteOwnFile(const std::string& path, const std::string& bytes, unsigned mode);

// True when `path` is a file this user may run.
bool IsExecutableFile(const std::string& path);
// The engine's file name as the system's program search finds it ("aria2c", "aria2c.exe").
std::string ExecutableFileName(const std::string& stem);
// A program shipped beside this one ("<this program's folder>\<stem>.exe" on Windows, where the engine is
// installed with the program); empty when there is none, and always on Linux, where the engine comes from the
// system.
std::string BundledProgramPath(const std::string& stem);
// True where the engine runs from where it is installed rather than from a copy in the launch folder: on Windows,
// where it is installed beside the program in a folder only administrators can write.
bool RunsEngineInPlace();
// The separator between the folders of PATH.
char SearchPathSeparator();
// The separator between the names of a path as the system spells it (a backslash on Windows, "/" elsewhere).
char FolderSeparator();

int CurrentProcessId();
// True only when the process `pid` has certainly ended (a process we may not inspect still counts as running).
bool HasProcessEnded(int pid);

} // namespace morvel::platform
