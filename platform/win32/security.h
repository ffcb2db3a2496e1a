// The access list of the folders only this user may use (the engine's launch folders), shared by the folder code
// and its tests.
#pragma once

#include <windows.h>

namespace morvel::platform::win32 {

// A new security descriptor whose protected access list gives full control to the current user and SYSTEM and
// nothing to anyone else, passed on to every file and folder made inside. Free it with LocalFree. Null when the
// user's SID cannot be read.
PSECURITY_DESCRIPTOR NewPrivateFolderDescriptor();

} // namespace morvel::platform::win32
