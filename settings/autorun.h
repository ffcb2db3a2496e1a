// Start at logon while a download is unfinished: a per-user XDG autostart entry named after the window title
// whose Exec runs this program with the single argument "autorun". Window thread; every failure is silent.
#pragma once

#include "settings/app_settings.h"

#include <string>

namespace morvel {

inline constexpr const char* kAutorunArgument = "autorun";

// Writes the entry when settings.EnableAutoRun is set; otherwise does nothing. `programPath` defaults to the
// running program's own path.
void AddAutorun(const AppSettings& settings);
void AddAutorun(const AppSettings& settings, const std::string& programPath);

// Deletes the entry; a missing entry is fine.
void RemoveAutorun();

} // namespace morvel
