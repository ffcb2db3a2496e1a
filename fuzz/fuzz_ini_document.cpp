// Fuzzes IniDocument reading with arbitrary settings text (binary garbage, long lines, duplicate sections) and
// checks that a document read without error writes text that reads back to the same sections and values.
#include "fuzz/fuzz_check.h"
#include "settings/ini_document.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    morvel::IniDocument document;
    if (!document.ReadText(text)) {
        const auto& error = document.LastError();
        morvel::fuzz::Require(error.lineNumber >= 1 && !error.message.empty(), "parse error without its line");
        return 0;
    }

    // The stream readers behind the typed getters see every stored value.
    for (const auto& [section, entries] : document.Sections()) {
        for (const auto& entry : entries) {
            int number = 0;
            bool flag = false;
            document.GetInt(section, entry.first, number);
            document.GetBool(section, entry.first, flag);
        }
    }

    morvel::IniDocument reread;
    morvel::fuzz::Require(reread.ReadText(document.Text()), "written text does not read back");
    morvel::fuzz::Require(reread.Sections() == document.Sections(), "written text reads back different");
    return 0;
}
