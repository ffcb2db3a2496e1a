// A small INI reader and writer: sections of key/value text, written in byte order of names with CR LF lines.
// Single owner, no locking. Failures are results: the bool returned plus the last-error record.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace morvel {

class IniDocument {
public:
    struct Error {
        std::string message; // "Cannot Open File.", "Cannot Write File." or "Parse Error."
        std::string line;    // the failing line's text (the path when the file did not open)
        int lineNumber = 0;  // 1-based; 0 when the file did not open
    };

    using Section = std::map<std::string, std::string>;

    // Reads `path` into the document. Returns false when the file does not open or a line is neither empty,
    // a comment ("#..."), a section header ("[name]") nor contains "="; what was read before that line stays.
    bool ReadFile(const std::string& path);
    // Parses text as ReadFile does (lines end with LF or CR LF).
    bool ReadText(const std::string& text);

    // Replaces `path` atomically with the document's text (platform::ReplaceFileAtomically: sibling temporary
    // file, synced, renamed over it); a new file is readable by its user only, an old one keeps its permissions.
    // Returns false, leaving any old file untouched, when any step fails: "Cannot Open File." when the temporary
    // file cannot be made, "Cannot Write File." for the later steps.
    bool WriteFile(const std::string& path);
    // The document's text as WriteFile writes it.
    [[nodiscard]] std::string Text() const;

    // The stored text of `key` in `section`, or nullopt when absent.
    [[nodiscard]] std::optional<std::string> GetValue(const std::string& section, const std::string& key) const;
    // Stream extraction of a number: "0" false, "1" true, anything else fails (false returned, `value` unchanged).
    bool GetBool(const std::string& section, const std::string& key, bool& value) const;
    // Stream extraction: leading blanks skipped, optional sign, stops at the first non-digit; no number fails.
    bool GetInt(const std::string& section, const std::string& key, int& value) const;

    // Store the trimmed value; an empty value or one containing a line feed or NUL is not stored (false).
    bool SetValue(const std::string& section, const std::string& key, const std::string& value);
    bool SetBool(const std::string& section, const std::string& key, bool value);
    bool SetInt(const std::string& section, const std::string& key, int value);

    [[nodiscard]] const std::map<std::string, Section>& Sections() const { return sections_; }
    [[nodiscard]] const Error& LastError() const { return error_; }

private:
    std::map<std::string, Section> sections_;
    std::string separator_ = "=";
    Error error_;
};

} // namespace morvel
