#include "ui/qt/widgets/pic_progress.h"

#include "ui/common/progress_fill.h"
#include "ui/qt/widgets/art.h"

#include <QPainter>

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
    return ProgressFillWidth(foreground_.isNull() ? 0 : foreground_.width(), minimum(), maximum(), value());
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
