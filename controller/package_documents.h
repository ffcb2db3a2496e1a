// Reading the documents that describe the download: the plan reply, the package list and the seed list, plus the
// checks that keep names taken from them inside the download folder. Pure functions, no I/O; safe from any
// thread. Every failure gives an empty or zero value, never an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvel {

// Markers of the package list, in search order, and of each seed entry. Each ends with the opening quote.
inline constexpr const char* kBaseUrlMarker = "<Http url=\"";
inline constexpr const char* kTotalSizeMarker = "TotalSize size=\"";
inline constexpr const char* kNameMarker = "name=\"";
inline constexpr const char* kSizeMarker = "size=\"";

// Cursor value meaning "marker not found": every later search with it yields an empty value.
inline constexpr std::size_t kNoPosition = std::string::npos;

// Finds `marker` at or after `cursor` (exact bytes). On a hit the cursor moves to the value's first character
// and the value runs to the next double quote (empty when none follows). On a miss the cursor becomes
// kNoPosition and the value is empty.
std::string ExtractQuoted(const std::string& text, const std::string& marker, std::size_t& cursor);

// The plan number: the text after the last line feed of `reply`, read as a complete strtol base-0 integer
// with nothing after it; anything else (including an empty last line) gives 0.
long PlanNumber(const std::string& reply);

// What the package list announces. Missing markers leave their value and every later one empty.
struct PackageList {
    std::string baseUrl;
    std::string totalSizeText;
    std::string seedName; // path on the mirror, starting with "/"
    std::string seedSizeText;
};
PackageList ParsePackageList(const std::string& text);

// The "name=" values of a decoded seed list in order, up to the first empty value.
std::vector<std::string> SeedFileNames(const std::string& text);

// True for a relative path made only of plain components separated by "/": not empty, not absolute, no empty,
// "." or ".." component, no backslash and no NUL. Such a name cannot reach outside the folder it is joined to.
bool IsSafeRelativeName(const std::string& name);

// True for a seed location "/" followed by a safe relative name.
bool IsSafeSeedLocation(const std::string& location);

// True for a base URL with the scheme http or https (any letter case) and a non-empty host.
bool IsHttpUrl(const std::string& url);

// Scheme and authority of `url` ("http://host:port"), without path and trailing slash; empty when `url` has
// no "://" or no host.
std::string UrlOrigin(const std::string& url);

// Gigabytes the rest of the package needs: floor((total - present) / 1 GiB) + 1, with a count above the total
// treated as nothing left.
std::uint64_t NeededGigabytes(std::uint64_t totalBytes, std::uint64_t presentBytes);

} // namespace morvel
