// Whether this copy of the program may start. An autorun copy (started by the system at logon) neither looks
// for the instance marker nor holds it, so it never refuses to start and never blocks a later interactive copy.
// An interactive copy takes the marker and gives way when another live copy holds it; a marker that cannot be
// made at all is ignored. A copy that gives way is traced and logged here; the window then shows the notice
// kAlreadyRunningText under kAlreadyRunningTitle. Toolkit-free; window thread.
#pragma once

#include "log/diagnostic_log.h"
#include "platform/instance.h"

namespace morvel::ui {

inline constexpr const char* kInstanceMarkerName = "morvel_download";
inline constexpr const char* kAlreadyRunningTitle = "提示";
inline constexpr const char* kAlreadyRunningText = "Morvel下载器已经在运行了";

// True when this copy may go on; `marker` then holds the marker unless `autorun` or it could not be made.
bool ClaimSingleInstance(platform::InstanceMarker& marker, const char* name, bool autorun, DiagnosticLog* log);

} // namespace morvel::ui
