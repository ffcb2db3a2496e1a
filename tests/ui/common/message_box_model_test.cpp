// The own message box's layout from measured sizes, its key and close-box rules, and the program's notice in it.
#include "ui/common/message_box_model.h"

#include "app/string_table.h"
#include "ui/common/ids.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using morvel::ui::BoxKey;
using morvel::ui::BoxRect;
using morvel::ui::BoxSize;
using morvel::ui::kNoBoxId;

// 6 by 13 pixel base units: 1 unit is 1.5 pixels across and 1.625 down, so every conversion rounds down.
constexpr morvel::ui::DialogUnits kUnits{1500, 1625};

void ExpectRect(const BoxRect& actual, const BoxRect& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
}

TEST(MessageBoxModel, DialogUnitsFollowTheFontsRoundedBaseUnits) {
    const struct {
        int alphabetWidth;
        int lineHeight;
        int x1000;
        int y1000;
    } cases[] = {
        {26 * 11, 13, 1500, 1625}, // an average letter of 5.5 pixels rounds up to a base of 6
        {26 * 12 + 25, 16, 1500, 2000},
        {26 * 13, 13, 1750, 1625},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alphabetWidth);
        const morvel::ui::DialogUnits units = morvel::ui::DialogUnitsFromFont(c.alphabetWidth, c.lineHeight);
        EXPECT_EQ(units.x1000, c.x1000);
        EXPECT_EQ(units.y1000, c.y1000);
    }
    EXPECT_EQ(kUnits.X(7), 10);
    EXPECT_EQ(kUnits.Y(20), 32);
}

TEST(MessageBoxModel, LaysOutIconTextAndOneCentredRowOfEqualButtons) {
    const struct {
        const char* name;
        BoxSize text;
        std::vector<BoxSize> captions;
        std::optional<BoxSize> icon;
        BoxSize client;
        BoxRect iconPlace;
        BoxRect textPlace;
        std::vector<BoxRect> buttons;
    } cases[] = {
        {"one button, narrower than the minimum",
         {112, 36},
         {{56, 13}},
         std::nullopt,
         {172, 135},
         {},
         {29, 32, 114, 36},
         {{46, 94, 80, 25}}},
        // The text starts right of the icon, the widest and tallest caption sizes every button.
        {"an icon and two buttons",
         {112, 18},
         {{20, 13}, {90, 15}},
         BoxSize{32, 32},
         {295, 133},
         {30, 32, 32, 32},
         {114, 32, 114, 18},
         {{30, 90, 110, 27}, {155, 90, 110, 27}}},
        // The empty row would be narrower than nothing: the text alone sets the width.
        {"no buttons", {200, 40}, {}, std::nullopt, {260, 126}, {}, {29, 32, 202, 40}, {}},
        // A row wider than the text sets the width; the text is centred in the room beside the margins.
        {"buttons wider than the text",
         {40, 18},
         {{70, 13}, {70, 13}, {70, 13}},
         std::nullopt,
         {360, 117},
         {},
         {159, 32, 42, 18},
         {{30, 76, 90, 25}, {135, 76, 90, 25}, {240, 76, 90, 25}}},
        // An icon taller than the text makes the content as tall as the icon.
        {"a tall icon over a short text",
         {60, 14},
         {{56, 13}},
         BoxSize{48, 64},
         {183, 163},
         {30, 32, 48, 64},
         {92, 32, 62, 14},
         {{51, 122, 80, 25}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const morvel::ui::MessageBoxLayout layout = morvel::ui::LayOutMessageBox({kUnits, c.text, c.captions, c.icon});
        EXPECT_EQ(layout.client.width, c.client.width);
        EXPECT_EQ(layout.client.height, c.client.height);
        ExpectRect(layout.icon, c.iconPlace);
        ExpectRect(layout.text, c.textPlace);
        ASSERT_EQ(layout.buttons.size(), c.buttons.size());
        for (std::size_t i = 0; i < c.buttons.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectRect(layout.buttons[i], c.buttons[i]);
        }
    }
}

TEST(MessageBoxModel, EnterEscapeAndTheCloseBoxEndWithTheirIds) {
    const struct {
        const char* name;
        BoxKey key;
        std::optional<int> focused;
        int defaultId;
        int escapeId;
        std::optional<int> result;
    } cases[] = {
        {"Enter on a button", BoxKey::Enter, 114, 7, 3, 114},
        {"Enter on the default", BoxKey::Enter, 7, 7, kNoBoxId, 7},
        {"Enter without a focused button", BoxKey::Enter, std::nullopt, 7, 3, 7},
        {"Enter without a focused button or a default", BoxKey::Enter, std::nullopt, kNoBoxId, 3, kNoBoxId},
        {"Enter on a button with the id of Cancel", BoxKey::Enter, 2, 1, 3, 2},
        {"Escape", BoxKey::Escape, 114, 7, 3, 3},
        {"Escape without an escape id", BoxKey::Escape, 114, 7, kNoBoxId, std::nullopt},
        {"the close box", BoxKey::Close, std::nullopt, 7, 4, 4},
        {"the close box without an escape id", BoxKey::Close, 114, 7, kNoBoxId, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(morvel::ui::BoxResult(c.key, c.focused, c.defaultId, c.escapeId), c.result);
    }
    EXPECT_TRUE(morvel::ui::BoxHasCloseBox(0));
    EXPECT_FALSE(morvel::ui::BoxHasCloseBox(kNoBoxId));
}

TEST(MessageBoxModel, NoticeIsTheFolderWarningWithTheOneGotItButton) {
    const morvel::ui::NoticeBoxContent notice = morvel::ui::NoticeBox();
    EXPECT_EQ(notice.iconId, IDI_FOLDER_WARNING);
    EXPECT_EQ(notice.buttonId, 114u);
    EXPECT_EQ(morvel::LoadResourceString(notice.buttonStringId), "我知道了");
}

} // namespace
