// The diagnostic log: an append-only private file (the platform layer opens it), rotated once, written under a
// mutex.
#include "log/diagnostic_log.h"

#include "platform/clock.h"
#include "platform/log_file.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace morvel {
namespace {

// Turns each text handed in into one bounded line and appends it to the log file. Write does the
// whole job in a single pass under the mutex: it stamps, redacts, escapes and cuts the text, then
// opens the file, rotates it if the line would not fit, and appends. The functions ending in
// Locked share the handle, the size, the broken-line flag and the secrets, so Write calls them
// with the mutex held. CreateFolder and FilePath read only the constant folder name and need no
// lock.
constexpr const char* kRedacted = "***";
constexpr const char* kCutMark = " [cut]";
std::string Stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    platform::LocalTime(seconds, local);
    std::array<char, 32> text{};
    std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    // snprintf returns the length it wanted, not what it stored, hence the clamp below. 7 ms gives
    // ".007 ".
    length += static_cast<std::size_t>(
        std::snprintf(text.data() + length, text.size() - length, ".%03d ", static_cast<int>(millis)));
    return {text.data(), std::min(length, text.size() - 1)};
}

// Folds only A to Z, whatever the locale, so bytes of multi-byte UTF-8 characters must match
// exactly.
bool SameLetter(char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
}

void Escape(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        // Unsigned, so bytes from 0x80 up are not taken for control characters and UTF-8 passes
        // unchanged. Byte 0x1b comes out as "\x1b".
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
    return platform::DefaultLogFolder();
}

DiagnosticLog::DiagnosticLog(std::string folder) : folder_(std::move(folder)) {}

DiagnosticLog::~DiagnosticLog() {
    // Takes no lock: no other thread may still be using the object here.
    CloseLocked();
}

std::string DiagnosticLog::FilePath() const {
    return folder_.empty() ? std::string() : folder_ + "/" + kDiagnosticLogName;
}

bool DiagnosticLog::CreateFolder() const noexcept {
    if (folder_.empty()) {
        return false;
    }
    if (platform::IsFolder(folder_)) {
        return true;
    }
    try {
        return platform::CreatePrivateFolders(folder_);
    } catch (...) {
        return false;
    }
}

bool DiagnosticLog::OpenLocked() noexcept {
    const std::string path = FilePath();
    if (fd_ != platform::kNoLogFile) {
        // Someone may have deleted or moved the file (a user clearing the log): start a new one then.
        if (std::uint64_t size = 0; platform::IsStillNamed(fd_, path, size)) {
            size_ = size;
            return true;
        }
        CloseLocked();
    }
    if (!CreateFolder()) {
        return false;
    }
    std::uint64_t size = 0;
    const platform::LogFileHandle file = platform::OpenPrivateAppendFile(path, size);
    if (file == platform::kNoLogFile) {
        return false;
    }
    fd_ = file;
    size_ = size;
    return true;
}

void DiagnosticLog::CloseLocked() noexcept {
    platform::CloseLogFile(fd_);
    fd_ = platform::kNoLogFile;
    size_ = 0;
}

bool DiagnosticLog::AppendLocked(const std::string& bytes) noexcept {
    const std::size_t written = platform::AppendToLogFile(fd_, bytes.data(), bytes.size());
    const bool complete = written == bytes.size();
    size_ += written;
    // Writing 40 of 100 bytes sets the flag. A later attempt that writes nothing keeps it, since
    // the fragment still ends the file; only a complete write clears it.
    brokenLine_ = complete ? false : brokenLine_ || written > 0;
    return complete;
}

std::string DiagnosticLog::RedactLocked(std::string_view text) const {
    std::string out(text);
    for (const std::string& secret : secrets_) {
        auto at = out.begin();
        while ((at = std::search(at, out.end(), secret.begin(), secret.end(), SameLetter)) != out.end()) {
            // replace may invalidate iterators, so the position is kept as an offset. The search
            // resumes behind the "***", and the minimum secret length rules out an empty pattern,
            // which would match forever.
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
        // Redaction comes first, while a secret holding control characters still has its
        // registered form, and before the cut, which could otherwise leave half a secret
        // unmatched.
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
        // The extra 1 reserves room for the newline that may be put in front below. With a
        // 100-byte line, a size of 1048475 reaches the limit of 1048576 and rotates; 1048474 does
        // not.
        if (size_ > 0 && size_ + line.size() + 1 >= kDiagnosticLogLimit) {
            const std::string path = FilePath();
            CloseLocked();
            const bool moved = platform::RenameFile(path, folder_ + "/" + kDiagnosticLogOldName);
            if (!OpenLocked()) {
                return;
            }
            // The old file could not be moved aside (its name is taken by a folder, say): start this one over
            // rather than let it grow.
            if (!moved && platform::TruncateLogFile(fd_)) {
                size_ = 0;
            }
            brokenLine_ = false;
        }
        // Checked after opening and rotation, because a file that is now empty has no fragment to
        // separate from.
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
        // With "abcd" and "abcdef" registered, the longer must go first, or "abcdef" would be
        // logged as "***ef".
        std::stable_sort(secrets_.begin(), secrets_.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    } catch (...) {
        // Cannot happen short of running out of memory; the secret stays unregistered.
    }
}

} // namespace morvel
