// The package maker's steps: a key pair in two files, the published (signed) documents of a package, and checking
// a published package the way the downloader will. The crypto itself is morvel_crypto's. Called from the mirror's
// main thread only; failures are returned as false with a readable reason in `error`, which never holds key
// material.
//
// Key files: the secret one holds the 64-byte secret key as 128 hex digits and a line feed (mode 0600), the public
// one the 32-byte public key as 64 hex digits and a line feed.
//
// Published documents, under the root folder beside manifest.txt and package/:
//   publish/seed.gz             the gzip seed, every entry with its size and sha256
//   publish/qd_setup.exe.data   the package list naming "/seed.gz" with the seed's size and sha256, signed
#pragma once

#include "crypto/package_signature.h"

#include <filesystem>
#include <string>
#include <vector>

namespace morvel::mirror {

inline constexpr const char* kPublishFolder = "publish";
inline constexpr const char* kPublishedListName = "qd_setup.exe.data";
inline constexpr const char* kPublishedSeedName = "seed.gz";

// A fresh key pair into two new files; an existing file is never overwritten. `publicKeyHex` receives the public
// key's 64 hex digits.
bool WriteKeyPair(const std::filesystem::path& secretKeyFile, const std::filesystem::path& publicKeyFile,
                  std::string& publicKeyHex, std::string& error);

// The secret key from its file.
bool LoadSecretKey(const std::filesystem::path& file, SecretKey& key, std::string& error);

// The public key from its 64 hex digits, or from a file holding them.
bool LoadPublicKey(const std::string& hexOrFile, PublicKey& key, std::string& error);

// Writes root/publish/seed.gz and root/publish/qd_setup.exe.data from root/manifest.txt and root/package/. Refuses
// an empty manifest, unsafe or repeated names, names a document cannot carry, and files that are missing or whose
// size differs from the manifest's. `baseUrl` is the package base URL the list announces (http or https).
bool SignPackage(const std::filesystem::path& root, const SecretKey& key, const std::string& baseUrl,
                 std::string& error);

// Checks a published package under `root`: the list's signature under `key`, the seed's size and sha256 against
// the list, every seed entry's size and sha256 against root/package/<name>, and the total size against the sum of
// the entries. Returns one line per failure; empty when all holds.
std::vector<std::string> VerifyPackage(const std::filesystem::path& root, const PublicKey& key);

} // namespace morvel::mirror
