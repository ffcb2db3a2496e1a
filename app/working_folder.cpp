// Working folder and unpacked files. The file writing uses POSIX calls directly (O_NOFOLLOW and the owner
// check keep a shared temporary folder from redirecting or hijacking what we write).
#include "app/working_folder.h"

#include "app/embedded_resources.h"
#include "app/string_table.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace morvel {

const char* const kCopyingFileName = "COPYING";
const char* const kLicenseOpenSslFileName = "LICENSE.OpenSSL";

namespace {

namespace fs = std::filesystem;

constexpr const char* kSettingsFolderName = "p2pupdater";
constexpr const char* kLaunchFolderPrefix = "morvel-engine-";
constexpr std::string_view kSecretKey = "rpc-secret=";
// Set in app/CMakeLists.txt, where the build checks resources/morvel.conf against it.
constexpr int kSecretLine = MORVEL_ENGINE_CONFIG_SECRET_LINE;
constexpr const char* kEngineProgramName = "aria2c";
constexpr const char* kEngineProgramEnv = "MORVEL_ARIA2C";

bool FitsPathLimit(const std::string& path) {
    return path.size() < kMaxPathLength;
}

bool IsExecutableFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The configuration with the current secret after "rpc-secret=" on its secret line; every other byte stays.
bool EngineConfigWithSecret(const std::string& secret, std::string& bytes) {
    const std::string_view config = embedded::EmbeddedEngineConfig();
    std::size_t lineStart = 0;
    for (int line = 1; line < kSecretLine; ++line) {
        const std::size_t end = config.find('\n', lineStart);
        if (end == std::string_view::npos) {
            return false;
        }
        lineStart = end + 1;
    }
    if (config.substr(lineStart, kSecretKey.size()) != kSecretKey) {
        return false;
    }
    const std::size_t insertAt = lineStart + kSecretKey.size();
    bytes.assign(config.substr(0, insertAt));
    bytes += secret;
    bytes.append(config.substr(insertAt));
    return true;
}

// Creates or truncates `path` and writes `bytes` in full. Refuses symbolic links and files of other users.
bool WriteOwnFile(const std::string& path, const std::string& bytes, mode_t mode) {
    // Non-blocking only so that a FIFO in the way fails at once instead of waiting for a reader.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
              ::ftruncate(fd, 0) == 0 && ::fchmod(fd, mode) == 0;
    ok = ok && platform::WriteAll(fd, bytes.data(), bytes.size());
    if (::close(fd) != 0) {
        ok = false;
    }
    return ok;
}

} // namespace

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
        if (stop > pos) {
            prefix.append(path, pos, stop - pos);
            std::error_code error;
            const fs::file_status status = fs::status(prefix, error);
            if (!fs::exists(status)) {
                // Someone else may create it between the check and here; what counts is that it is a folder.
                if (!fs::create_directory(prefix, error) && !fs::is_directory(prefix, error)) {
                    return false;
                }
            } else if (!fs::is_directory(status)) {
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
    const std::string file = folder + "/" + LoadResourceString(IDS_ENGINE_FILE_NAME);
    if (!FitsPathLimit(file)) {
        return {};
    }
    CreateDirectoryChain(folder);
    return file;
}

std::string LaunchFolderBase() {
    // The runtime folder is private to the user; the shared temporary folder is the fallback.
    const std::string base = platform::RuntimeDirectory();
    return base.empty() || !FitsPathLimit(base) ? std::string() : base;
}

std::string MakeLaunchFolder(int& errorCode) {
    const std::string base = LaunchFolderBase();
    if (base.empty()) {
        errorCode = ENAMETOOLONG;
        return {};
    }
    std::string pattern = base + kLaunchFolderPrefix + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp makes a new folder of mode 0700 under a name nobody had: nothing planted can be taken over.
    if (!FitsPathLimit(pattern) || ::mkdtemp(pattern.data()) == nullptr) {
        errorCode = FitsPathLimit(pattern) ? errno : ENAMETOOLONG;
        return {};
    }
    return pattern;
}

std::vector<std::string> EndedLaunchFolders() {
    std::vector<std::string> ended;
    const std::string base = LaunchFolderBase();
    std::error_code error;
    for (fs::directory_iterator it(base.empty() ? fs::path() : fs::path(base), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string_view prefix = kLaunchFolderPrefix;
        if (!name.starts_with(prefix)) {
            continue;
        }
        const std::size_t dash = name.find('-', prefix.size());
        const std::string owner = name.substr(prefix.size(), dash == std::string::npos ? 0 : dash - prefix.size());
        if (owner.empty() || owner.find_first_not_of("0123456789") != std::string::npos || owner.size() > 9) {
            continue;
        }
        struct stat info {};
        const std::string path = it->path().string();
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
            continue;
        }
        const int pid = std::stoi(owner);
        // kill(pid, 0) also tells a live process of another user (EPERM) from a gone one (ESRCH).
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
            ended.push_back(path);
        }
    }
    return ended;
}

void RemoveLaunchFolder(const std::string& folder) {
    if (folder.empty()) {
        return;
    }
    std::error_code error;
    // remove_all removes a link itself, never what it points to.
    fs::remove_all(folder, error);
}

std::string FindEngineProgram() {
    if (const char* configured = std::getenv(kEngineProgramEnv); configured != nullptr && *configured != '\0') {
        return IsExecutableFile(configured) ? std::string(configured) : std::string();
    }
    const char* searchPath = std::getenv("PATH");
    const std::string_view dirs = searchPath != nullptr ? searchPath : "/usr/local/bin:/usr/bin:/bin";
    std::size_t pos = 0;
    while (pos <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', pos), dirs.size());
        const std::string dir(dirs.substr(pos, end - pos));
        if (!dir.empty()) {
            const fs::path candidate = fs::path(dir) / kEngineProgramName;
            if (IsExecutableFile(candidate)) {
                return candidate.string();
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
        return !program.empty() && platform::ReadWholeFile(program, bytes) && !bytes.empty();
    }
    default:
        return false;
    }
}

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
    const mode_t mode = resourceId == IDR_PROGRAM_ENGINE ? 0700 : resourceId == IDR_PROGRAM_ENGINE_CONFIG ? 0600 : 0644;
    if (!FitsPathLimit(target)) {
        errno = ENAMETOOLONG;
        return false;
    }
    const bool ok = WriteOwnFile(target, bytes, mode);
    outputPath = target;
    return ok;
}

} // namespace morvel
