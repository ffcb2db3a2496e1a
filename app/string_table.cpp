/*
 * Answers each id from one switch: fixed texts, one endpoint looked up at call time and one value
 * set by the build.
 */
#include "app/string_table.h"

#include "app/endpoints.h"

namespace morvel {

std::string LoadResourceString(int id) {
    switch (id) {
    case IDS_PACKAGE_LIST_URL:
        return PackageListUrl();
    case IDS_WINDOW_TITLE:
        return "Morvel下载器";
    case IDS_DEFAULT_DOWNLOAD_LIMIT:
        // Both limits are kept as text, so a caller that calculates with them must convert.
        return "100000";
    case IDS_DEFAULT_UPLOAD_LIMIT:
        return "4096";
    case IDS_ENGINE_FILE_NAME:
        return "kestrune-morvel.exe";
    case IDS_MAKER_FOLDER:
        return "Kestrune";
    case IDS_BUTTON_GOT_IT:
        return "我知道了";
    case IDS_VERSION_FOLDER:
        return MORVEL_VERSION_FOLDER;
    case IDS_ENGINE_CONFIG_NAME:
        return "morvel.conf";
    default:
        return {};
    }
}

} // namespace morvel
