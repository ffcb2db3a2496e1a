// The network settings dialog's working copy: what the boxes open with, and what typing, stepping and the
// switches store. The typing and spin rules themselves are tabled in speed_limit_input_test.
#include "ui/common/network_settings_model.h"

#include <gtest/gtest.h>

#include <string>

using morvel::NetworkSettingsModel;
using morvel::NetworkSettingValues;
using morvel::SpeedBox;

namespace {

TEST(NetworkSettingsModelTest, OpensWithTheStoredNumbersFittedToTheBoxes) {
    const struct {
        NetworkSettingValues values;
        const char* upText;
        const char* downText;
        int upStored, downStored;
    } cases[] = {
        {{true, true, false, 100, 100}, "100", "100", 100, 100},
        {{false, true, true, 4096, 131072}, "4096", "131072", 4096, 131072},
        // A settings file can hold more than the boxes take: the typing rule cuts it as if typed.
        {{true, false, false, 5000, 200000}, "500", "20000", 500, 20000},
        {{false, false, false, 0, 0}, "0", "0", 1, 1},
        // A negative number reads as its unsigned value, then is cut: 4294967291 -> 429.
        {{true, true, true, -5, -5}, "429", "42949", 429, 42949},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.values.UploadSpeed) + "/" + std::to_string(c.values.DownloadSpeed));
        NetworkSettingsModel model;
        model.Load(c.values);
        EXPECT_EQ(model.StartText(SpeedBox::Upload), c.upText);
        EXPECT_EQ(model.StartText(SpeedBox::Download), c.downText);
        EXPECT_EQ(model.Values().UploadSpeed, c.upStored);
        EXPECT_EQ(model.Values().DownloadSpeed, c.downStored);
        EXPECT_EQ(model.Enabled(SpeedBox::Upload), c.values.EnableUploadSpeed);
        EXPECT_EQ(model.Enabled(SpeedBox::Download), c.values.EnableDownloadSpeed);
        EXPECT_EQ(model.Values().EnableAutoRun, c.values.EnableAutoRun);
    }
}

TEST(NetworkSettingsModelTest, EachBoxStoresIntoItsOwnValueWithItsOwnMaximum) {
    NetworkSettingsModel model;
    model.Load({true, true, false, 100, 100});

    const morvel::SpeedLimitInput up = model.TextChanged(SpeedBox::Upload, "50000");
    EXPECT_EQ(up.text, "500");
    EXPECT_TRUE(up.replaced);
    const morvel::SpeedLimitInput down = model.TextChanged(SpeedBox::Download, "50000");
    EXPECT_EQ(down.text, "50000");
    EXPECT_FALSE(down.replaced);
    EXPECT_EQ(model.Values().UploadSpeed, 500);
    EXPECT_EQ(model.Values().DownloadSpeed, 50000);

    model.TextChanged(SpeedBox::Upload, "");
    EXPECT_EQ(model.Values().UploadSpeed, 1);
    EXPECT_EQ(model.Values().DownloadSpeed, 50000);

    // Stepping goes from what the box shows, wraps at the box's own maximum, and stores what it shows.
    EXPECT_EQ(model.Step(SpeedBox::Upload, "4096", 1), "1");
    EXPECT_EQ(model.Values().UploadSpeed, 1);
    EXPECT_EQ(model.Step(SpeedBox::Download, "1", -1), "131072");
    EXPECT_EQ(model.Values().DownloadSpeed, 131072);
    EXPECT_EQ(model.Step(SpeedBox::Download, "", 1), "2");
    EXPECT_EQ(model.Values().DownloadSpeed, 2);
    EXPECT_EQ(model.Values().UploadSpeed, 1);
}

TEST(NetworkSettingsModelTest, SwitchesStoreAndLoadingAgainStartsFromTheValuesHandedIn) {
    NetworkSettingsModel model;
    const NetworkSettingValues start{true, false, false, 100, 2048};
    model.Load(start);
    model.SetEnabled(SpeedBox::Upload, false);
    model.SetEnabled(SpeedBox::Download, true);
    model.SetAutoRun(true);
    model.TextChanged(SpeedBox::Upload, "77");
    EXPECT_EQ(model.Values(), (NetworkSettingValues{false, true, true, 77, 2048}));
    EXPECT_FALSE(model.Enabled(SpeedBox::Upload));
    EXPECT_TRUE(model.Enabled(SpeedBox::Download));

    model.Load(start);
    EXPECT_EQ(model.Values(), start);
    EXPECT_EQ(model.StartText(SpeedBox::Upload), "100");
}

TEST(NetworkSettingsModelTest, OnlyAnAllDigitPasteIsTaken) {
    EXPECT_TRUE(NetworkSettingsModel::AcceptsPaste("7"));
    EXPECT_FALSE(NetworkSettingsModel::AcceptsPaste("7a"));
    EXPECT_EQ(NetworkSettingsModel::Maximum(SpeedBox::Upload), 4096);
    EXPECT_EQ(NetworkSettingsModel::Maximum(SpeedBox::Download), 131072);
}

} // namespace
