// The transparent front dialog base.
#include "ui/qt/window/standard_dlg.h"

#include <QKeyEvent>

namespace morvel::ui {

CStandardDlg::CStandardDlg(QWidget* parent) : QWidget(parent) {
    // No background of its own: the skin window behind paints every pixel the controls leave.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

CStandardDlg::~CStandardDlg() = default;

bool CStandardDlg::IsSwallowedKey(const QKeyEvent* e) {
    const int key = e->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

void CStandardDlg::keyPressEvent(QKeyEvent* e) {
    if (IsSwallowedKey(e)) {
        // Accepted here so the key reaches neither the skin window nor any default-button logic.
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace morvel::ui
