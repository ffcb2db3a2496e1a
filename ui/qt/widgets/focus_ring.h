// FocusRing: the keyboard focus of the skinned window, drawn as a thin gold outline around the focused control in
// the style of the skin's own gold edges. It is a sibling laid over the controls whose window region is only the
// outline itself, so the control inside and everything off the outline keep their look, and it takes no mouse
// input. The owner decides where it goes (ShowAround) and when it goes away (hide). GUI thread only.
#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

namespace morvel::ui {

class FocusRing : public QWidget {
    Q_OBJECT

public:
    // The outline's colour, width and its gap to the control it surrounds.
    static inline const QColor kColor{255, 204, 102};
    static constexpr int kWidth = 2;
    static constexpr int kGap = 1;

    explicit FocusRing(QWidget* parent);

    // Draws the outline along `outline` (parent coordinates: the outer edge of the outline) with rounded corners of
    // `radius`, above every sibling, and shows it.
    void ShowAround(const QRect& outline, int radius);
    // Where the outline is drawn now (empty while hidden or never shown).
    QRect Outline() const { return isVisible() ? geometry() : QRect(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int radius_ = 0;
};

} // namespace morvel::ui
