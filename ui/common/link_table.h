// The link table: named web addresses read from text resource 177 ("<key> <address>" pairs separated by
// whitespace). Built once on first use and kept for the process; safe to call from the GUI thread only.
#pragma once

#include <map>
#include <string>

namespace morvel::ui {

// The key of the alternative-downloads page.
inline constexpr const char* kOtherDownloadsKey = "其他下载方式";

// The text of resource 177: "其他下载方式 " followed by the alternative-downloads address (app/endpoints.h).
std::string LinkResourceText();
// Splits `text` into whitespace-separated words and pairs them up as key and value; a repeated key keeps the
// last value; an odd last word is dropped.
std::map<std::string, std::string> ParseLinkTable(const std::string& text);
// The address stored for `key`, or empty.
std::string GetResourceLink(const std::string& key);

} // namespace morvel::ui
