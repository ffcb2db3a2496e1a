// Which picture shows is the model's (ui/common/hot_button_model.h); this is the Qt wiring.
#include "ui/qt/widgets/hot_button.h"

#include "ui/qt/widgets/art.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace morvel::ui {

CHotButton::CHotButton(QWidget* parent) : QAbstractButton(parent) {
    // Moves are then delivered without a button held, so the model follows the pointer between
    // Enter and Leave.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    // First of the click's receivers: any click but the mouse's (a key, the mnemonic, a screen reader's press
    // action, which sends no event at all) is one without a pointer.
    connect(this, &QAbstractButton::clicked, this, [this] { clickedByKeyboard_ = !mouseReleasing_; });
}

void CHotButton::SetBitmaps(int normal, int pressed, int hover, int disabled) {
    SetImages(LoadArtBitmap(normal), LoadArtBitmap(pressed), LoadArtBitmap(hover), LoadArtBitmap(disabled));
}

void CHotButton::SetImages(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover,
                           const QPixmap& disabled) {
    pictures_ = {normal, pressed, hover, disabled};
    // The model learns only which pictures exist and answers with a choice; the pixmaps stay in
    // pictures_. Both must be up to date before FitToCurrent looks the choice up.
    model_.SetPictures(!normal.isNull(), !pressed.isNull(), !hover.isNull(), !disabled.isNull());
    FitToCurrent();
    update();
}

QPixmap CHotButton::CurrentPixmap() const {
    return pictures_.Of(model_.Current());
}

QSize CHotButton::sizeHint() const {
    const QPixmap pixmap = CurrentPixmap();
    return pixmap.isNull() ? QAbstractButton::sizeHint() : pixmap.size();
}

// Leaves the size alone when the current picture is null, so a missing picture cannot collapse the
// button.
void CHotButton::FitToCurrent() {
    const QPixmap pixmap = CurrentPixmap();
    if (!pixmap.isNull() && size() != pixmap.size()) {
        resize(pixmap.size());
    }
}

void CHotButton::OnMouseMove(const QPoint& pos, Qt::MouseButtons buttons) {
    // While a button is held Qt keeps sending moves from outside the widget, so the position is
    // tested against rect() instead of taken as inside.
    const HotButtonModel::Move move = model_.PointerMoved(rect().contains(pos), (buttons & Qt::LeftButton) != 0);
    FitToCurrent();
    if (move.repaint) {
        update();
    }
}

// The model is updated before the base class sees the event, so a slot on clicked already finds
// the new picture current.
bool CHotButton::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::EnabledChange:
        // No update() is needed here: QWidget's own handling of the change repaints.
        model_.SetEnabled(isEnabled());
        FitToCurrent();
        break;
    case QEvent::Enter: {
        const auto* enter = static_cast<QEnterEvent*>(e);
        // Passes the real button state, so a pointer dragged in with the left button down is
        // reported as held.
        OnMouseMove(enter->position().toPoint(), QGuiApplication::mouseButtons());
        break;
    }
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(e);
        OnMouseMove(move->position().toPoint(), move->buttons());
        break;
    }
    case QEvent::MouseButtonPress:
    // The second press of a quick double click arrives as this event instead of a press; without
    // it that press would not reach the model.
    case QEvent::MouseButtonDblClick:
        clickedByKeyboard_ = false;
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            model_.Pressed();
            FitToCurrent();
            update();
        }
        break;
    case QEvent::MouseButtonRelease: {
        clickedByKeyboard_ = false;
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            model_.Released();
            FitToCurrent();
            update();
        }
        // The base class emits clicked from inside its release handling, so the flag is up just
        // for that call and the constructor's slot counts the click as the mouse's. The case
        // returns by itself, as going on to the end would hand the release to the base class
        // twice.
        mouseReleasing_ = true;
        const bool handled = QAbstractButton::event(e);
        mouseReleasing_ = false;
        return handled;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
        clickedByKeyboard_ = true;
        break;
    case QEvent::Leave:
        if (model_.Left()) {
            FitToCurrent();
            update();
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
        // Auto-repeats are accepted but do not click; accepting them also keeps a held Enter from
        // passing on to the parent.
        if (!e->isAutoRepeat()) {
            click();
        }
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void CHotButton::paintEvent(QPaintEvent* /*e*/) {
    const QPixmap pixmap = pictures_.Of(model_.Draw());
    if (pixmap.isNull()) {
        return;
    }
    // The widget is fitted to the picture about to be drawn before a painter is opened on it.
    if (size() != pixmap.size()) {
        resize(pixmap.size());
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap);
}

} // namespace morvel::ui
