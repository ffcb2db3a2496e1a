/*
 * Paints a progress bar from two pixmaps and reports it to screen readers in percent. A new value
 * is used twice: paintEvent turns it into a pixel width with FilledWidth, and the valueChanged
 * handler turns it into a percent and announces it if it differs from announcedValue_. The factory
 * installed with the first bar supplies the interface that reads the same percent.
 */
#include "ui/qt/widgets/pic_progress.h"

#include "ui/common/accessible_names.h"
#include "ui/common/progress_fill.h"
#include "ui/qt/widgets/art.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>
#include <mutex>

namespace morvel::ui {
namespace {

// The bar as a screen reader reads it: a progress bar at 0..100 whatever range the controller set (Qt's own
// progress bar interface would report the raw 0..10000).
class PicProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PicProgressAccessible(CPicProgress* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            // Accessibility clients reach the value methods only through this cast. The
            // static_cast matters, as the second base class lies at another address than the
            // object's start and void* would lose the difference.
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value) {
            return QStringLiteral("%1%").arg(Bar()->AccessibleValue());
        }
        return QAccessibleWidget::text(type);
    }

    QVariant currentValue() const override { return Bar()->AccessibleValue(); }
    // Read only: the download moves it.
    void setCurrentValue(const QVariant& /*value*/) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    const CPicProgress* Bar() const { return static_cast<const CPicProgress*>(widget()); }
};

QAccessibleInterface* PicProgressInterface(const QString& className, QObject* object) {
    // The name comes from the meta object, so it carries the namespace exactly as Qt passes it in.
    if (object != nullptr && className == QLatin1String(CPicProgress::staticMetaObject.className())) {
        return new PicProgressAccessible(static_cast<CPicProgress*>(object));
    }
    return nullptr;
}

} // namespace

CPicProgress::CPicProgress(QWidget* parent) : QProgressBar(parent) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(PicProgressInterface); });
    setTextVisible(false);
    // A new QProgressBar stands below its minimum, meaning no progress yet. Setting 0 before the
    // connection below leaves this first change unannounced, in line with announcedValue_ starting
    // at 0.
    setValue(0);
    // A screen reader hears the percent, so only a change of it is news (the raw position moves in 10000ths).
    connect(this, &QProgressBar::valueChanged, this, [this] {
        const int percent = AccessibleValue();
        if (percent != announcedValue_) {
            announcedValue_ = percent;
            QAccessibleValueChangeEvent event(this, percent);
            QAccessible::updateAccessibility(&event);
        }
    });
}

int CPicProgress::AccessibleValue() const {
    return AccessibleProgressValue(minimum(), maximum(), value());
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
    // Measured on the picture, not on the control: a 400 pixel wide foreground at half the range
    // gives 200, however wide the bar is. A missing foreground counts as width 0.
    return ProgressFillWidth(foreground_.isNull() ? 0 : foreground_.width(), minimum(), maximum(), value());
}

void CPicProgress::paintEvent(QPaintEvent* /*e*/) {
    QPainter painter(this);
    if (!background_.isNull()) {
        painter.drawPixmap(rect(), background_);
    }
    const int width = FilledWidth();
    if (width > 0) {
        // Copies just the left part of the picture at its own scale, over the background drawn
        // before it.
        painter.drawPixmap(0, 0, foreground_, 0, 0, width, foreground_.height());
    }
}

} // namespace morvel::ui
