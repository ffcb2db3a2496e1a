// The slow-download notice's link to the alternative-downloads page: a click opens the link table's address
// with the desktop opener; an empty address opens nothing and shows no error. Toolkit-free; window thread.
#pragma once

#include <string>

namespace morvel::ui {

struct OpenedLink {
    std::string url;     // the address asked for, possibly empty
    bool opened = false; // the desktop opener reported success
};

OpenedLink OpenOtherDownloadsLink();

} // namespace morvel::ui
