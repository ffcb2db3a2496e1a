// The settings that survive a restart, kept in the INI file at SettingsFilePath() (section "Setting").
// The main dialog owns the record and loads and saves it on the window thread; nothing here locks.
// Loading never fails as a whole (defaults fill the gaps); a failed save is silent and leaves the old file.
#pragma once

#include "app/shared_secret.h"

#include <string>

namespace morvel {

// Shown in the folder box until the user picks a folder; written back unchanged.
inline constexpr const char* kTargetDirPlaceholder = "请选择保存路径";
// Key of the engine secret in the file; written only when the secret differs from the shipped one, so a
// default installation's file holds just the classic keys.
inline constexpr const char* kEngineSecretKey = "RpcSecret";

// Default speed limits in KB/s, from the string table.
int DefaultDownloadSpeed();
int DefaultUploadSpeed();

struct AppSettings {
    std::string TargetDir = kTargetDirPlaceholder;
    bool EnableUploadSpeed = false;
    bool EnableDownloadSpeed = false;
    bool EnableAutoRun = false;
    int UploadSpeed = DefaultUploadSpeed();
    int DownloadSpeed = DefaultDownloadSpeed();
    bool PauseDownLoad = false;
    int PlanValue = -1; // 1..100 once drawn
    std::string UUID;   // LoadSettings makes a fresh one when the file has none
    // The engine secret the user stored, or empty: then every launch makes a fresh one. Saved only when set.
    std::string EngineSecret;
};

// Fills `settings` from the settings file; every key missing or not convertible takes its default (UUID: a new
// MakeUuidText()). The path form is for tests and tools.
void LoadSettings(AppSettings& settings);
void LoadSettings(AppSettings& settings, const std::string& path);

// Replaces the settings file with `settings`. With `pause` true PauseDownLoad is set to true in `settings` and
// written; otherwise it is left out of the file. Returns whether the file was replaced (callers may ignore it).
bool SaveSettings(AppSettings& settings, bool pause);
bool SaveSettings(AppSettings& settings, bool pause, const std::string& path);

} // namespace morvel
