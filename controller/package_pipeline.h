// The package steps of a download: the package list (its signature first), the seed file (its hash, its names
// and what each entry says of its file), the files handed to the engine with their digests, the space verdicts,
// the repair of a file the engine could not finish, and which listed file is the installer. The controller keeps
// the stages and modes and acts on the steps this returns: it shows the boxes, queues the files, ends the
// program.
//
// Window thread only (it reads the files the engine finished and the download folder's entries). A build with a
// public key takes only a list whose signature verifies and whose seed and entries all carry sizes and digests;
// a build without one takes unsigned lists but still checks every digest and size the documents carry.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "controller/package_documents.h"
#include "crypto/package_signature.h"
#include "engine/download_queue.h"

namespace morvel {

enum class PipelineAction {
    Wait,       // nothing to do at this tick (the file cannot be read yet)
    Queue,      // hand `files` to the engine, in order
    Unverified, // the package cannot be trusted: the verification message, nothing queued, nothing run
    Fatal,      // a document the program cannot follow: the design's fatal message
    NoSpace,    // the space message of the step, then the close question
};

struct PipelineStep {
    PipelineAction action = PipelineAction::Wait;
    std::string log;  // what was found, for the diagnostic log (empty when nothing is worth saying)
    std::string file; // Unverified: the file that failed, when one did
    // NoSpace: what the rest of the package needs, at the seed file; 0 when the seed file itself does not fit.
    std::uint64_t neededGigabytes = 0;
    std::vector<QueuedFile> files; // Queue
};

// What to do after the engine gave up on the file under way.
enum class RepairAction {
    Retry,      // the broken remains are removed: hand the same file over again
    Unverified, // it failed its digest again after a fresh download
    Fatal,      // not a fault a fresh start mends: the design's error path
};

struct RepairStep {
    RepairAction action = RepairAction::Fatal;
    std::string log;
};

class PackagePipeline {
public:
    // `publicKeyText`: 64 hex digits, or empty for a development build. A text that is neither leaves the
    // pipeline refusing every list (see KeyUsable).
    explicit PackagePipeline(const std::string& publicKeyText = {});

    // False when the build names a key that is not one: nothing can be verified then.
    bool KeyUsable() const { return keyUsable_; }
    bool Signed() const { return key_.has_value(); }

    // A new download: everything learnt from earlier documents is forgotten.
    void Reset();

    // The engine finished the package list at `path`. On Queue the seed is to be fetched from `mirrorOrigin` +
    // its location; the text for "TotalByte" is TotalSizeText() then.
    PipelineStep OnPackageList(const std::string& path, const std::string& targetDir, double freeGigabytes,
                               const std::string& mirrorOrigin);
    // The engine finished the seed file at `path`; `totalBytes` is the package list's total.
    PipelineStep OnSeedFile(const std::string& path, const std::string& targetDir, std::uint64_t totalBytes,
                            double freeGigabytes);
    // The engine stopped `fileName` (stored in `targetDir`) with its error code.
    RepairStep OnFileError(const std::string& targetDir, const std::string& fileName, const std::string& errorCode);

    const std::string& BaseUrl() const { return baseUrl_; }
    const std::string& TotalSizeText() const { return totalSizeText_; }
    // The name the seed is stored under, once the package list named it.
    const std::string& SeedName() const { return seedName_; }
    const SeedList& Entries() const { return entries_; }

    // The installer: the last package file when its name ends in ".exe", else the first one in list order that
    // does; without any, the last file (opened with whatever the desktop associates). Never a file the package
    // did not list. Empty before the seed was read.
    std::optional<SeedEntry> Installer() const;

private:
    PipelineStep Refuse(std::string log, std::string file = {}) const;

    std::optional<PublicKey> key_;
    bool keyUsable_ = true;
    std::string baseUrl_;
    std::string totalSizeText_;
    std::string seedName_; // last component, as stored
    std::optional<std::uint64_t> seedSize_;
    std::string seedSha256_;
    SeedList entries_;
    std::set<std::string> retried_; // files already handed over again after a failure
};

// Removes `name` and the engine's control file beside it from `folder`, when they are plain files (a link is not
// followed, a folder not touched): the engine would otherwise continue a document of an earlier run as if it were
// this run's.
void RemoveStaleDocument(const std::string& folder, const std::string& name);

// What the engine names its control file after: the file's name and this.
inline constexpr const char* kEngineControlSuffix = ".aria2";

// The engine's error codes the pipeline tells apart.
inline constexpr const char* kEngineChecksumError = "32";
inline constexpr const char* kEngineUnknownError = "1";

} // namespace morvel
