// Reading the documents that describe the download: the plan reply, the package list and the seed list, plus the
// checks on names taken from them and the request URLs built from those names. Pure functions, except the two
// readers that take a path; safe from any thread. Every failure gives an empty or zero value or a result code,
// never an exception. The documents come from a server, so every read is bounded: however large or hostile a
// document, what is held in memory stays small.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace morvel {

// Markers of the package list, in search order, and of each seed entry. Each ends with the opening quote.
inline constexpr const char* kBaseUrlMarker = "<Http url=\"";
inline constexpr const char* kTotalSizeMarker = "TotalSize size=\"";
inline constexpr const char* kNameMarker = "name=\"";
inline constexpr const char* kSizeMarker = "size=\"";
// The SHA-256 of the seed (in the package list, after the seed's size) and of each seed entry (after its name).
inline constexpr const char* kSha256Marker = "sha256=\"";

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
    std::string seedSha256; // empty when the list carries none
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

// A size as the documents write it: decimal digits only, at most 2^64 - 1; nothing for anything else.
std::optional<std::uint64_t> ParseSizeText(std::string_view text);

// Gigabytes the rest of the package needs: floor((total - present) / 1 GiB) + 1, with a count above the total
// treated as nothing left.
std::uint64_t NeededGigabytes(std::uint64_t totalBytes, std::uint64_t presentBytes);

// --- bounded reading ----------------------------------------------------------------------------------------

// The package list is a short document: at most this much of it is read, and a longer one is refused.
inline constexpr std::size_t kMaxPackageListBytes = std::size_t{1} << 20;

// The package list is read with the bounded reader of platform/files.h.
using platform::FileReadResult;
using platform::ReadBoundedFile;

// Bounds of a seed list. A package names at most kMaxSeedNames files, whose names take at most kMaxSeedNameBytes
// in all; no single name is longer than kMaxSeedNameLength, since no file path can be. Together they keep the
// list of names (and the decoding) far inside the program's memory budget, whatever the seed expands to.
inline constexpr std::size_t kMaxSeedNames = 1000000;
inline constexpr std::size_t kMaxSeedNameBytes = std::size_t{32} << 20;
inline constexpr std::size_t kMaxSeedNameLength = 4096;

enum class SeedNamesResult {
    Ok,
    Unreadable, // the seed file cannot be opened as a regular file
    TooMany,    // more than kMaxSeedNames names, or more than kMaxSeedNameBytes of names in all
    TooLong,    // a name longer than kMaxSeedNameLength
};

// What a seed entry says of its file after its name: its "size" and its "sha256".
struct SeedFacts {
    std::uint64_t size = 0;
    std::array<std::uint8_t, 32> digest{};
    bool hasSize = false;
    bool hasDigest = false;
};

// Splits decoded seed text into its "name=" values as it arrives piece by piece, giving exactly what
// SeedFileNames gives for the whole text, while holding only the names and the current piece. Stops at the
// first empty value, or as soon as a bound is passed (the names are then dropped).
class SeedNameSplitter {
public:
    // Takes the next piece of text. False once nothing more is wanted: the list has ended or a bound is passed.
    bool Feed(std::string_view piece);
    // The text has ended: a value left without its closing quote is empty, so the list ends before it.
    void Finish();

    [[nodiscard]] SeedNamesResult result() const { return result_; }
    // The names so far; empty after TooMany or TooLong.
    std::vector<std::string>& names() { return names_; }

    // What each entry says of its file, one per name; empty while no entry said anything, so that a seed without
    // sizes and digests costs nothing more than its names.
    std::vector<SeedFacts>& facts() { return facts_; }

private:
    void CloseAttributes(std::size_t end);
    void FlushAttributes();
    bool Step();
    void Refuse(SeedNamesResult result);

    std::vector<std::string> names_;
    std::string buffer_;     // text not yet searched, from cursor_ on (plus a few bytes before it)
    std::size_t cursor_ = 0; // where the next search in buffer_ starts
    bool inValue_ = false;   // a marker was found and its closing quote not yet
    std::string value_;      // the value being collected
    std::size_t nameBytes_ = 0;
    std::vector<SeedFacts> facts_;
    bool collecting_ = false;   // the text after the last name's closing quote is being collected
    std::size_t attrStart_ = 0; // where in buffer_ the uncollected part of that text starts
    std::string attrText_;      // what was collected (bounded)
    bool finished_ = false;
    SeedNamesResult result_ = SeedNamesResult::Ok;
};

// One entry of the seed list: its name and what it says of its file.
struct SeedEntry {
    std::string name;
    std::optional<std::uint64_t> size;
    std::string sha256; // 64 lower-case hex digits, or empty when the entry carries none (or an unusable one)
};

// A seed list: its names in order and, when any entry says something of its file, the facts of every entry.
struct SeedList {
    std::vector<std::string> names;
    std::vector<SeedFacts> facts; // empty, or one per name

    std::size_t size() const { return names.size(); }
    bool empty() const { return names.empty(); }
    std::optional<std::uint64_t> SizeOf(std::size_t index) const;
    std::string Sha256Of(std::size_t index) const; // empty when the entry gives none
    SeedEntry Entry(std::size_t index) const;
};
// Reads the gzip seed list at `path` piece by piece (neither the file nor its decoded text is held whole) into
// `list`: its names, as SeedFileNames of the decoded text, and what each entry says of its file
// ("name=\"...\" size=\"...\" sha256=\"...\""). The decoder's verdict does not count: the entries decoded before a
// corrupt or truncated part are kept. Decoding stops as soon as a bound is passed.
SeedNamesResult ReadSeedEntries(const std::string& path, SeedList& list);
// The same from decoded seed text held whole (the maker's check of a published seed).
SeedNamesResult SeedEntriesFromText(std::string_view text, SeedList& list);

// Why `name` cannot be stored as a package file on every platform the program runs on, or empty when it can:
// it must pass IsSafeRelativeName and IsUsableFileName, and no component may hold ":" (an alternate stream on
// Windows), end in a dot or a blank, or be a reserved device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with
// or without an extension, any letter case).
std::string PackageNameProblem(const std::string& name);

// The first pair of names that would be stored as the same file (same last component, letter case aside, as
// Windows sees it), as "a and b"; empty when there is none.
std::string CollidingNames(const std::vector<std::string>& names);

// --- names and URLs -----------------------------------------------------------------------------------------

// Longest file name (last path component) a file system takes, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// True for a name some file can have: valid UTF-8 (no overlong forms, no surrogates), no NUL or other control
// character (C0, DEL, C1), a last component of at most kMaxFileNameBytes and at most kMaxSeedNameLength bytes in
// all. Blanks, "#", "?", "%" and any other printable text are fine. Says nothing about where the name leads:
// IsSafeRelativeName still decides that.
bool IsUsableFileName(std::string_view name);

// `path` with every byte other than "/" and the unreserved characters (letters, digits, "-", ".", "_", "~")
// written as "%XX" (upper-case hex): what a URL would otherwise read as a query, a fragment, an escape or a
// separator ("?", "#", "%", blanks, non-ASCII and control bytes, ...) stays part of the path.
std::string PercentEncodePath(std::string_view path);

// The request URL of a package file: `baseUrl` + "/" + the percent-encoded seed name.
std::string PackageFileUrl(const std::string& baseUrl, const std::string& name);

} // namespace morvel
