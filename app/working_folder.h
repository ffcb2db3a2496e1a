// The program's own places on disk: the settings file under the per-user application data folder, and the
// private launch folder into which the engine's configuration is written at every download start (on Linux with
// a copy of the engine and its two licence texts; on Windows the engine runs where it is installed).
//
// Called on the UI thread (settings load and save, the start handler, the download folder checks). Failures
// are results: false or an empty string, never exceptions. Paths are limited to kMaxPathLength characters;
// a longer path is refused rather than cut short.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace morvel {

// Longest path built or accepted here, terminator included (paths must be shorter than this).
inline constexpr std::size_t kMaxPathLength = 260;

// Ids of the compiled-in "Program" resources, in the order the start handler unpacks them.
enum ProgramResourceId : int {
    IDR_PROGRAM_COPYING = 212,         // the engine's licence (GNU GPL version 2) -> "COPYING"
    IDR_PROGRAM_LICENSE_OPENSSL = 213, // the engine's OpenSSL linking exception -> "LICENSE.OpenSSL"
    IDR_PROGRAM_ENGINE = 208,          // the engine program -> string 109
    IDR_PROGRAM_ENGINE_CONFIG = 211,   // the engine configuration -> string 117
};

// File names of the two licence texts in the temporary folder.
extern const char* const kCopyingFileName;        // "COPYING"
extern const char* const kLicenseOpenSslFileName; // "LICENSE.OpenSSL"

// Full path of the settings file: <app data>/Kestrune/<version>/p2pupdater/kestrune-morvel.exe (strings 111,
// 115, 109; the version folder is the project's version). Every call rebuilds it and creates the folder part
// with CreateDirectoryChain; whether that worked is not reported (the settings load and save then fail on their
// own). Empty when the application data folder is unknown or the path would be too long.
std::string SettingsFilePath();

// True when every directory along `path` exists or was created. Both "/" and "\" separate components and
// repeated separators collapse. False when a component exists as something other than a directory, a
// directory cannot be created, or the path is empty or too long; folders made before the failing component
// stay.
bool CreateDirectoryChain(const std::string& path);

// The private folder of one engine launch, where the launch files are written (PrepareLaunchFiles):
// "morvel-engine-<pid of this program>-XXXXXX" under $XDG_RUNTIME_DIR when set, else under the temporary folder
// (%TEMP% on Windows). Always a new folder (mode 0700 on Linux; on Windows a protected access list granting the
// user and SYSTEM alone), so no file or link another user planted can stand in for it. Empty on failure, with
// `errorCode` set to the system error.
std::string MakeLaunchFolder(int& errorCode);

// Launch folders of this user's copies of the program that have ended (their owner process is gone); never
// this program's own, never a link.
std::vector<std::string> EndedLaunchFolders();

// Removes a launch folder with everything in it, following no link.
void RemoveLaunchFolder(const std::string& folder);

// The bytes of a "Program" resource. The configuration (211) carries `engineSecret` in its secret line (the
// other resources ignore it); the engine (208) is the system's engine program, read from the file FindEngineProgram()
// names. False for an unknown id or an engine program that cannot be read.
bool LoadProgramResource(int resourceId, const std::string& engineSecret, std::string& bytes);

// The engine program: the path in $MORVEL_ARIA2C when set (test and demo builds only), else on Windows
// "aria2c.exe" beside the program and nothing else, else "aria2c" searched on $PATH. Empty when none is found.
std::string FindEngineProgram();

// Writes resource `resourceId` to `folder` (a launch folder) under `fileName`, replacing any file of that
// name (never writing through a symbolic link or into a FIFO, never into a file owned by another user); the
// engine is made executable and the configuration readable by the user alone. Returns true on complete
// success, else false with errno set. `outputPath` receives the target path whenever the resource was found
// and the path fits, on failure to write as well; otherwise it is left alone. Fails while the engine file is
// being run by a process (the system refuses to rewrite it).
bool UnpackProgramResource(int resourceId, const std::string& folder, const std::string& fileName,
                           const std::string& engineSecret, std::string& outputPath);

// The files of one engine launch into `folder` (a launch folder): the configuration as `configName` with
// `engineSecret`, its path in `configPath`; `enginePath` is the program to start. On Linux the engine is copied in
// as `engineName` with the two licence texts beside it. Where the engine runs in place (Windows) nothing else is
// written: `enginePath` is FindEngineProgram()'s, never a copy a user could swap between writing and starting,
// and the licence texts are installed beside it. False with errno set when any part fails.
bool PrepareLaunchFiles(const std::string& folder, const std::string& engineName, const std::string& configName,
                        const std::string& engineSecret, std::string& enginePath, std::string& configPath);

} // namespace morvel
