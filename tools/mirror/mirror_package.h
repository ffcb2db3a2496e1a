// The package a mirror serves: generating a deterministic one, reading its manifest, hashing its files, and the
// two documents that describe it (the package list and the gzip seed). Called from the mirror's main thread only
// (HashPackageFiles runs its own worker threads and joins them before it returns); failures are returned as false
// with a readable reason in `error`.
//
// Layout under the root folder:
//   manifest.txt            one line per package file, in download order: "<size> <name>"
//   package/<name>          the package files; <name> is relative to the package base URL
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace morvel::mirror {

struct PackageFile {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256; // 64 lower-case hex digits; empty until hashed
};

inline constexpr const char* kManifestName = "manifest.txt";
inline constexpr const char* kPackageFolder = "package";
inline constexpr const char* kInstallerName = "morvel_setup.exe";

// Writes `files` part files of together `totalSize` bytes under root/package/<subdir>/ ("part0001.bin", ...;
// directly under root/package/ when `subdir` is empty), then the installer, and the manifest listing the parts
// in order and the installer last. Content comes from a PRNG seeded with `seed` and the file's index, so the
// same arguments always give the same bytes. An earlier root/package/ folder is replaced. With `installer` set,
// that file is copied in as the installer instead (a real program, for tests that see it started).
bool GeneratePackage(const std::filesystem::path& root, std::uint64_t totalSize, unsigned files,
                     const std::string& subdir, std::uint64_t seed, std::string& error,
                     const std::filesystem::path& installer = {});

// Reads root/manifest.txt. Names are taken as written (a test may list hostile names on purpose).
bool LoadManifest(const std::filesystem::path& root, std::vector<PackageFile>& files, std::string& error);

// True for a relative "/"-separated path without empty, "." or ".." components and without backslashes.
bool IsSafeRelativeName(const std::string& name);

// What hashing one file found: `readable` is false for an unsafe name (never opened), a missing file or
// anything but a regular file, and for a read error.
struct FileDigest {
    bool readable = false;
    std::uint64_t size = 0; // the bytes actually read
    std::string sha256;
};

// The digest a seed served by the mirror gives a manifest entry without a file (a hostile name, an absent file).
inline constexpr const char* kNoFileDigest = "0000000000000000000000000000000000000000000000000000000000000000";

// SHA-256 of folder/<name> for every file, in the order of `files`. The files are spread over up to one thread
// per core (a package of many files hashes in parallel; one file takes one core, about 2 s per GiB).
std::vector<FileDigest> HashPackageFiles(const std::filesystem::path& folder, const std::vector<PackageFile>& files);

// The decoded seed text: one <File name="..." size="..." sha256="..."/> entry per file, in order; without
// `withDigests`, one <File name="..."/> entry per file.
std::string BuildSeedText(const std::vector<PackageFile>& files, bool withDigests = true);

// A single gzip stream (RFC 1952) of `text`.
bool GzipText(const std::string& text, std::string& out);
// The text of one or more gzip members; false for anything that is not gzip or ends early (the program's own
// decoder takes a truncated stream, which a maker's check must not).
bool GunzipWholeStream(const std::string& data, std::string& out);

// The package list with its markers in order: Http url, TotalSize size, then the seed's name, size and sha256
// (left out when `seedSha256` is empty).
std::string BuildPackageList(const std::string& baseUrl, std::uint64_t totalSize, const std::string& seedName,
                             std::uint64_t seedSize, const std::string& seedSha256);

} // namespace morvel::mirror
