// Picture selection follows the pointer the way a tracked bitmap button does: the hover picture appears once
// the pointer is inside with the button up, the normal picture returns on leaving, and a press that is dragged
// off the button and released there leaves the hover picture until the pointer enters and leaves again.
#include "ui/qt/widgets/hot_button.h"

#include "ui/qt/widgets/art.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace morvel::ui {

CHotButton::CHotButton(QWidget* parent) : QAbstractButton(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CHotButton::SetBitmaps(int normal, int pressed, int hover, int disabled) {
    SetImages(LoadArtBitmap(normal), LoadArtBitmap(pressed), LoadArtBitmap(hover), LoadArtBitmap(disabled));
}

void CHotButton::SetImages(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover,
                           const QPixmap& disabled) {
    normal_ = normal;
    pressed_ = pressed;
    hover_ = hover;
    disabled_ = disabled;
    Select(Image::Normal, true);
}

QPixmap CHotButton::CurrentPixmap() const {
    switch (current_) {
    case Image::Normal:
        return normal_;
    case Image::Pressed:
        return pressed_;
    case Image::Hover:
        return hover_;
    case Image::Disabled:
        return disabled_;
    case Image::None:
        break;
    }
    return {};
}

QSize CHotButton::sizeHint() const {
    const QPixmap pixmap = CurrentPixmap();
    return pixmap.isNull() ? QAbstractButton::sizeHint() : pixmap.size();
}

void CHotButton::Select(Image image, bool repaint) {
    current_ = image;
    const QPixmap pixmap = CurrentPixmap();
    if (!pixmap.isNull() && size() != pixmap.size()) {
        resize(pixmap.size());
    }
    if (repaint) {
        update();
    }
}

void CHotButton::OnMouseMove(const QPoint& pos, Qt::MouseButtons buttons) {
    if (!rect().contains(pos)) {
        Select(Image::Hover, false);
        tracking_ = false;
        return;
    }
    if (buttons & Qt::LeftButton) {
        Select(Image::Pressed, false);
        return;
    }
    Select(Image::Hover, false);
    if (!tracking_) {
        // Entering: the hover picture shows at once rather than on the next change.
        tracking_ = true;
        update();
    }
}

bool CHotButton::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::EnabledChange:
        Select(isEnabled() ? Image::Normal : Image::Disabled, false);
        break;
    case QEvent::Enter: {
        const auto* enter = static_cast<QEnterEvent*>(e);
        OnMouseMove(enter->position().toPoint(), QGuiApplication::mouseButtons());
        break;
    }
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(e);
        OnMouseMove(move->position().toPoint(), move->buttons());
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        clickedByKeyboard_ = false;
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            Select(Image::Pressed, true);
        }
        break;
    case QEvent::MouseButtonRelease:
        clickedByKeyboard_ = false;
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            Select(Image::Hover, true);
        }
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
        clickedByKeyboard_ = true;
        break;
    case QEvent::Leave:
        if (tracking_) {
            tracking_ = false;
            Select(Image::Normal, true);
        }
        break;
    default:
        break;
    }
    return QAbstractButton::event(e);
}

void CHotButton::keyPressEvent(QKeyEvent* e) {
    // Space is the base class's (press, click on release); Enter clicks at once, as on a dialog's focused button.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        if (!e->isAutoRepeat()) {
            click();
        }
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void CHotButton::paintEvent(QPaintEvent* /*e*/) {
    QPixmap pixmap = CurrentPixmap();
    if (pixmap.isNull()) {
        // No picture for this state (no pressed picture is ever configured): what was drawn last stays.
        pixmap = lastPainted_;
        if (pixmap.isNull()) {
            return;
        }
    }
    lastPainted_ = pixmap;
    if (size() != pixmap.size()) {
        resize(pixmap.size());
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap);
}

} // namespace morvel::ui
