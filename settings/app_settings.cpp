// Loading and saving AppSettings through IniDocument, section "Setting".
#include "settings/app_settings.h"

#include "app/string_table.h"
#include "app/working_folder.h"
#include "platform/code_page.h"
#include "platform/uuid.h"
#include "settings/ini_document.h"

#include <sstream>

namespace morvel {
namespace {

constexpr const char* kSection = "Setting";

int NumberFromStringTable(int id) {
    std::istringstream in(LoadResourceString(id));
    int value = 0;
    in >> value;
    return value;
}

} // namespace

int DefaultDownloadSpeed() {
    return NumberFromStringTable(IDS_DEFAULT_DOWNLOAD_LIMIT);
}

int DefaultUploadSpeed() {
    return NumberFromStringTable(IDS_DEFAULT_UPLOAD_LIMIT);
}

void LoadSettings(AppSettings& settings) {
    LoadSettings(settings, SettingsFilePath());
}

void LoadSettings(AppSettings& settings, const std::string& path) {
    IniDocument document;
    // A missing or malformed file still yields everything read before the first bad line.
    document.ReadFile(path);

    const auto readBool = [&document](const char* key, bool fallback) {
        bool value = fallback;
        return document.GetBool(kSection, key, value) ? value : fallback;
    };
    const auto readInt = [&document](const char* key, int fallback) {
        int value = fallback;
        return document.GetInt(kSection, key, value) ? value : fallback;
    };

    // The file keeps the folder in the system code page; inside, texts are UTF-8.
    const auto targetDir = document.GetValue(kSection, "TargetDir");
    settings.TargetDir = targetDir ? platform::FromSystemCodePage(*targetDir) : std::string(kTargetDirPlaceholder);
    settings.EnableUploadSpeed = readBool("EnableUploadSpeed", false);
    settings.UploadSpeed = readInt("UploadSpeed", DefaultUploadSpeed());
    settings.EnableDownloadSpeed = readBool("EnableDownloadSpeed", false);
    settings.DownloadSpeed = readInt("DownloadSpeed", DefaultDownloadSpeed());
    settings.EnableAutoRun = readBool("EnableAutoRun", false);
    settings.PauseDownLoad = readBool("PauseDownLoad", false);
    settings.PlanValue = readInt("PlanValue", -1);
    const auto uuid = document.GetValue(kSection, "UUID");
    settings.UUID = uuid ? *uuid : MakeUuidText();
    // A stored secret that could not stand on the configuration's secret line counts as none stored.
    const std::string secret = document.GetValue(kSection, kEngineSecretKey).value_or("");
    settings.EngineSecret = IsUsableSecret(secret) ? secret : std::string();
}

bool SaveSettings(AppSettings& settings, bool pause) {
    return SaveSettings(settings, pause, SettingsFilePath());
}

bool SaveSettings(AppSettings& settings, bool pause, const std::string& path) {
    // A fresh document: keys no longer set are dropped from the file, not carried over.
    IniDocument document;
    // A folder the system code page cannot spell is left out (it reads back as the placeholder), never stored
    // garbled; the folder choice refuses such folders in the first place.
    if (std::string targetDir; platform::ToSystemCodePage(settings.TargetDir, targetDir)) {
        document.SetValue(kSection, "TargetDir", targetDir);
    }
    document.SetBool(kSection, "EnableUploadSpeed", settings.EnableUploadSpeed);
    document.SetInt(kSection, "UploadSpeed", settings.UploadSpeed);
    document.SetBool(kSection, "EnableDownloadSpeed", settings.EnableDownloadSpeed);
    document.SetInt(kSection, "DownloadSpeed", settings.DownloadSpeed);
    document.SetBool(kSection, "EnableAutoRun", settings.EnableAutoRun);
    if (pause) {
        settings.PauseDownLoad = true;
        document.SetBool(kSection, "PauseDownLoad", settings.PauseDownLoad);
    }
    document.SetInt(kSection, "PlanValue", settings.PlanValue);
    document.SetValue(kSection, "UUID", settings.UUID);
    if (!settings.EngineSecret.empty()) {
        document.SetValue(kSection, kEngineSecretKey, settings.EngineSecret);
    }
    if (path.empty()) {
        return false;
    }
    return document.WriteFile(path);
}

} // namespace morvel
