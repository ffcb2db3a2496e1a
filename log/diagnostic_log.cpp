// The diagnostic log on POSIX: an append-only file opened without following links, rotated once, written under
// a mutex.
#include "log/diagnostic_log.h"

#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace morvel {
namespace {

constexpr const char* kRedacted = "***";
constexpr const char* kCutMark = " [cut]";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    std::array<char, 16384> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether the open file `fd` with status `info` may take the log: a plain file of this user with a single name
// (a second name, a hard link, would let the log append to some other file of the user). A wider mode than 0600
// is narrowed first.
bool IsPrivateFile(int fd, const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1 &&
           ((info.st_mode & 07777) == kFileMode || ::fchmod(fd, kFileMode) == 0);
}

std::string Stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    std::array<char, 32> text{};
    std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    length += static_cast<std::size_t>(
        std::snprintf(text.data() + length, text.size() - length, ".%03d ", static_cast<int>(millis)));
    return std::string(text.data(), std::min(length, text.size() - 1));
}

bool SameLetter(char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

void Escape(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0f];
        } else {
            out += c;
        }
    }
}

} // namespace

std::string DiagnosticLog::DefaultFolder() {
    // XDG asks that relative values be ignored.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::string(state) + "/morvel";
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/state/morvel";
}

DiagnosticLog::DiagnosticLog(std::string folder) : folder_(std::move(folder)) {}

DiagnosticLog::~DiagnosticLog() {
    CloseLocked();
}

std::string DiagnosticLog::FilePath() const {
    return folder_.empty() ? std::string() : folder_ + "/" + kDiagnosticLogName;
}

bool DiagnosticLog::CreateFolder() const noexcept {
    if (folder_.empty()) {
        return false;
    }
    if (IsFolder(folder_)) {
        return true;
    }
    try {
        // Top down, so every folder made here is made private; existing ones fail with EEXIST and stay as they are.
        for (std::size_t slash = folder_.find('/', 1); slash != std::string::npos;
             slash = folder_.find('/', slash + 1)) {
            ::mkdir(folder_.substr(0, slash).c_str(), kFolderMode);
        }
        ::mkdir(folder_.c_str(), kFolderMode);
        return IsFolder(folder_);
    } catch (...) {
        return false;
    }
}

bool DiagnosticLog::OpenLocked() noexcept {
    const std::string path = FilePath();
    if (fd_ >= 0) {
        // Someone may have deleted or moved the file (a user clearing the log): start a new one then.
        struct stat named {};
        struct stat opened {};
        if (::lstat(path.c_str(), &named) == 0 && ::fstat(fd_, &opened) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev && IsPrivateFile(fd_, opened)) {
            size_ = static_cast<std::uint64_t>(opened.st_size);
            return true;
        }
        CloseLocked();
    }
    if (!CreateFolder()) {
        return false;
    }
    // Non-blocking only so that a FIFO planted at the name cannot hang the program; the checks below refuse it.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kFileMode);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !IsPrivateFile(fd, info)) {
        ::close(fd);
        return false;
    }
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
}

void DiagnosticLog::CloseLocked() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    size_ = 0;
}

bool DiagnosticLog::AppendLocked(const std::string& bytes) noexcept {
    std::size_t written = 0;
    const bool complete = platform::WriteAll(fd_, bytes.data(), bytes.size(), &written);
    size_ += written;
    brokenLine_ = complete ? false : brokenLine_ || written > 0;
    return complete;
}

std::string DiagnosticLog::RedactLocked(std::string_view text) const {
    std::string out(text);
    for (const std::string& secret : secrets_) {
        auto at = out.begin();
        while ((at = std::search(at, out.end(), secret.begin(), secret.end(), SameLetter)) != out.end()) {
            const auto offset = at - out.begin();
            out.replace(at, at + static_cast<std::ptrdiff_t>(secret.size()), kRedacted);
            at = out.begin() + offset + static_cast<std::ptrdiff_t>(std::char_traits<char>::length(kRedacted));
        }
    }
    return out;
}

void DiagnosticLog::Write(std::string_view text) noexcept {
    try {
        const std::lock_guard lock(mutex_);
        if (folder_.empty()) {
            return;
        }
        std::string line = Stamp();
        Escape(RedactLocked(text), line);
        if (line.size() > kDiagnosticLineLimit) {
            std::size_t keep = kDiagnosticLineLimit;
            // Cut on a character boundary so the text stays valid UTF-8.
            while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xc0) == 0x80) {
                --keep;
            }
            line.resize(keep);
            line += kCutMark;
        }
        line += '\n';

        if (!OpenLocked()) {
            return;
        }
        if (size_ > 0 && size_ + line.size() + 1 >= kDiagnosticLogLimit) {
            const std::string path = FilePath();
            CloseLocked();
            const bool moved = ::rename(path.c_str(), (folder_ + "/" + kDiagnosticLogOldName).c_str()) == 0;
            if (!OpenLocked()) {
                return;
            }
            // The old file could not be moved aside (its name is taken by a folder, say): start this one over
            // rather than let it grow.
            if (!moved && ::ftruncate(fd_, 0) == 0) {
                size_ = 0;
            }
            brokenLine_ = false;
        }
        if (brokenLine_ && size_ > 0) {
            line.insert(line.begin(), '\n');
        }
        AppendLocked(line);
    } catch (...) {
        // Out of memory while formatting: the line is dropped like any other that cannot be written.
    }
}

void DiagnosticLog::AddSecret(std::string value) noexcept {
    if (value.size() < kDiagnosticSecretMinLength) {
        return;
    }
    try {
        const std::lock_guard lock(mutex_);
        if (std::find(secrets_.begin(), secrets_.end(), value) != secrets_.end()) {
            return;
        }
        secrets_.push_back(std::move(value));
        std::stable_sort(secrets_.begin(), secrets_.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    } catch (...) {
        // Cannot happen short of running out of memory; the secret stays unregistered.
    }
}

} // namespace morvel
