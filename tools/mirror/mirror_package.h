// The package a mirror serves: generating a deterministic one, reading its manifest, and the two documents that
// describe it (the package list and the gzip seed). Called from the mirror's main thread only; failures are
// returned as false with a readable reason in `error`.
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

// The decoded seed text: one name="..." entry per file, in order.
std::string BuildSeedText(const std::vector<PackageFile>& files);

// A single gzip stream (RFC 1952) of `text`.
bool GzipText(const std::string& text, std::string& out);

// The package list with its markers in order: Http url, TotalSize size, then the seed's name and size.
std::string BuildPackageList(const std::string& baseUrl, std::uint64_t totalSize, const std::string& seedName,
                             std::uint64_t seedSize);

} // namespace morvel::mirror
