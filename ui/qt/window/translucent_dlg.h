// The skin window: one frameless, translucent top-level window that paints the skin picture (its alpha gives the
// soft shadow and the outline) and owns the front dialog, a transparent child covering it exactly.
//
// - Pixels whose alpha is 0 are cut out of the window (window mask), so clicks there reach what lies behind.
// - A left press on skin not covered by a control starts a system move (a manual drag where the window system
//   offers none).
// - Enter and Escape do nothing; a window-manager close is handed to the front dialog's OnOwnerClose once and
//   never closes the window by itself: the front dialog decides whether and how the program ends.
//
// GUI thread only. The skin window owns the front dialog; a missing or undecodable skin picture leaves an
// empty (invisible) window of the skin size and everything else working.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRegion>
#include <QWidget>

namespace morvel {
class DownloadController;
}

namespace morvel::ui {

class CStandardDlg;

class CTranslucentDlg : public QWidget {
    Q_OBJECT

public:
    // `frontArgument` is handed unchanged to CreateFrontDialog (the program passes its autorun flag).
    CTranslucentDlg(const QPixmap& skin, bool frontArgument, QWidget* parent = nullptr);
    ~CTranslucentDlg() override;

    // Creates the front dialog, sizes the window to the skin, centres it on the screen's work area, shows the
    // pair and runs the front dialog's initialisation. Call once.
    void Create();
    // Create, then the application's event loop; returns its exit code.
    int DoModal();

    CStandardDlg* FrontDialog() const { return front_; }
    const QPixmap& Skin() const { return skin_; }
    // The area that takes input: every skin pixel whose alpha is not 0.
    static QRegion OpaqueRegion(const QImage& skin);

protected:
    // Returns a new front dialog whose parent is this window, or null for none.
    virtual CStandardDlg* CreateFrontDialog(bool frontArgument) = 0;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QPixmap skin_;
    bool dragEnabled_ = true;
    bool centre_ = true;
    bool frontArgument_;
    CStandardDlg* front_ = nullptr;
    // Manual drag, used only when the window system cannot move the window itself.
    bool manualDrag_ = false;
    QPoint dragOffset_;
};

// The program's skin window: skin resource, icon 128 and the title "Morvel下载器"; its front dialog is the main
// dialog REVAravaDez, the host of `controller` (the program object's, outliving the window; null for no front
// dialog). The controller carries the autorun flag; `autorun` is handed on as the front dialog's argument.
class CVERizurTranslucentDlg : public CTranslucentDlg {
    Q_OBJECT

public:
    explicit CVERizurTranslucentDlg(bool autorun, DownloadController* controller = nullptr, QWidget* parent = nullptr);

protected:
    CStandardDlg* CreateFrontDialog(bool frontArgument) override;

private:
    DownloadController* controller_;
};

} // namespace morvel::ui
