#include "ui/common/link_table.h"

#include "app/endpoints.h"

#include <sstream>

namespace morvel::ui {

std::string LinkResourceText() {
    return std::string(kOtherDownloadsKey) + " " + AlternativeDownloadsUrl();
}

std::map<std::string, std::string> ParseLinkTable(const std::string& text) {
    std::map<std::string, std::string> table;
    std::istringstream words(text);
    std::string key;
    std::string value;
    while (words >> key && words >> value) {
        table[key] = value;
    }
    return table;
}

std::string GetResourceLink(const std::string& key) {
    static const std::map<std::string, std::string> table = ParseLinkTable(LinkResourceText());
    const auto it = table.find(key);
    return it == table.end() ? std::string() : it->second;
}

} // namespace morvel::ui
