// The autostart entry stands in for the machine Run key: named after the window title, Exec runs this program
// with "autorun". The platform layer quotes the program path per the Desktop Entry rules.
#include "settings/autorun.h"

#include "app/string_table.h"
#include "platform/desktop.h"
#include "platform/paths.h"

namespace morvel {

void AddAutorun(const AppSettings& settings) {
    if (!settings.EnableAutoRun) {
        return;
    }
    AddAutorun(settings, platform::ExecutablePath());
}

void AddAutorun(const AppSettings& settings, const std::string& programPath) {
    if (!settings.EnableAutoRun || programPath.empty()) {
        return;
    }
    platform::WriteAutostartEntry(LoadResourceString(IDS_WINDOW_TITLE), programPath, kAutorunArgument);
}

void RemoveAutorun() {
    platform::RemoveAutostartEntry(LoadResourceString(IDS_WINDOW_TITLE));
}

} // namespace morvel
