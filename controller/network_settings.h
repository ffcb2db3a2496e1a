// The part of the settings record the network settings dialog edits (limits in KB/s), so a window hands the
// controller exactly these values and never the rest of the record.
#pragma once

#include "settings/app_settings.h"

namespace morvel {

struct NetworkSettingValues {
    bool EnableUploadSpeed = false;
    bool EnableDownloadSpeed = false;
    bool EnableAutoRun = false;
    int UploadSpeed = DefaultUploadSpeed();
    int DownloadSpeed = DefaultDownloadSpeed();

    bool operator==(const NetworkSettingValues&) const = default;
};

inline NetworkSettingValues NetworkSettingValuesOf(const AppSettings& settings) {
    return {settings.EnableUploadSpeed, settings.EnableDownloadSpeed, settings.EnableAutoRun, settings.UploadSpeed,
            settings.DownloadSpeed};
}

} // namespace morvel
