// The program's string table: names, defaults and texts shared by several modules, keyed by fixed ids.
// Qt-free; safe from any thread.
#pragma once

#include <string>

namespace morvel {

enum StringId : int {
    IDS_PACKAGE_LIST_URL = 104, // package mirror address + "/qd_setup.exe.data" (an endpoint, see endpoints.h)
    IDS_WINDOW_TITLE = 105,     // "Morvel下载器"; also the autostart entry name
    IDS_DEFAULT_DOWNLOAD_LIMIT = 107,
    IDS_DEFAULT_UPLOAD_LIMIT = 108,
    IDS_ENGINE_FILE_NAME = 109, // the unpacked engine; also the settings file name
    IDS_MAKER_FOLDER = 111,
    IDS_BUTTON_GOT_IT = 114,
    IDS_VERSION_FOLDER = 115,
    IDS_ENGINE_CONFIG_NAME = 117,
};

// The text of entry `id`, or empty for an unknown id. Entry 104 is read through its endpoint setting, so a
// staging or test run can point it elsewhere.
std::string LoadResourceString(int id);

} // namespace morvel
