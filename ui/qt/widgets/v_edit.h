// CVEdit: the folder box. A one-line edit without a frame whose text line sits in the vertical middle of the
// control; the whole control, above and below the line too, is painted in the window's base colour (black
// text on white), whatever the parent paints. GUI thread only.
#pragma once

#include <QLineEdit>

namespace morvel::ui {

class CVEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CVEdit(QWidget* parent = nullptr);
};

} // namespace morvel::ui
