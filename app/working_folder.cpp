// Working folder and unpacked files. The platform layer writes the files so that a shared temporary folder
// cannot redirect or hijack what we write.
#include "app/working_folder.h"

#include "app/embedded_resources.h"
#include "app/string_table.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace morvel {

// The extern declarations in the header, included above, give these two constants external
// linkage; a namespace-scope const would otherwise stay private to its source file.
const char* const kCopyingFileName = "COPYING";
const char* const kLicenseOpenSslFileName = "LICENSE.OpenSSL";

namespace {

constexpr const char* kSettingsFolderName = "p2pupdater";
constexpr const char* kLaunchFolderPrefix = "morvel-engine-";
constexpr std::string_view kSecretKey = "rpc-secret=";
// Set in app/CMakeLists.txt, where the build checks resources/morvel.conf against it.
constexpr int kSecretLine = MORVEL_ENGINE_CONFIG_SECRET_LINE;
constexpr const char* kEngineProgramName = "aria2c";
constexpr const char* kEngineProgramEnv = "MORVEL_ARIA2C";

// Strictly shorter, which leaves room for the terminator: 259 characters pass, 260 do not.
bool FitsPathLimit(const std::string& path) {
    return path.size() < kMaxPathLength;
}

// The configuration with the current secret after "rpc-secret=" on its secret line; every other byte stays.
bool EngineConfigWithSecret(const std::string& secret, std::string& bytes) {
    const std::string_view config = embedded::EmbeddedEngineConfig();
    std::size_t lineStart = 0;
    // Steps over kSecretLine - 1 line feeds, so lineStart ends on the first byte of the secret
    // line; with kSecretLine 3 it skips two. A text with too few lines fails before `bytes` is
    // touched.
    for (int line = 1; line < kSecretLine; ++line) {
        const std::size_t end = config.find('\n', lineStart);
        if (end == std::string_view::npos) {
            return false;
        }
        lineStart = end + 1;
    }
    // A configuration whose key is not exactly here is refused; inserting anyway would put the
    // secret into some other setting.
    if (config.substr(lineStart, kSecretKey.size()) != kSecretKey) {
        return false;
    }
    const std::size_t insertAt = lineStart + kSecretKey.size();
    bytes.assign(config.substr(0, insertAt));
    bytes += secret;
    bytes.append(config.substr(insertAt));
    return true;
}

} // namespace

// Walks the path from the left and grows `prefix` by one component at a time, so each parent
// exists before its child is made. "/a//b" checks "/a", then "/a/b".
bool CreateDirectoryChain(const std::string& path) {
    if (path.empty() || !FitsPathLimit(path)) {
        return false;
    }
    std::string prefix;
    if (path.front() == '/' || path.front() == '\\') {
        prefix = "/";
    }
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t end = path.find_first_of("/\\", pos);
        const std::size_t stop = end == std::string::npos ? path.size() : end;
        // An empty component, from a leading, doubled or trailing separator, adds nothing to the
        // prefix.
        if (stop > pos) {
            prefix.append(path, pos, stop - pos);
            const platform::PathKind kind = platform::KindOf(prefix);
            if (kind == platform::PathKind::Missing) {
                // Someone else may create it between the check and here; what counts is that it is a folder.
                if (!platform::MakeFolder(prefix)) {
                    return false;
                }
            } else if (kind != platform::PathKind::Folder) {
                return false;
            }
            prefix += '/';
        }
        pos = stop + 1;
    }
    return true;
}

std::string SettingsFilePath() {
    const std::string appData = platform::AppDataDirectory();
    if (appData.empty()) {
        return {};
    }
    const std::string folder = appData + "/" + LoadResourceString(IDS_MAKER_FOLDER) + "/" +
                               LoadResourceString(IDS_VERSION_FOLDER) + "/" + kSettingsFolderName;
    std::string file = folder + "/" + LoadResourceString(IDS_ENGINE_FILE_NAME);
    if (!FitsPathLimit(file)) {
        return {};
    }
    CreateDirectoryChain(folder);
    return file;
}

// MakeLaunchFolder and EndedLaunchFolders append names to this base without adding a separator, so
// it has to end in one.
std::string LaunchFolderBase() {
    // The runtime folder is private to the user; the shared temporary folder is the fallback.
    const std::string base = platform::RuntimeDirectory();
    return base.empty() || !FitsPathLimit(base) ? std::string() : base;
}

// The process id goes into the name so that EndedLaunchFolders can later tell whose folder it is:
// process 4321 gets "morvel-engine-4321-" and the random part. A change to this pattern must be
// made in both.
std::string MakeLaunchFolder(int& errorCode) {
    const std::string base = LaunchFolderBase();
    if (base.empty()) {
        errorCode = ENAMETOOLONG;
        return {};
    }
    const std::string prefix = kLaunchFolderPrefix + std::to_string(platform::CurrentProcessId()) + "-";
    // The random part is six characters on every system.
    if (!FitsPathLimit(base + prefix + "XXXXXX")) {
        errorCode = ENAMETOOLONG;
        return {};
    }
    return platform::MakeNewPrivateFolder(base, prefix, errorCode);
}

std::vector<std::string> EndedLaunchFolders() {
    std::vector<std::string> ended;
    const std::string base = LaunchFolderBase();
    if (base.empty()) {
        return ended;
    }
    for (const std::string& name : platform::FolderNames(base)) {
        const std::string_view prefix = kLaunchFolderPrefix;
        if (!name.starts_with(prefix)) {
            continue;
        }
        const std::size_t dash = name.find('-', prefix.size());
        // In "morvel-engine-4321-abcdef" the prefix is 14 long and the next dash is at 18, so four
        // characters, "4321", are taken. Without a second dash the owner is empty and the name is
        // skipped.
        const std::string owner = name.substr(prefix.size(), dash == std::string::npos ? 0 : dash - prefix.size());
        // Digits only and at most nine of them: 999999999 still fits a 32-bit int, so std::stoi
        // below cannot throw.
        if (owner.empty() || owner.find_first_not_of("0123456789") != std::string::npos || owner.size() > 9) {
            continue;
        }
        const std::string path = base + name;
        if (!platform::IsOwnFolder(path)) {
            continue;
        }
        const int pid = std::stoi(owner);
        if (pid != platform::CurrentProcessId() && platform::HasProcessEnded(pid)) {
            ended.push_back(path);
        }
    }
    return ended;
}

void RemoveLaunchFolder(const std::string& folder) {
    // MakeLaunchFolder returns an empty name on failure; that must not reach a recursive removal.
    if (folder.empty()) {
        return;
    }
    platform::RemoveFolderTree(folder);
}

std::string FindEngineProgram() {
    // Only test and demo builds take another engine from the environment; in a packaged build the condition is a
    // constant, so neither the lookup nor the variable's name is in the program.
    if (const char* configured = MORVEL_RUNTIME_OVERRIDES != 0 ? std::getenv(kEngineProgramEnv) : nullptr;
        configured != nullptr && *configured != '\0') {
        return platform::IsExecutableFile(configured) ? std::string(configured) : std::string();
    }
    if (std::string bundled = platform::BundledProgramPath(kEngineProgramName); !bundled.empty()) {
        return bundled;
    }
    // An engine run in place is the installed one alone: a folder on PATH may be writable by anyone.
    if (platform::RunsEngineInPlace()) {
        return {};
    }
    const char* searchPath = std::getenv("PATH");
    const std::string_view dirs = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    const std::string program = platform::ExecutableFileName(kEngineProgramName);
    std::size_t pos = 0;
    while (pos <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(platform::SearchPathSeparator(), pos), dirs.size());
        std::string dir(dirs.substr(pos, end - pos));
        if (!dir.empty()) {
            if (dir.back() != '/' && dir.back() != '\\') {
                dir += '/';
            }
            std::string candidate = dir + program;
            if (platform::IsExecutableFile(candidate)) {
                return candidate;
            }
        }
        pos = end + 1;
    }
    return {};
}

bool LoadProgramResource(int resourceId, const std::string& engineSecret, std::string& bytes) {
    switch (resourceId) {
    case IDR_PROGRAM_COPYING:
        bytes.assign(embedded::EmbeddedCopying());
        return true;
    case IDR_PROGRAM_LICENSE_OPENSSL:
        bytes.assign(embedded::EmbeddedLicenseOpenSsl());
        return true;
    case IDR_PROGRAM_ENGINE_CONFIG:
        return EngineConfigWithSecret(engineSecret, bytes);
    case IDR_PROGRAM_ENGINE: {
        const std::string program = FindEngineProgram();
        // An empty engine file counts as a failure too, so UnpackProgramResource never writes a
        // zero-byte program.
        return !program.empty() && platform::ReadWholeFile(program, bytes) && !bytes.empty();
    }
    default:
        return false;
    }
}

// Loads the whole resource into memory first and writes afterwards, so a resource that cannot be
// loaded leaves the target alone. StartDownload shows errno to the user, which is why the early
// exits set it.
bool UnpackProgramResource(int resourceId, const std::string& folder, const std::string& fileName,
                           const std::string& engineSecret, std::string& outputPath) {
    std::string bytes;
    if (!LoadProgramResource(resourceId, engineSecret, bytes)) {
        errno = ENOENT;
        return false;
    }
    if (folder.empty() || !FitsPathLimit(folder)) {
        errno = ENAMETOOLONG;
        return false;
    }
    const std::string target = folder + "/" + fileName;
    // The configuration holds the secret: for the user's eyes only.
    const unsigned mode = resourceId == IDR_PROGRAM_ENGINE          ? 0700
                          : resourceId == IDR_PROGRAM_ENGINE_CONFIG ? 0600
                                                                    : 0644;
    if (!FitsPathLimit(target)) {
        errno = ENAMETOOLONG;
        return false;
    }
    const bool ok = platform::WriteOwnFile(target, bytes, mode);
    // Set whether or not the write succeeded, so success has to be read from the return value, not
    // from a filled path.
    outputPath = target;
    return ok;
}

bool PrepareLaunchFiles(const std::string& folder, const std::string& engineName, const std::string& configName,
                        const std::string& engineSecret, std::string& enginePath, std::string& configPath) {
    if (platform::RunsEngineInPlace()) {
        enginePath = FindEngineProgram();
        if (enginePath.empty()) {
            errno = ENOENT;
            return false;
        }
    } else {
        std::string ignored;
        if (!UnpackProgramResource(IDR_PROGRAM_COPYING, folder, kCopyingFileName, engineSecret, ignored) ||
            !UnpackProgramResource(IDR_PROGRAM_LICENSE_OPENSSL, folder, kLicenseOpenSslFileName, engineSecret,
                                   ignored) ||
            !UnpackProgramResource(IDR_PROGRAM_ENGINE, folder, engineName, engineSecret, enginePath)) {
            return false;
        }
    }
    return UnpackProgramResource(IDR_PROGRAM_ENGINE_CONFIG, folder, configName, engineSecret, configPath);
}

} // namespace morvel
