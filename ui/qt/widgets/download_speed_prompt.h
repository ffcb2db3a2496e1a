// CDownloadSpeedPrompt: the slow-download notice, a small modal dialog "下载速度提示" placed with its top-left
// corner at a given screen point (the progress bar's bottom-left corner). Its grey link "点击这里" shows a hand
// cursor and opens the alternative-downloads address of the link table with the desktop opener; the notice
// stays open. Enter, Escape and the close box close it. Counting the slow ticks is the caller's business. GUI
// thread only.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;

namespace morvel::ui {

class CDownloadSpeedPrompt : public QDialog {
    Q_OBJECT

public:
    // x, y: screen position of the dialog's top-left corner.
    CDownloadSpeedPrompt(int x, int y, QWidget* parent = nullptr);

    // The link label (control 1039). To a screen reader it is a link whose press action opens the page.
    QLabel* Link() const { return link_; }
    // Opens the alternative-downloads address, as a click on the link does.
    void OpenLink();

signals:
    // Emitted after a click on the link, with the address handed to the desktop opener (may be empty) and
    // whether the opener reported success.
    void linkOpened(const QString& url, bool opened);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    int x_;
    int y_;
    QLabel* link_ = nullptr;
};

// Shows the notice modally below `progressBar` (its top-left corner at the bar's bottom-left corner on the
// screen) and returns when the user closes it.
void ShowDownloadSpeedPrompt(QWidget* progressBar);

} // namespace morvel::ui
