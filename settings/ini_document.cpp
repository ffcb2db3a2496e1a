// INI parsing and writing. Paths are UTF-8 and the platform layer opens them (wide APIs on Windows), so no
// locale switch is needed to open a path with non-ASCII folder names.
#include "settings/ini_document.h"

#include "platform/files.h"

#include <sstream>

namespace morvel {
namespace {

// Parses INI text into a sorted map of sections, hands its values out as text, bool or int, and
// turns the map back into text for the disk. ReadFile loads the bytes and passes them to ReadText,
// which fills sections_ line by line; the typed getters go through GetValue and the typed setters
// through SetValue. Reading adds to what the map already holds, so a later value for the same
// section and key replaces the earlier one. A failed read or write fills error_, and a later
// success does not clear it, so the record has meaning only right after a false return.
constexpr const char* kCannotOpen = "Cannot Open File.";
constexpr const char* kCannotWrite = "Cannot Write File.";
constexpr const char* kParseError = "Parse Error.";
constexpr const char* kLineEnd = "\r\n";
// CR belongs here because getline splits at LF only, so a line from a CR LF file still ends in CR.
constexpr const char* kTrimmed = " \t\r";
// The settings carry the installation's UUID: a new settings file is readable by its user only.
constexpr unsigned kNewFileMode = 0600;

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kTrimmed);
    if (first == std::string::npos) {
        // Text of blanks only has no first character to keep; going on would pass npos to substr,
        // which throws.
        return {};
    }
    const std::size_t last = text.find_last_not_of(kTrimmed);
    return text.substr(first, last - first + 1);
}

} // namespace

bool IniDocument::ReadFile(const std::string& path) {
    std::string text;
    if (!platform::ReadWholeFile(path, text)) {
        error_ = {kCannotOpen, path, 0};
        return false;
    }
    return ReadText(text);
}

bool IniDocument::ReadText(const std::string& text) {
    std::istringstream in(text);
    std::string section;
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        const std::string line = Trim(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Both brackets are needed: "[x" is no header and goes on to the separator search, where
        // it fails unless it contains a separator.
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            section = Trim(line.substr(1, line.size() - 2));
            // Indexing the map creates the section even when no key follows, so an empty section
            // survives a read and a write.
            sections_[section];
            continue;
        }
        // The first separator splits the line, so "a = b=c" gives key "a" and value "b=c".
        const std::size_t split = line.find(separator_);
        if (split == std::string::npos) {
            error_ = {kParseError, line, lineNumber};
            return false;
        }
        // Keys before the first header land in the section with the empty name; Text writes that
        // as "[]", which reads back as the same section.
        sections_[section][Trim(line.substr(0, split))] = Trim(line.substr(split + separator_.size()));
    }
    return true;
}

std::string IniDocument::Text() const {
    std::string text;
    for (const auto& [name, entries] : sections_) {
        text.append("[").append(name).append("]").append(kLineEnd);
        for (const auto& [key, value] : entries) {
            text.append(key).append(" ").append(separator_).append(" ").append(value).append(kLineEnd);
        }
        text += kLineEnd;
    }
    return text;
}

bool IniDocument::WriteFile(const std::string& path) {
    // The old file stays whole until the new one is complete on disk: a crash or a full disk mid-write must
    // not leave a truncated settings file behind.
    switch (platform::ReplaceFileAtomically(path, Text(), kNewFileMode)) {
    case platform::ReplaceFileResult::Replaced:
        return true;
    case platform::ReplaceFileResult::CannotCreate:
        error_ = {kCannotOpen, path, 0};
        return false;
    case platform::ReplaceFileResult::CannotWrite:
        break;
    }
    error_ = {kCannotWrite, path, 0};
    return false;
}

std::optional<std::string> IniDocument::GetValue(const std::string& section, const std::string& key) const {
    const auto found = sections_.find(section);
    if (found == sections_.end()) {
        return std::nullopt;
    }
    const auto entry = found->second.find(key);
    if (entry == found->second.end()) {
        return std::nullopt;
    }
    return entry->second;
}

bool IniDocument::GetBool(const std::string& section, const std::string& key, bool& value) const {
    const auto text = GetValue(section, key);
    if (!text) {
        return false;
    }
    std::istringstream in(*text);
    // A failed extraction can still write to its target, so it goes into a local and the caller's
    // value keeps its default.
    bool read = false;
    if (!(in >> read)) {
        return false;
    }
    value = read;
    return true;
}

bool IniDocument::GetInt(const std::string& section, const std::string& key, int& value) const {
    const auto text = GetValue(section, key);
    if (!text) {
        return false;
    }
    std::istringstream in(*text);
    // As in GetBool, the local shields the caller's value: a number too large for int fails but
    // leaves the int limit in the target.
    int read = 0;
    if (!(in >> read)) {
        return false;
    }
    value = read;
    return true;
}

bool IniDocument::SetValue(const std::string& section, const std::string& key, const std::string& value) {
    const std::string trimmed = Trim(value);
    // Trim leaves line feeds alone, so even "x\n" is refused. A stored line feed would come back
    // from ReadText as a second line.
    if (trimmed.empty() || trimmed.find('\n') != std::string::npos || trimmed.find('\0') != std::string::npos) {
        return false;
    }
    sections_[section][key] = trimmed;
    return true;
}

bool IniDocument::SetBool(const std::string& section, const std::string& key, bool value) {
    // These are the two texts that GetBool's extraction accepts.
    return SetValue(section, key, value ? "1" : "0");
}

bool IniDocument::SetInt(const std::string& section, const std::string& key, int value) {
    return SetValue(section, key, std::to_string(value));
}

} // namespace morvel
