// Hand-offs to the desktop: opening files and folders, and the per-user autostart entry.
#pragma once

#include <string>

namespace morvel::platform {

// Opens a file or folder with the desktop's default application (xdg-open with an argument vector, no shell),
// started in `workingDir` when that is not empty. Returns true when the opener reported success.
bool OpenWithDesktop(const std::string& target, const std::string& workingDir = {});

// Path of the autostart entry named `name` ($XDG_CONFIG_HOME/autostart/<name>.desktop).
std::string AutostartEntryPath(const std::string& name);

// Writes an autostart entry that runs `program` with the single argument `argument`, replacing any old entry
// atomically. Returns false on failure.
bool WriteAutostartEntry(const std::string& name, const std::string& program, const std::string& argument);

// Deletes the autostart entry; a missing entry counts as success.
bool RemoveAutostartEntry(const std::string& name);

} // namespace morvel::platform
