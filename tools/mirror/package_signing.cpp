/*
 * Turns a manifest and its package folder into a compressed seed and a signed list that names it,
 * and checks such a published pair again. WriteKeyPair stores the keys as hex text, and the two
 * loaders turn that text back into the bytes that SignPackage and VerifyPackage take. The list
 * carries the size and hash of the compressed seed, and the seed carries those of the package
 * files, so one signature over the list reaches down to the files. SignPackage stops at the first
 * problem and writes only after its checks have passed. VerifyPackage walks the same chain
 * downwards and gathers its failures, giving up only where the next step would have no input.
 */
#include "package_signing.h"

#include "controller/package_documents.h"
#include "mirror_package.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string_view>
#include <unistd.h>

namespace morvel::mirror {
namespace {

constexpr const char* kSeedLocation = "/seed.gz";
constexpr std::size_t kMaxKeyFileBytes = 1024;
constexpr std::size_t kMaxListBytes = 1 << 20;

// Creates `path` (never over an existing file or through a link) holding `text`; removes it again on failure.
bool WriteNewFile(const std::filesystem::path& path, const std::string& text, mode_t mode, std::string& error) {
    // O_EXCL makes the open fail with EEXIST when the name is taken, so past this point the file
    // is one this call created and the unlink below can't remove somebody else's. The process
    // umask can still take bits away from `mode`.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        error = "cannot create " + path.string() + ": " + std::strerror(errno) +
                (errno == EEXIST ? " (an existing key file is never overwritten)" : "");
        return false;
    }
    const bool written = platform::WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    // errno is saved here because close may change it. The message below then names the write's or
    // fsync's error if that step failed, and close's own error otherwise.
    const int writeErrno = errno;
    // close stands first in the condition so that it runs after a failed write too; the other way
    // round, the short circuit would leak the descriptor. A failing close counts as a failed
    // write.
    if (::close(fd) != 0 || !written) {
        error = "cannot write " + path.string() + ": " + std::strerror(written ? errno : writeErrno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

// The hex digits of a key file: its text less one line end.
std::string KeyFileText(std::string bytes) {
    // The line feed goes first, then the carriage return, so "ab\r\n" becomes "ab\r" and then
    // "ab". Only one of each is dropped: "ab\n\n" keeps a line feed.
    if (!bytes.empty() && bytes.back() == '\n') {
        bytes.pop_back();
    }
    if (!bytes.empty() && bytes.back() == '\r') {
        bytes.pop_back();
    }
    return bytes;
}

bool IsControl(char c) {
    // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass for values
    // below 0x20. Through the cast, 0xE4 is 228 and not a control character.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// Characters that would end or change an attribute value in the documents.
bool FitsInAttribute(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        return c == '"' || c == '<' || c == '>' || c == '&' || c == ' ' || IsControl(c);
    });
}

// Blanks are fine in file names; they only must not break the attribute.
bool NameFitsInAttribute(std::string_view name) {
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '"' || c == '<' || c == '>' || c == '&' || IsControl(c); });
}

bool IsPackageBaseUrl(const std::string& url) {
    std::size_t host = 0;
    if (url.rfind("http://", 0) == 0) {
        host = 7;
    } else if (url.rfind("https://", 0) == 0) {
        host = 8;
    } else {
        return false;
    }
    return url.size() > host && url[host] != '/' && FitsInAttribute(url);
}

// Gives, for example, "a.bin: size 10 in the manifest, 12 on disk". `where` names the document
// that made the claim, which differs between signing and verifying.
std::string SizeMismatch(const std::string& what, std::uint64_t announced, const std::string& where,
                         std::uint64_t found) {
    return what + ": size " + std::to_string(announced) + " in the " + where + ", " + std::to_string(found) +
           " on disk";
}

} // namespace

bool WriteKeyPair(const std::filesystem::path& secretKeyFile, const std::filesystem::path& publicKeyFile,
                  std::string& publicKeyHex, std::string& error) {
    PublicKey publicKey{};
    SecretKey secretKey{};
    MakeKeyPair(publicKey, secretKey);
    // MakeKeyPair's outcome is read from the key itself: the array starts zeroed, and if it is
    // still all zeros afterwards, that is taken as no key made.
    if (std::all_of(publicKey.begin(), publicKey.end(), [](std::uint8_t b) { return b == 0; })) {
        error = "no key pair could be made (no random source)";
        return false;
    }
    // Set before either file is written, so a caller may use the digits only when the call returns
    // true.
    publicKeyHex = HexText(publicKey.data(), publicKey.size());
    std::string secretText = HexText(secretKey.data(), secretKey.size()) + "\n";
    std::fill(secretKey.begin(), secretKey.end(), std::uint8_t{0});
    const bool secretWritten = WriteNewFile(secretKeyFile, secretText, 0600, error);
    std::fill(secretText.begin(), secretText.end(), '0');
    if (!secretWritten) {
        return false;
    }
    // The files come as a pair: if the public one can't be written, the secret one just created is
    // removed, so a second try with the same paths doesn't meet a leftover of this one.
    if (!WriteNewFile(publicKeyFile, publicKeyHex + "\n", 0644, error)) {
        ::unlink(secretKeyFile.c_str());
        return false;
    }
    return true;
}

bool LoadSecretKey(const std::filesystem::path& file, SecretKey& key, std::string& error) {
    std::string bytes;
    // The digits and a line end come to 130 bytes at most, well within the limit of 1024, which
    // keeps a wrong path from pulling a large file into memory.
    if (platform::ReadBoundedFile(file.string(), kMaxKeyFileBytes, bytes) != platform::FileReadResult::Ok) {
        error = "cannot read the secret key file " + file.string();
        return false;
    }
    const bool ok = ParseHex(KeyFileText(std::move(bytes)), key.data(), key.size());
    if (!ok) {
        error = file.string() + " is not a secret key file (128 hex digits)";
    }
    return ok;
}

// The argument is tried as digits first, so a file whose own name is a valid key in hex is not
// opened. Only when that parse fails is the argument taken as a path.
bool LoadPublicKey(const std::string& hexOrFile, PublicKey& key, std::string& error) {
    if (ParseHex(hexOrFile, key.data(), key.size())) {
        return true;
    }
    std::string bytes;
    if (platform::ReadBoundedFile(hexOrFile, kMaxKeyFileBytes, bytes) != platform::FileReadResult::Ok) {
        error = "the public key is neither 64 hex digits nor a readable file: " + hexOrFile;
        return false;
    }
    if (!ParseHex(KeyFileText(std::move(bytes)), key.data(), key.size())) {
        error = hexOrFile + " is not a public key file (64 hex digits)";
        return false;
    }
    return true;
}

bool SignPackage(const std::filesystem::path& root, const SecretKey& key, const std::string& baseUrl,
                 std::string& error) {
    if (!IsPackageBaseUrl(baseUrl)) {
        error = "--base-url must be an http:// or https:// URL without blanks, quotes, <, > or &: " + baseUrl;
        return false;
    }
    std::vector<PackageFile> files;
    if (!LoadManifest(root, files, error)) {
        return false;
    }
    if (files.empty()) {
        error = "the manifest lists no file";
        return false;
    }
    std::set<std::string> seen;
    for (const auto& file : files) {
        // The check has to come before the name is joined to the package folder: std::filesystem
        // drops the left side when the right side is an absolute path, and ".." parts would climb
        // out of the folder.
        if (!IsSafeRelativeName(file.name)) {
            error = "unsafe name in the manifest: \"" + file.name + "\"";
            return false;
        }
        if (!NameFitsInAttribute(file.name)) {
            error = "a name the documents cannot carry (quote, <, >, & or a control character): \"" + file.name + "\"";
            return false;
        }
        // insert reports false for a name already in the set. A repeated name would give the seed
        // two entries for one file and count its size twice in the total.
        if (!seen.insert(file.name).second) {
            error = "listed twice in the manifest: " + file.name;
            return false;
        }
    }
    const auto packageDir = root / kPackageFolder;
    // digests[i] belongs to files[i], so the vector must not be reordered or filtered between this
    // call and the loop below.
    const auto digests = HashPackageFiles(packageDir, files);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!digests[i].readable) {
            error = "missing or unreadable package file: " + (packageDir / files[i].name).string();
            return false;
        }
        if (digests[i].size != files[i].size) {
            error = SizeMismatch(files[i].name, files[i].size, "manifest", digests[i].size);
            return false;
        }
        // The hash comes from the bytes on disk; the manifest is held only to its sizes. As the
        // sizes were just found equal, `total` is also the sum of what lies on disk.
        files[i].sha256 = digests[i].sha256;
        total += files[i].size;
    }

    std::string seed;
    if (!GzipText(BuildSeedText(files), seed)) {
        error = "cannot compress the seed";
        return false;
    }
    // Size and hash are those of the compressed seed, not of its text. VerifyPackage compares them
    // before it unpacks, so both sides must keep to the gzip bytes.
    const std::string list =
        SignList(BuildPackageList(baseUrl, total, kSeedLocation, seed.size(), Sha256Hex(seed)), key);
    // A libsodium secret key ends with its public half: a list that does not verify under it means a damaged key.
    PublicKey publicHalf{};
    // With a 64-byte secret key and a 32-byte public key, this copies bytes 32 to 63.
    std::copy(key.begin() + kSecretKeyBytes - kPublicKeyBytes, key.end(), publicHalf.begin());
    const SignedList split = SplitSignedList(list);
    if (!split.signature || !VerifySignature(split.signedPart, *split.signature, publicHalf)) {
        error = "the secret key does not make a valid signature (is the key file damaged?)";
        return false;
    }

    const auto publishDir = root / kPublishFolder;
    std::error_code ec;
    // create_directories also returns false when the folder is already there, so only `ec` tells a
    // failure; signing a package again is a normal case.
    std::filesystem::create_directories(publishDir, ec);
    if (ec) {
        error = "cannot create " + publishDir.string() + ": " + ec.message();
        return false;
    }
    // The seed first: a list on disk always names a seed that is there.
    for (const auto& [name, bytes] : {std::pair<const char*, const std::string*>{kPublishedSeedName, &seed},
                                      std::pair<const char*, const std::string*>{kPublishedListName, &list}}) {
        const auto path = publishDir / name;
        if (platform::ReplaceFileAtomically(path.string(), *bytes, 0644) != platform::ReplaceFileResult::Replaced) {
            error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

std::vector<std::string> VerifyPackage(const std::filesystem::path& root, const PublicKey& key) {
    std::vector<std::string> failures;
    const auto publishDir = root / kPublishFolder;
    const auto listPath = publishDir / kPublishedListName;
    std::string listText;
    if (platform::ReadBoundedFile(listPath.string(), kMaxListBytes, listText) != platform::FileReadResult::Ok) {
        return {"package list: cannot read " + listPath.string()};
    }
    const SignedList split = SplitSignedList(listText);
    if (!split.signature) {
        failures.push_back("package list: not signed (no signature line at its end)");
    } else if (!VerifySignature(split.signedPart, *split.signature, key)) {
        failures.push_back("package list: the signature does not verify with this public key");
    }

    // The rest is read from the signed part only, with the downloader's own readers.
    const PackageList list = ParsePackageList(std::string(split.signedPart));
    if (!IsHttpUrl(list.baseUrl)) {
        failures.push_back("package list: no http(s) <Http url>");
    }
    const std::optional<std::uint64_t> total = ParseSizeText(list.totalSizeText);
    if (!total) {
        failures.push_back("package list: no <TotalSize size>");
    }
    if (!IsSafeSeedLocation(list.seedName)) {
        failures.push_back("package list: no safe <Seed name>");
        return failures;
    }
    const std::optional<std::uint64_t> seedSize = ParseSizeText(list.seedSizeText);
    // A missing size or hash is reported here once; the comparisons further down test for it again
    // and skip themselves, so it doesn't show up as a mismatch as well.
    if (!seedSize || !IsSha256Hex(list.seedSha256)) {
        failures.push_back("package list: the <Seed> lacks a size or a sha256");
    }

    const std::string seedWhat = "seed " + list.seedName;
    // The list writes the location with a leading slash. substr(1) turns "/seed.gz" into
    // "seed.gz"; with the slash kept, the join would give a path from the file system's root
    // instead of one in the publish folder.
    const auto seedPath = publishDir / list.seedName.substr(1);
    std::string seed;
    if (!platform::ReadWholeFile(seedPath.string(), seed)) {
        failures.push_back(seedWhat + ": cannot read " + seedPath.string());
        return failures;
    }
    if (seedSize && *seedSize != seed.size()) {
        failures.push_back(SizeMismatch(seedWhat, *seedSize, "package list", seed.size()));
    }
    if (IsSha256Hex(list.seedSha256) && list.seedSha256 != Sha256Hex(seed)) {
        failures.push_back(seedWhat + ": sha256 differs from the package list's");
    }
    std::string seedText;
    if (!GunzipWholeStream(seed, seedText)) {
        failures.push_back(seedWhat + ": not a whole gzip stream");
        return failures;
    }

    SeedList seedList;
    if (SeedEntriesFromText(seedText, seedList) != SeedNamesResult::Ok) {
        failures.push_back(seedWhat + ": more or longer names than a package has");
        return failures;
    }
    std::vector<PackageFile> entries;
    for (std::size_t i = 0; i < seedList.size(); ++i) {
        const SeedEntry entry = seedList.Entry(i);
        const std::string what = "seed entry " + std::to_string(i + 1);
        // An entry gets at most one line from this chain: a name problem hides a missing size or
        // hash. Entries are numbered from 1 in the messages, as the name itself may be unusable.
        if (const std::string problem = PackageNameProblem(entry.name); !problem.empty()) {
            failures.push_back(what + ": no safe name (\"" + entry.name + "\" " + problem + ")");
        } else if (!entry.size || !IsSha256Hex(entry.sha256)) {
            failures.push_back(what + " (" + entry.name + "): lacks a size or a sha256");
        }
        // A faulty entry is kept too, so that entries and digests share their indexes. A missing
        // size goes in as 0 and adds nothing to the sum.
        entries.push_back({entry.name, entry.size.value_or(0), entry.sha256});
    }
    if (entries.empty()) {
        failures.push_back(seedWhat + ": lists no file");
    }
    if (const std::string pair = CollidingNames(seedList.names); !pair.empty()) {
        failures.push_back(seedWhat + ": " + pair + " would be stored as the same file");
    }

    const auto packageDir = root / kPackageFolder;
    const auto digests = HashPackageFiles(packageDir, entries);
    std::uint64_t sum = 0;
    bool overflow = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        // The builtin stores the wrapped sum and returns true on overflow: 2^64 - 1 plus 2 leaves
        // 1. The flag stays set from then on, and the wrapped sum is not compared with TotalSize.
        // The addition stands before the skip below, so entries already reported still count.
        overflow = overflow || __builtin_add_overflow(sum, entry.size, &sum);
        if (!IsSafeRelativeName(entry.name) || !IsSha256Hex(entry.sha256)) {
            continue; // already said
        }
        const std::string what = "file " + entry.name;
        if (!digests[i].readable) {
            failures.push_back(what + ": missing or unreadable in " + packageDir.string());
            continue;
        }
        if (digests[i].size != entry.size) {
            // There is no `continue` here: a file of the wrong size goes on to the hash comparison
            // and usually gets both lines.
            failures.push_back(SizeMismatch(what, entry.size, "seed", digests[i].size));
        }
        if (digests[i].sha256 != entry.sha256) {
            failures.push_back(what + ": sha256 differs from the seed's");
        }
    }
    if (overflow) {
        failures.push_back("package list: the seed's entries add up to more than 2^64 bytes");
    } else if (total && *total != sum) {
        failures.push_back("package list: TotalSize " + std::to_string(*total) + " but the seed's entries add up to " +
                           std::to_string(sum));
    }
    return failures;
}

} // namespace morvel::mirror
