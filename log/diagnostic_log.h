// The diagnostic log: one text file per user that a user can attach to a support request, saying what the program
// did and why a download failed. Qt-free.
//
// Callers hold a DiagnosticLog* or a std::shared_ptr<DiagnosticLog> that may be null (no log) and write through
// LogLine(). The object owns its open file; the program object holds it, and whatever writes from another thread
// (a report job, which may outlive the program's shutdown) holds a shared_ptr to it. Every member is safe
// from any thread. Nothing here throws or reports failure: a line that cannot be written (full disk, read-only or
// missing folder, no home folder) is dropped, and the program carries on exactly as without a log.
//
// The file is created only by the first Write, never by construction. It is opened without following a symbolic
// link, refused unless it is a plain file of this user with a single name, and narrowed to mode 0600 when it was
// wider. It never grows to kDiagnosticLogLimit: the line that would reach it first renames the file to
// "morvel.log.1" (replacing an older one) and starts a new file, so the two together stay under twice the limit.
#pragma once

#include "platform/log_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace morvel {

inline constexpr const char* kDiagnosticLogName = "morvel.log";
inline constexpr const char* kDiagnosticLogOldName = "morvel.log.1";
inline constexpr std::uint64_t kDiagnosticLogLimit = std::uint64_t{1024} * 1024;
// Longer texts are cut to this many bytes, so one line cannot break the size bound.
inline constexpr std::size_t kDiagnosticLineLimit = std::size_t{64} * 1024;
// Registered texts shorter than this are ignored: redacting them would mangle ordinary words.
inline constexpr std::size_t kDiagnosticSecretMinLength = 4;

class DiagnosticLog {
public:
    // "$XDG_STATE_HOME/morvel" (when that is an absolute path), else "~/.local/state/morvel"; on Windows
    // "%LOCALAPPDATA%\morvel". Empty when no such folder can be found. Reads the environment at each call.
    static std::string DefaultFolder();

    // `folder` holds the file; an empty folder gives a log that drops every line.
    explicit DiagnosticLog(std::string folder);
    ~DiagnosticLog();
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    // Appends "YYYY-MM-DD HH:MM:SS.mmm <text>\n" with the local time. Registered secrets in the text become
    // "***" (ASCII letters compared without case); line breaks and other control characters other than tab are
    // written as "\n", "\r" or "\xNN", so one call is always one line.
    void Write(std::string_view text) noexcept;

    // Registers a text that must never reach the file (the RPC secret, the machine id, the UUID). This is a second
    // line of defence only: callers must still not pass secrets to Write. Texts shorter than
    // kDiagnosticSecretMinLength are ignored. Affects lines written afterwards.
    void AddSecret(std::string value) noexcept;

    // Creates the folder, and any missing folder above it, with mode 0700; an existing folder is left as it is.
    // True when the folder exists afterwards.
    bool CreateFolder() const noexcept;

    std::string Folder() const { return folder_; }
    // The folder plus "/morvel.log"; empty when the folder is.
    std::string FilePath() const;

private:
    bool OpenLocked() noexcept;
    void CloseLocked() noexcept;
    bool AppendLocked(const std::string& bytes) noexcept;
    std::string RedactLocked(std::string_view text) const;

    const std::string folder_;
    mutable std::mutex mutex_;
    platform::LogFileHandle fd_ = platform::kNoLogFile;
    std::uint64_t size_ = 0;
    // A write stopped part way through a line; the next line starts on a fresh one.
    bool brokenLine_ = false;
    std::vector<std::string> secrets_; // longest first, so a secret inside another cannot leave part of it
};

// Writes `text` to `log`; does nothing when `log` is null.
inline void LogLine(DiagnosticLog* log, std::string_view text) noexcept {
    if (log != nullptr) {
        log->Write(text);
    }
}
inline void LogLine(const std::shared_ptr<DiagnosticLog>& log, std::string_view text) noexcept {
    LogLine(log.get(), text);
}

} // namespace morvel
