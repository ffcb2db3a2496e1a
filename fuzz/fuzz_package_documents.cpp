// Fuzzes the package documents: the package list's four markers, the seed-name collection (on gzip input
// through GunzipText first, as the seed file arrives), the name checks, the request URLs and the plan number.
// Checks that every name accepted as safe stays inside the folder it is joined to, ExtractQuoted's cursor
// contract, that the piecewise splitter agrees with the whole-text collection wherever the pieces end, and that
// an encoded name holds no byte a URL path would read otherwise.
#include "controller/package_documents.h"
#include "fuzz/fuzz_check.h"
#include "reporting/gunzip.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using morvel::fuzz::Require;

// Independent of IsSafeRelativeName: joins the name to a folder and normalises the result lexically.
bool StaysInside(const std::string& name) {
    const std::filesystem::path folder("/download");
    const std::string joined = (folder / name).lexically_normal().string();
    return joined.size() > folder.string().size() + 1 && joined.compare(0, 10, "/download/") == 0;
}

void CheckName(const std::string& name) {
    Require(name.find('"') == std::string::npos, "seed name holds a quote");
    if (morvel::IsSafeRelativeName(name)) {
        Require(StaysInside(name), "safe seed name leaves the folder");
        Require(morvel::IsSafeSeedLocation("/" + name), "safe name is no safe location");
    }
}

// One marker search with a marker and cursor taken from the input itself.
void CheckExtract(const std::string& text) {
    if (text.size() < 2) {
        return;
    }
    const std::size_t markerSize = static_cast<unsigned char>(text[0]) % 8;
    const std::string marker = text.substr(1, markerSize);
    std::size_t cursor = static_cast<unsigned char>(text[1]) % (text.size() + 2);
    const std::size_t start = cursor;
    const std::string value = morvel::ExtractQuoted(text, marker, cursor);
    if (cursor == morvel::kNoPosition) {
        Require(value.empty(), "value after a miss");
        return;
    }
    Require(cursor >= start + marker.size() && cursor <= text.size(), "cursor out of place");
    Require(text.compare(cursor - marker.size(), marker.size(), marker) == 0, "cursor not behind the marker");
    Require(value.find('"') == std::string::npos, "value holds a quote");
    Require(value.empty() || text.compare(cursor, value.size() + 1, value + '"') == 0, "value not up to the quote");
}

// The splitter fed in pieces whose sizes come from the text itself gives the same names.
void CheckSplitter(const std::string& text, const std::vector<std::string>& names) {
    morvel::SeedNameSplitter splitter;
    const std::size_t step = text.empty() ? 1 : static_cast<unsigned char>(text.back()) % 17 + 1;
    for (std::size_t offset = 0; offset < text.size() && splitter.Feed(std::string_view(text).substr(offset, step));
         offset += step) {
    }
    splitter.Finish();
    const bool withinBounds = std::all_of(
        names.begin(), names.end(), [](const std::string& name) { return name.size() <= morvel::kMaxSeedNameLength; });
    if (withinBounds) {
        Require(splitter.result() == morvel::SeedNamesResult::Ok, "splitter refused a list within bounds");
        Require(splitter.names() == names, "splitter disagrees with SeedFileNames");
    }
}

void CheckEncoded(const std::string& name) {
    const std::string encoded = morvel::PercentEncodePath(name);
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '/';
        if (plain) {
            decoded += c;
            continue;
        }
        Require(c == '%' && i + 2 < encoded.size() && std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(encoded[i + 2])),
                "encoded name holds a raw reserved byte");
        decoded += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    Require(decoded == name, "encoded name does not decode to itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const morvel::PackageList list = morvel::ParsePackageList(input);
    if (morvel::IsSafeSeedLocation(list.seedName)) {
        Require(StaysInside(list.seedName.substr(1)), "safe seed location leaves the folder");
    }
    if (morvel::IsHttpUrl(list.baseUrl)) {
        Require(!morvel::UrlOrigin(list.baseUrl).empty(), "http URL without origin");
    }
    morvel::PlanNumber(input);
    CheckExtract(input);

    std::string decoded;
    const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    if (gzip) {
        morvel::GunzipText(input, decoded); // the verdict is ignored: whatever was decoded is used
    }
    const std::string& seedText = gzip ? decoded : input;
    const std::vector<std::string> names = morvel::SeedFileNames(seedText);
    // Every name ends at its own closing quote.
    Require(names.size() <= static_cast<std::size_t>(std::count(seedText.begin(), seedText.end(), '"')),
            "more names than quotes");
    for (const std::string& name : names) {
        Require(!name.empty(), "empty seed name collected");
        CheckName(name);
        CheckEncoded(name);
        morvel::IsUsableFileName(name);
    }
    CheckSplitter(seedText, names);
    return 0;
}
