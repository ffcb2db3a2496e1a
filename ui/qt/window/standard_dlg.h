// CStandardDlg: the front dialog laid over the skin window. A transparent child widget that covers the skin
// exactly and holds the controls; wherever no control draws, the skin shows through, and presses there travel
// on to the skin window (which moves the window). Enter and Escape do nothing. The skin window forwards the
// window-manager close to OnOwnerClose. GUI thread only; owned by the skin window through Qt parenthood.
#pragma once

#include <QColor>
#include <QWidget>

class QKeyEvent;

namespace morvel::ui {

class CStandardDlg : public QWidget {
    Q_OBJECT

public:
    explicit CStandardDlg(QWidget* parent);
    ~CStandardDlg() override;

    // Runs once after the skin window has placed and shown the pair: lay out the controls and start.
    virtual void OnInitDialog() {}
    // The window's close request (Alt+F4, taskbar, the close button); called once per request.
    virtual void OnOwnerClose() {}

    // The design's colour key. The pair is one translucent window here, so nothing is painted in it; derived
    // dialogs keep it as their background colour value.
    QColor KeyColor() const { return keyColor_; }

    // Enter and Escape, which end neither dialog.
    static bool IsSwallowedKey(const QKeyEvent* e);

protected:
    void SetKeyColor(const QColor& color) { keyColor_ = color; }
    void keyPressEvent(QKeyEvent* e) override;

private:
    QColor keyColor_;
};

} // namespace morvel::ui
