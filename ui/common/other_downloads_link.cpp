#include "ui/common/other_downloads_link.h"

#include "platform/desktop.h"
#include "ui/common/link_table.h"

namespace morvel::ui {

OpenedLink OpenOtherDownloadsLink() {
    OpenedLink link;
    link.url = GetResourceLink(kOtherDownloadsKey);
    link.opened = !link.url.empty() && platform::OpenWithDesktop(link.url);
    return link;
}

} // namespace morvel::ui
