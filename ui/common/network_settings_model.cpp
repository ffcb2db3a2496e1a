#include "ui/common/network_settings_model.h"

namespace morvel {

int NetworkSettingsModel::Maximum(SpeedBox box) {
    return box == SpeedBox::Upload ? kMaxUploadSpeedLimit : kMaxDownloadSpeedLimit;
}

void NetworkSettingsModel::Load(const NetworkSettingValues& values) {
    working_ = values;
    // A negative number from the settings file shows as its unsigned reading, which the typing rule then cuts.
    uploadText_ = TextChanged(SpeedBox::Upload, std::to_string(static_cast<unsigned>(values.UploadSpeed))).text;
    downloadText_ = TextChanged(SpeedBox::Download, std::to_string(static_cast<unsigned>(values.DownloadSpeed))).text;
}

bool NetworkSettingsModel::Enabled(SpeedBox box) const {
    return box == SpeedBox::Upload ? working_.EnableUploadSpeed : working_.EnableDownloadSpeed;
}

SpeedLimitInput NetworkSettingsModel::TextChanged(SpeedBox box, std::string_view text) {
    SpeedLimitInput input = FitSpeedLimitText(text, Maximum(box));
    Stored(box) = input.value;
    return input;
}

std::string NetworkSettingsModel::Step(SpeedBox box, std::string_view text, int delta) {
    Stored(box) = StepSpeedLimit(text, delta, Maximum(box));
    return std::to_string(Stored(box));
}

void NetworkSettingsModel::SetEnabled(SpeedBox box, bool on) {
    (box == SpeedBox::Upload ? working_.EnableUploadSpeed : working_.EnableDownloadSpeed) = on;
}

} // namespace morvel
