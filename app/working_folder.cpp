// Working folder and unpacked files. The file writing uses POSIX calls directly (O_NOFOLLOW and the owner
// check keep a shared temporary folder from redirecting or hijacking what we write).
#include "app/working_folder.h"

#include "app/embedded_resources.h"
#include "app/shared_secret.h"
#include "app/string_table.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
bool EngineConfigWithSecret(std::string& bytes) {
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
    bytes += SharedSecret();
    bytes.append(config.substr(insertAt));
    return true;
}

// Creates or truncates `path` and writes `bytes` in full. Refuses symbolic links and files of other users.
bool WriteOwnFile(const std::string& path, const std::string& bytes, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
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

std::string TemporaryFilePath(const std::string& fileName) {
    const std::string temp = platform::TempDirectory();
    if (temp.empty() || !FitsPathLimit(temp)) {
        return {};
    }
    return temp + "/" + fileName;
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

bool LoadProgramResource(int resourceId, std::string& bytes) {
    switch (resourceId) {
    case IDR_PROGRAM_COPYING:
        bytes.assign(embedded::EmbeddedCopying());
        return true;
    case IDR_PROGRAM_LICENSE_OPENSSL:
        bytes.assign(embedded::EmbeddedLicenseOpenSsl());
        return true;
    case IDR_PROGRAM_ENGINE_CONFIG:
        return EngineConfigWithSecret(bytes);
    case IDR_PROGRAM_ENGINE: {
        const std::string program = FindEngineProgram();
        return !program.empty() && platform::ReadWholeFile(program, bytes) && !bytes.empty();
    }
    default:
        return false;
    }
}

bool UnpackProgramResource(int resourceId, const std::string& fileName, std::string& outputPath) {
    std::string bytes;
    if (!LoadProgramResource(resourceId, bytes)) {
        return false;
    }
    const std::string target = TemporaryFilePath(fileName);
    if (target.empty()) {
        return false;
    }
    const mode_t mode = resourceId == IDR_PROGRAM_ENGINE ? 0755 : 0644;
    const bool ok = FitsPathLimit(target) && WriteOwnFile(target, bytes, mode);
    outputPath = target;
    return ok;
}

} // namespace morvel
