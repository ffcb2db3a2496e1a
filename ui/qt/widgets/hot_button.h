// CHotButton: a bitmap button with normal, pressed, hover and disabled pictures. It draws only the current
// picture (no text, no frame, no focus rectangle: the window draws the focus around it) and resizes itself to it;
// while the current picture is null the last drawn one stays, as on an owner-drawn button that is not repainted.
// Clicks come out as QAbstractButton::clicked: by the mouse, by Space or Enter while it has the focus (a held
// key clicks once), by the mnemonic of its text (the text itself is never drawn) and by an accessibility client's
// press action. Its accessible name is the caller's (setAccessibleName). GUI thread only.
#pragma once

#include "ui/common/hot_button_model.h"

#include <QAbstractButton>
#include <QPixmap>

namespace morvel::ui {

class CHotButton : public QAbstractButton {
    Q_OBJECT

public:
    using Image = HotImage;

    explicit CHotButton(QWidget* parent = nullptr);

    // Bitmap resource ids (art.h) in the order normal, pressed, hover, disabled; 0 means none. Replaces the
    // previous four, makes the normal picture current and repaints.
    void SetBitmaps(int normal, int pressed, int hover, int disabled);
    // The same with pictures instead of ids (a null pixmap means none).
    void SetImages(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover, const QPixmap& disabled);

    // Which picture is current (None when nothing has been set yet).
    Image CurrentImage() const { return model_.Current(); }
    // The current picture; null when there is none.
    QPixmap CurrentPixmap() const;

    QSize sizeHint() const override;
    // Whether the last click came from the keyboard (Space, Enter, the mnemonic) or a screen reader's press
    // action rather than the mouse.
    bool ClickedByKeyboard() const { return clickedByKeyboard_; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void FitToCurrent();
    void OnMouseMove(const QPoint& pos, Qt::MouseButtons buttons);

    HotButtonModel model_;
    HotPictures<QPixmap> pictures_;
    bool clickedByKeyboard_ = false;
    bool mouseReleasing_ = false;
};

} // namespace morvel::ui
