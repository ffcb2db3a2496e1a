#include "ui/common/message_box_model.h"

#include "app/string_table.h"
#include "ui/common/ids.h"

#include <algorithm>

namespace morvel::ui {
namespace {

// Dialog units.
constexpr int kLeftMargin = 20;
constexpr int kRightMargin = 20;
constexpr int kTopMargin = 20;
constexpr int kBottomMargin = 10;
constexpr int kIconGap = 10;
constexpr int kButtonBandGap = 16;
constexpr int kButtonMarginX = 7;
constexpr int kButtonMarginY = 4;
constexpr int kButtonGap = 10;
constexpr int kMinButtonWidth = 40;

} // namespace

DialogUnits DialogUnitsFromFont(int alphabetWidth, int lineHeight) {
    // Base units: the average letter width rounded, and the line height; 4 units across, 8 down.
    const int baseX = (alphabetWidth / 26 + 1) / 2;
    return {1000 * baseX / 4, 1000 * lineHeight / 8};
}

MessageBoxLayout LayOutMessageBox(const MessageBoxMeasure& measure) {
    const DialogUnits& u = measure.units;
    int buttonWidth = u.X(kMinButtonWidth);
    int buttonHeight = 0;
    for (const BoxSize& caption : measure.captions) {
        buttonWidth = std::max(buttonWidth, caption.width);
        buttonHeight = std::max(buttonHeight, caption.height);
    }
    buttonWidth += 2 * u.X(kButtonMarginX);
    buttonHeight += 2 * u.Y(kButtonMarginY);

    const int n = static_cast<int>(measure.captions.size());
    const BoxSize icon = measure.icon.value_or(BoxSize{});
    const int iconPart = measure.icon ? u.X(kIconGap) + icon.width : 0;
    const int contentWidth = measure.text.width + iconPart;
    const int contentHeight = std::max(measure.text.height, icon.height);
    const int textX = u.X(kLeftMargin) + iconPart;
    // Negative without buttons: then the text alone sets the width.
    const int buttonsWidth = n * buttonWidth + (n - 1) * u.X(kButtonGap);

    MessageBoxLayout layout;
    layout.client.width = std::max(contentWidth, buttonsWidth) + u.X(kLeftMargin) + u.X(kRightMargin);
    layout.client.height = contentHeight + u.Y(kButtonBandGap) + buttonHeight + u.Y(kBottomMargin) + u.Y(kTopMargin);
    if (measure.icon) {
        layout.icon = {u.X(kLeftMargin), u.Y(kTopMargin), icon.width, icon.height};
    }
    // The fitted width may be a pixel short of the text's own (the search ends on its last probe).
    const int textWidth = measure.text.width + 2;
    layout.text = {(layout.client.width - u.X(kRightMargin) + textX - textWidth) / 2, u.Y(kTopMargin), textWidth,
                   measure.text.height};
    int x = (layout.client.width - buttonsWidth) / 2;
    const int y = layout.client.height - buttonHeight - u.Y(kBottomMargin);
    for (int i = 0; i < n; ++i) {
        layout.buttons.push_back({x, y, buttonWidth, buttonHeight});
        x += buttonWidth + u.X(kButtonGap);
    }
    return layout;
}

std::optional<int> BoxResult(BoxKey key, std::optional<int> focusedButton, int defaultId, int escapeId) {
    if (key == BoxKey::Enter) {
        return focusedButton.value_or(defaultId);
    }
    if (escapeId == kNoBoxId) {
        return std::nullopt;
    }
    return escapeId;
}

NoticeBoxContent NoticeBox() {
    return {IDI_FOLDER_WARNING, IDS_BUTTON_GOT_IT, IDS_BUTTON_GOT_IT};
}

} // namespace morvel::ui
