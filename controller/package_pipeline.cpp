// The package steps: list, seed, files, repairs and the installer.
#include "controller/package_pipeline.h"

#include <utility>

#include "controller/folder_space.h"
#include "crypto/package_signature.h"
#include "engine/status_record.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/pinned_file.h"

namespace morvel {
namespace {

constexpr const char* kInstallerSuffix = ".exe";
constexpr double kBytesPerGigabyte = 1073741824.0;

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Size and SHA-256 of the regular file at `path`, both from one read through a descriptor that follows no link.
bool MeasureFile(const std::string& path, std::uint64_t& size, std::string& sha256) {
    platform::PinnedFile file(path);
    if (!file.ok()) {
        return false;
    }
    sha256 = Sha256HexOf(file, &size);
    return !sha256.empty();
}

PipelineStep Fatal(std::string log) {
    PipelineStep step;
    step.action = PipelineAction::Fatal;
    step.log = std::move(log);
    return step;
}

} // namespace

void RemoveStaleDocument(const std::string& folder, const std::string& name) {
    platform::RemoveIfPlainFile(folder + "/" + name);
    platform::RemoveIfPlainFile(folder + "/" + name + kEngineControlSuffix);
}

PackagePipeline::PackagePipeline(const std::string& publicKeyText) {
    if (publicKeyText.empty()) {
        return;
    }
    PublicKey key{};
    keyUsable_ = ParseHex(publicKeyText, key.data(), key.size());
    key_ = key;
}

void PackagePipeline::Reset() {
    baseUrl_.clear();
    totalSizeText_.clear();
    seedName_.clear();
    seedSize_.reset();
    seedSha256_.clear();
    entries_ = SeedList{};
    retried_.clear();
}

PipelineStep PackagePipeline::Refuse(std::string log, std::string file) const {
    PipelineStep step;
    step.action = PipelineAction::Unverified;
    step.log = std::move(log);
    step.file = std::move(file);
    return step;
}

PipelineStep PackagePipeline::OnPackageList(const std::string& path, const std::string& targetDir, double freeGigabytes,
                                            const std::string& mirrorOrigin) {
    std::string text;
    const FileReadResult read = ReadBoundedFile(path, kMaxPackageListBytes, text);
    if (read == FileReadResult::Unreadable) {
        return {};
    }
    if (read == FileReadResult::TooLong) {
        return Fatal("package list refused: longer than a package list can be");
    }
    const SignedList split = SplitSignedList(text);
    if (key_) {
        if (!keyUsable_) {
            return Refuse("package list refused: the public key this program was built with is unusable");
        }
        if (!split.signature) {
            return Refuse("package list refused: it carries no signature");
        }
        if (!VerifySignature(split.signedPart, *split.signature, *key_)) {
            return Refuse("package list refused: its signature does not verify with this program's key");
        }
    }
    // Only what the signature covers is read, signed or not.
    const PackageList list = ParsePackageList(std::string(split.signedPart));
    baseUrl_ = list.baseUrl;
    totalSizeText_ = list.totalSizeText;
    if (!IsHttpUrl(baseUrl_) || !IsSafeSeedLocation(list.seedName) || !IsUsableFileName(list.seedName.substr(1))) {
        return Fatal("package list refused: its base address is not http or its seed name is unusable");
    }
    seedName_ = platform::LastPathComponent(list.seedName);
    seedSize_ = ParseSizeText(list.seedSizeText);
    seedSha256_.clear();
    if (!list.seedSha256.empty()) {
        if (!IsSha256Hex(list.seedSha256)) {
            return Refuse("package list refused: the seed's digest is not a SHA-256", seedName_);
        }
        seedSha256_ = list.seedSha256;
    }
    if (key_ && (!seedSize_ || seedSha256_.empty() || !ParseSizeText(totalSizeText_))) {
        return Refuse("package list refused: it gives no size and digest for the seed or no total size", seedName_);
    }

    // The design's check: an unreadable size counts as nothing.
    const double seedGigabytes = static_cast<double>(ParseDecimalU64(list.seedSizeText)) / kBytesPerGigabyte;
    if (seedGigabytes > freeGigabytes) {
        PipelineStep step;
        step.action = PipelineAction::NoSpace;
        step.log = "folder check refused for the seed file: " + GigabytesText(freeGigabytes) + " free, " +
                   GigabytesText(seedGigabytes) + " needed";
        return step;
    }
    // A stale seed is where the engine stores the seed: under its last component.
    RemoveStaleDocument(targetDir, seedName_);
    PipelineStep step;
    step.action = PipelineAction::Queue;
    step.log = key_ ? "package list signature verified" : std::string();
    step.files.push_back({mirrorOrigin + PercentEncodePath(list.seedName), seedName_, seedSha256_});
    return step;
}

PipelineStep PackagePipeline::OnSeedFile(const std::string& path, const std::string& targetDir,
                                         std::uint64_t totalBytes, double freeGigabytes) {
    // The engine checked the seed against the same digest as it stored it; this checks what is read here, so
    // nothing the engine let through unchecked is ever parsed.
    if (!seedSha256_.empty()) {
        std::uint64_t size = 0;
        std::string sha256;
        if (!MeasureFile(path, size, sha256)) {
            return {};
        }
        if ((key_ && size != *seedSize_) || sha256 != seedSha256_) {
            return Refuse("seed file refused: " + std::to_string(size) + " bytes with SHA-256 " + sha256 +
                              ", not what the package list gives",
                          seedName_);
        }
    }
    SeedList entries;
    const SeedNamesResult read = ReadSeedEntries(path, entries);
    if (read == SeedNamesResult::Unreadable) {
        return {};
    }
    const std::vector<std::string>& names = entries.names;
    // More names than any package has, or a name no file can have: the engine would wait for ever or fail.
    if (read != SeedNamesResult::Ok) {
        return Fatal("seed file refused: more or longer names than a package has");
    }
    for (const std::string& name : names) {
        if (IsSafeRelativeName(name) && !IsUsableFileName(name)) {
            return Fatal("seed file refused: a name no file can have");
        }
    }
    for (const std::string& name : names) {
        if (const std::string problem = PackageNameProblem(name); !problem.empty()) {
            return Refuse("package refused: the name \"" + name + "\" " += problem);
        }
    }
    if (const std::string pair = CollidingNames(names); !pair.empty()) {
        return Refuse("package refused: " + pair + " would be stored as the same file");
    }
    if (key_) {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::optional<std::uint64_t> size = entries.SizeOf(i);
            if (!size || entries.Sha256Of(i).empty()) {
                return Refuse("package refused: the entry \"" + names[i] + "\" gives no size and digest");
            }
            sum += *size;
        }
        if (sum != totalBytes) {
            return Refuse("package refused: the total size " + std::to_string(totalBytes) +
                          " is not the sum of its files, " + std::to_string(sum));
        }
    }

    std::uint64_t present = 0;
    for (const std::string& name : names) {
        std::uint64_t size = 0;
        // The engine stores every file under the last component of its name, so that is where it is counted.
        if (!platform::RegularFileSize(targetDir + "/" + platform::LastPathComponent(name), size)) {
            break;
        }
        present += size;
    }
    const std::uint64_t needed = NeededGigabytes(totalBytes, present);
    if (static_cast<double>(needed) > freeGigabytes) {
        PipelineStep step;
        step.action = PipelineAction::NoSpace;
        step.neededGigabytes = needed;
        step.log = "folder check refused for the package: " + GigabytesText(freeGigabytes) + " free, " +
                   std::to_string(needed) + " GB needed";
        return step;
    }
    // A seed that names nothing to fetch (not gzip, or no entry) would otherwise run on to "download complete"
    // with no package on disk: it is an error like any other the engine reports.
    if (entries.empty()) {
        return Fatal("seed file refused: it names no file to fetch");
    }
    PipelineStep step;
    step.action = PipelineAction::Queue;
    step.files.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        step.files.push_back(
            {PackageFileUrl(baseUrl_, names[i]), platform::LastPathComponent(names[i]), entries.Sha256Of(i)});
    }
    entries_ = std::move(entries);
    return step;
}

RepairStep PackagePipeline::OnFileError(const std::string& targetDir, const std::string& fileName,
                                        const std::string& errorCode) {
    if (fileName.empty() || fileName.find('/') != std::string::npos || !IsSafeRelativeName(fileName)) {
        return {RepairAction::Fatal, {}};
    }
    const std::string path = targetDir + "/" + fileName;
    const std::string control = path + kEngineControlSuffix;
    const bool checksum = errorCode == kEngineChecksumError;
    std::uint64_t controlSize = 0;
    const bool brokenControl = errorCode == kEngineUnknownError && platform::RegularFileSize(control, controlSize);
    if (!checksum && !brokenControl) {
        return {RepairAction::Fatal, {}};
    }
    if (retried_.count(fileName) != 0) {
        if (checksum) {
            return {RepairAction::Unverified,
                    "file refused: " + fileName + " failed its SHA-256 check again after a fresh download"};
        }
        return {RepairAction::Fatal, {}};
    }
    retried_.insert(fileName);
    // What the engine left cannot be continued: the file starts afresh.
    platform::RemoveIfPlainFile(control);
    platform::RemoveIfPlainFile(path);
    return {RepairAction::Retry, checksum ? "file " + fileName + " failed its SHA-256 check: fetched again"
                                          : "file " + fileName +
                                                ": the engine could not continue it from its control file; the "
                                                "remains are removed and it is fetched again"};
}

std::optional<SeedEntry> PackagePipeline::Installer() const {
    const std::vector<std::string>& names = entries_.names;
    if (names.empty()) {
        return std::nullopt;
    }
    if (EndsWith(platform::LastPathComponent(names.back()), kInstallerSuffix)) {
        return entries_.Entry(names.size() - 1);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (EndsWith(platform::LastPathComponent(names[i]), kInstallerSuffix)) {
            return entries_.Entry(i);
        }
    }
    return entries_.Entry(names.size() - 1);
}

} // namespace morvel
