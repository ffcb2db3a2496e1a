// Free space and folder names for the download folder checks. Window thread; failures become values.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system.h"

namespace morvel {

// Bytes free to the caller rounded down to whole mebibytes, then divided by 1024. A failed query counts as no
// free space, so it can never pass a check by accident.
double FreeGigabytes(platform::System& system, const std::string& folder);

// The same, from a byte count.
double GigabytesFromFreeBytes(std::uint64_t bytes);

// A gigabyte figure for the diagnostic log: "12.3 GB".
std::string GigabytesText(double gigabytes);

// "morvel_<year>_<month>_<day>_<hour>_<minute>" without leading zeros.
std::string SubfolderName(int year, int month, int day, int hour, int minute);

// The subfolder name for the local time now.
std::string SubfolderNameNow();

// `folder` as the box and the settings show it: with `separator` a backslash (Windows), every "/" becomes one,
// as the system takes either; with "/" a backslash is part of a name and stays.
std::string FolderSpelledWith(const std::string& folder, char separator);

// `name` inside `folder`, spelled as FolderSpelledWith does, with one separator between them, also after a
// drive's root, "/" or a separator the user typed at the end.
std::string FolderInside(const std::string& folder, const std::string& name, char separator);

} // namespace morvel
