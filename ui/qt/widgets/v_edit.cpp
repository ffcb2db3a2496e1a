#include "ui/qt/widgets/v_edit.h"

#include <QPalette>

namespace morvel::ui {

CVEdit::CVEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The bands above and below the text line take the edit's own base colour, not the transparent parent's.
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, palette.brush(QPalette::Base));
    setPalette(palette);
    setAutoFillBackground(true);
}

} // namespace morvel::ui
