/*
 * Lays a rounded band over a focused control. ShowAround places the widget and masks out its
 * middle, then paintEvent fills the exact ring inside that coarser mask.
 */
#include "ui/qt/widgets/focus_ring.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace morvel::ui {
namespace {

QPainterPath RingPath(const QSize& size, int radius) {
    const QRectF outer(0, 0, size.width(), size.height());
    QPainterPath path;
    path.addRoundedRect(outer, radius, radius);
    QPainterPath inner;
    // Keeps the band evenly wide round the corner: radius 6 gives 4 inside, and radius 2 or less
    // gives square inner corners.
    const int innerRadius = radius > FocusRing::kWidth ? radius - FocusRing::kWidth : 0;
    inner.addRoundedRect(outer.adjusted(FocusRing::kWidth, FocusRing::kWidth, -FocusRing::kWidth, -FocusRing::kWidth),
                         innerRadius, innerRadius);
    return path.subtracted(inner);
}

} // namespace

FocusRing::FocusRing(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void FocusRing::ShowAround(const QRect& outline, int radius) {
    radius_ = radius;
    setGeometry(outline);
    // Only the band of the outline (with whole squares at the rounded corners) belongs to this widget: the
    // control inside paints and takes input as before.
    const QRect whole(QPoint(0, 0), outline.size());
    // Two overlapping rectangles make a cross-shaped hole. For a 100 x 40 outline with radius 6,
    // corner is 8 and they measure 96 x 24 and 84 x 36, leaving an 8 x 8 square at each corner for
    // the curve.
    const int corner = kWidth + radius;
    const QRegion hole = QRegion(whole.adjusted(kWidth, corner, -kWidth, -corner))
                             .united(QRegion(whole.adjusted(corner, kWidth, -corner, -kWidth)));
    setMask(QRegion(whole).subtracted(hole));
    raise();
    show();
    update();
}

void FocusRing::paintEvent(QPaintEvent* /*e*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(RingPath(size(), radius_), kColor);
}

} // namespace morvel::ui
