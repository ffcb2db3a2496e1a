// The skin window and the program's concrete skin window.
#include "ui/qt/window/translucent_dlg.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "app/string_table.h"
#include "ui/qt/widgets/accessible.h"
#include "ui/qt/widgets/art.h"
#include "ui/qt/window/standard_dlg.h"
#include "ui/qt/window/verizur_dlg.h"

namespace morvel::ui {

// Paints a skin picture as a frameless translucent window and lays a front dialog over it.
// Construction only fixes the size. Create then asks the virtual CreateFrontDialog for the dialog,
// which has to wait until the derived class is fully constructed. After that it masks, centres and
// shows the window and starts the dialog, and DoModal adds the event loop. Presses that reach the
// skin become a window move, and close requests go to the front dialog.
CTranslucentDlg::CTranslucentDlg(const QPixmap& skin, bool frontArgument, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), skin_(skin), frontArgument_(frontArgument) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a frame it would read as an anonymous filler; a screen reader announces a window by its title.
    SetAccessibleRole(this, QAccessible::Window);
    const QSize size = skin_.isNull() ? QSize(kSkinWidth, kSkinHeight) : skin_.size();
    setFixedSize(size);
}

CTranslucentDlg::~CTranslucentDlg() = default;

QRegion CTranslucentDlg::OpaqueRegion(const QImage& skin) {
    const QImage argb = skin.convertToFormat(QImage::Format_ARGB32);
    QImage mono(argb.size(), QImage::Format_MonoLSB);
    // QRegion takes the set bits of a bitmap as its area, so index 1 marks the pixels that belong
    // to the window.
    mono.setColorCount(2);
    mono.setColor(0, qRgb(255, 255, 255)); // outside the mask
    mono.setColor(1, qRgb(0, 0, 0));       // inside the mask
    mono.fill(0);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // Any alpha from 1 to 255 counts, so a faint shadow pixel of alpha 1 stays in the
            // window and only alpha 0 is cut out.
            if (qAlpha(line[x]) != 0) {
                mono.setPixel(x, y, 1);
            }
        }
    }
    return QRegion(QBitmap::fromImage(mono));
}

void CTranslucentDlg::Create() {
    front_ = CreateFrontDialog(frontArgument_);
    if (front_ != nullptr) {
        front_->setGeometry(rect());
    }
    if (!skin_.isNull()) {
        setMask(OpaqueRegion(skin_.toImage()));
    }
    if (centre_) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            const QRect work = screen->availableGeometry();
            // Adding the work area's own origin keeps the window clear of panels: an 800 x 400
            // window in a work area at (0, 30) of 1920 x 1050 goes to (560, 355).
            move(work.left() + (work.width() - width()) / 2, work.top() + (work.height() - height()) / 2);
        }
    }
    show();
    // The pair is on screen before the dialog initialises, so a message box of an autorun start has its window.
    if (front_ != nullptr) {
        front_->show();
        front_->OnInitDialog();
    }
}

int CTranslucentDlg::DoModal() {
    Create();
    return QApplication::exec();
}

void CTranslucentDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode replaces the pixels, alpha included. With the default blending the transparent
    // fill would change nothing and soft edges would darken with each repaint.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    if (!skin_.isNull()) {
        painter.drawPixmap(0, 0, skin_);
    }
}

void CTranslucentDlg::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A resize can arrive before Create has made the front dialog.
    if (front_ != nullptr) {
        front_->setGeometry(rect());
    }
}

void CTranslucentDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && dragEnabled_) {
        QWindow* window = windowHandle();
        if (window == nullptr || !window->startSystemMove()) {
            manualDrag_ = true;
            // The offset keeps the grabbed point under the pointer: a window at (100, 50) pressed
            // at (130, 70) stores (30, 20), and a pointer at (230, 90) then moves it to (200, 70).
            dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
        }
        e->accept();
        return;
    }
    QWidget::mousePressEvent(e);
}

void CTranslucentDlg::mouseMoveEvent(QMouseEvent* e) {
    if (manualDrag_ && (e->buttons() & Qt::LeftButton)) {
        move(e->globalPosition().toPoint() - dragOffset_);
        e->accept();
        return;
    }
    QWidget::mouseMoveEvent(e);
}

void CTranslucentDlg::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        manualDrag_ = false;
    }
    QWidget::mouseReleaseEvent(e);
}

void CTranslucentDlg::keyPressEvent(QKeyEvent* e) {
    if (CStandardDlg::IsSwallowedKey(e)) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CTranslucentDlg::closeEvent(QCloseEvent* e) {
    // The window never closes itself; the front dialog's close handling ends the program when it decides to.
    e->ignore();
    if (front_ != nullptr) {
        front_->OnOwnerClose();
    }
}

CVERizurTranslucentDlg::CVERizurTranslucentDlg(bool autorun, DownloadController* controller, QWidget* parent)
    : CTranslucentDlg(LoadSkin(), autorun, parent), controller_(controller) {
    const std::string title = LoadResourceString(IDS_WINDOW_TITLE);
    setWindowTitle(title.empty() ? QStringLiteral("Morvel下载器") : QString::fromStdString(title));
    setWindowIcon(LoadArtIcon(IDI_APP));
}

CStandardDlg* CVERizurTranslucentDlg::CreateFrontDialog(bool) {
    // Passing this as the parent gives the skin window ownership of the dialog.
    return controller_ != nullptr ? new REVAravaDez(this, *controller_) : nullptr;
}

} // namespace morvel::ui
