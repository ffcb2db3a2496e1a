// Free space in gigabytes and the time-stamped subfolder name.
#include "controller/folder_space.h"

#include "platform/clock.h"

#include <cstdio>
#include <ctime>
#include <limits>

namespace morvel {

std::string GigabytesText(double gigabytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", gigabytes);
    return text;
}

double GigabytesFromFreeBytes(std::uint64_t bytes) {
    // The mebibyte count is a 32-bit value; saturate rather than wrap on an enormous volume.
    const std::uint64_t mib = bytes / 1048576ULL;
    const std::uint32_t count = mib > std::numeric_limits<std::uint32_t>::max()
                                    ? std::numeric_limits<std::uint32_t>::max()
                                    : static_cast<std::uint32_t>(mib);
    return static_cast<double>(count) / 1024.0;
}

double FreeGigabytes(platform::System& system, const std::string& folder) {
    std::uint64_t bytes = 0;
    if (!system.QueryFreeBytes(folder, bytes)) {
        return 0.0;
    }
    return GigabytesFromFreeBytes(bytes);
}

std::string SubfolderName(int year, int month, int day, int hour, int minute) {
    char name[64];
    std::snprintf(name, sizeof name, "morvel_%d_%d_%d_%d_%d", year, month, day, hour, minute);
    return name;
}

std::string FolderSpelledWith(const std::string& folder, char separator) {
    std::string spelled = folder;
    if (separator == '\\') {
        for (char& c : spelled) {
            if (c == '/') {
                c = '\\';
            }
        }
    }
    return spelled;
}

std::string FolderInside(const std::string& folder, const std::string& name, char separator) {
    std::string path = FolderSpelledWith(folder, separator);
    if (path.empty() || path.back() != separator) {
        path += separator;
    }
    path += name;
    return path;
}

std::string SubfolderNameNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    platform::LocalTime(now, local);
    return SubfolderName(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
}

} // namespace morvel
