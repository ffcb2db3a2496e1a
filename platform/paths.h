// Well-known per-user folders and the program's own location.
// Qt-free; every function may be called from any thread and reads the environment at each call.
#pragma once

#include <string>

namespace morvel::platform {

// The per-user application data folder ($XDG_CONFIG_HOME, else ~/.config), without a trailing separator.
// Empty when neither can be determined.
std::string AppDataDirectory();

// The temporary folder ($TMPDIR, else /tmp), always ending with "/".
std::string TempDirectory();

// Folder for per-session runtime markers ($XDG_RUNTIME_DIR, else the temporary folder), ending with "/".
std::string RuntimeDirectory();

// Full path of the running program, or empty when it cannot be read.
std::string ExecutablePath();

} // namespace morvel::platform
