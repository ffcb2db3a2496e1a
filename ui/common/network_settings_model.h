// The network settings dialog's working copy and what it decides, for both windows: what the two speed boxes
// show when the dialog opens, what a typed, pasted or stepped text stores, and what each switch stores. A window
// shows what this returns and reports what the user did; it keeps no values of its own.
#pragma once

#include "controller/network_settings.h"
#include "ui/common/speed_limit_input.h"

#include <string>
#include <string_view>

namespace morvel {

enum class SpeedBox { Upload, Download };

class NetworkSettingsModel {
public:
    static int Maximum(SpeedBox box);
    // A paste is taken whole or not at all: a letter read as 0 would silently limit the download to 1 KB/s.
    static bool AcceptsPaste(std::string_view text) { return IsSpeedLimitDigits(text); }

    // Starts a working copy of `values`. The boxes open with the stored numbers already fitted by the typing
    // rule (a settings file can hold more than a box takes), and the copy stores what they show.
    void Load(const NetworkSettingValues& values);
    const NetworkSettingValues& Values() const { return working_; }

    // What the box shows when the dialog opens, and whether it is enabled.
    const std::string& StartText(SpeedBox box) const { return box == SpeedBox::Upload ? uploadText_ : downloadText_; }
    bool Enabled(SpeedBox box) const;

    // The box's whole text after any change: stores what it reads as and says what the box must show instead.
    SpeedLimitInput TextChanged(SpeedBox box, std::string_view text);
    // A spin arrow or arrow key moved the box by `delta` from what it shows: stores the result and returns its text.
    std::string Step(SpeedBox box, std::string_view text, int delta);

    void SetEnabled(SpeedBox box, bool on);
    void SetAutoRun(bool on) { working_.EnableAutoRun = on; }

private:
    int& Stored(SpeedBox box) { return box == SpeedBox::Upload ? working_.UploadSpeed : working_.DownloadSpeed; }

    NetworkSettingValues working_;
    std::string uploadText_;
    std::string downloadText_;
};

} // namespace morvel
