#include "ui/qt/widgets/pic_progress.h"

#include "ui/qt/widgets/art.h"

#include <QPainter>

#include <algorithm>

namespace morvel::ui {

CPicProgress::CPicProgress(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setValue(0);
}

void CPicProgress::LoadImages() {
    SetImages(LoadArtBitmap(IDB_PROGRESS_FG), LoadArtBitmap(IDB_PROGRESS_BG));
}

void CPicProgress::SetImages(const QPixmap& foreground, const QPixmap& background) {
    foreground_ = foreground;
    background_ = background;
    update();
}

int CPicProgress::FilledWidth() const {
    const int lower = minimum();
    const int upper = maximum();
    if (upper <= lower || foreground_.isNull()) {
        return 0;
    }
    // Single precision, truncated: 369 x 0.3 gives 110, 369 x 0.5 gives 184.
    const float fraction = static_cast<float>(value() - lower) / static_cast<float>(upper - lower);
    const int width = static_cast<int>(static_cast<float>(foreground_.width()) * fraction);
    return std::clamp(width, 0, foreground_.width());
}

void CPicProgress::paintEvent(QPaintEvent* /*e*/) {
    QPainter painter(this);
    if (!background_.isNull()) {
        painter.drawPixmap(rect(), background_);
    }
    const int width = FilledWidth();
    if (width > 0) {
        painter.drawPixmap(0, 0, foreground_, 0, 0, width, foreground_.height());
    }
}

} // namespace morvel::ui
