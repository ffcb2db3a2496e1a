// Picture selection of the bitmap button as the pointer enters, leaves, presses and drags off it, and with the
// enabled state; what is painted is checked on the grabbed widget.
#include "ui/qt/widgets/art.h"
#include "ui/qt/widgets/hot_button.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QtTest>

using morvel::ui::CHotButton;
using Image = CHotButton::Image;

namespace {

QPixmap Solid(const QColor& colour, QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(colour);
    return pixmap;
}

QColor Painted(CHotButton& button) {
    const QImage shot = button.grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

void Enter(CHotButton& button) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), button.mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(&button, &enter);
}

void Leave(CHotButton& button) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
}

void Mouse(CHotButton& button, QEvent::Type type, QPoint pos, Qt::MouseButton which, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(pos), button.mapToGlobal(QPointF(pos)), which, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&button, &event);
}

} // namespace

class HotButtonTest : public QObject {
    Q_OBJECT

private slots:
    void hoverNormalAndDisabledPictures() {
        CHotButton button;
        button.setGeometry(0, 0, 50, 50);
        button.SetImages(Solid(Qt::gray, {20, 10}), QPixmap(), Solid(Qt::white, {20, 10}), Solid(Qt::black, {20, 10}));
        QCOMPARE(button.CurrentImage(), Image::Normal);
        QCOMPARE(button.size(), QSize(20, 10)); // resized to its picture
        QCOMPARE(Painted(button), QColor(Qt::gray));

        Enter(button);
        QCOMPARE(button.CurrentImage(), Image::Hover);
        QCOMPARE(Painted(button), QColor(Qt::white));
        Leave(button);
        QCOMPARE(button.CurrentImage(), Image::Normal);
        QCOMPARE(Painted(button), QColor(Qt::gray));

        button.setEnabled(false);
        QCOMPARE(button.CurrentImage(), Image::Disabled);
        QCOMPARE(Painted(button), QColor(Qt::black));
        button.setEnabled(true);
        QCOMPARE(button.CurrentImage(), Image::Normal);
    }

    void pressWithoutPressedPictureKeepsLastPicture() {
        CHotButton button;
        button.SetImages(Solid(Qt::gray, {20, 10}), QPixmap(), Solid(Qt::white, {20, 10}), QPixmap());
        Enter(button);
        QCOMPARE(Painted(button), QColor(Qt::white));
        Mouse(button, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(button.CurrentImage(), Image::Pressed);
        QCOMPARE(Painted(button), QColor(Qt::white));

        // Dragged off and released there: the hover picture stays until the pointer enters and leaves again.
        Mouse(button, QEvent::MouseMove, {60, 5}, Qt::NoButton, Qt::LeftButton);
        Mouse(button, QEvent::MouseButtonRelease, {60, 5}, Qt::LeftButton, Qt::NoButton);
        Leave(button);
        QCOMPARE(button.CurrentImage(), Image::Hover);
        Enter(button);
        Leave(button);
        QCOMPARE(button.CurrentImage(), Image::Normal);
    }

    void disabledWithoutPictureDrawsNothingNew() {
        CHotButton button;
        button.SetImages(Solid(Qt::gray, {20, 10}), QPixmap(), Solid(Qt::white, {20, 10}), QPixmap());
        QCOMPARE(Painted(button), QColor(Qt::gray));
        button.setEnabled(false);
        QCOMPARE(button.CurrentImage(), Image::Disabled);
        QVERIFY(button.CurrentPixmap().isNull());
        QCOMPARE(Painted(button), QColor(Qt::gray));
    }

    void startButtonPicturesFromTheArt() {
        CHotButton button;
        button.SetBitmaps(IDB_PAUSE_NORMAL, 0, IDB_PAUSE_HOVER, IDB_PAUSE_DISABLED);
        QCOMPARE(button.size(), QSize(114, 41));
        const QImage normal = button.grab().toImage();
        button.setEnabled(false);
        QCOMPARE(button.CurrentImage(), Image::Disabled);
        QVERIFY(button.grab().toImage() != normal);
        QCOMPARE(button.CurrentPixmap().toImage(), morvel::ui::LoadArtBitmap(IDB_PAUSE_DISABLED).toImage());
    }

    void keysClickOnceAndLeaveThePicture_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("space") << int(Qt::Key_Space);
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("keypad enter") << int(Qt::Key_Enter);
    }
    void keysClickOnceAndLeaveThePicture() {
        QFETCH(int, key);
        CHotButton button;
        button.SetImages(Solid(Qt::red, {20, 10}), {}, Solid(Qt::green, {20, 10}), {});
        QSignalSpy clicked(&button, &CHotButton::clicked);
        QTest::keyClick(&button, static_cast<Qt::Key>(key));
        QCOMPARE(clicked.count(), 1);
        QVERIFY(button.ClickedByKeyboard());
        QCOMPARE(button.CurrentImage(), Image::Normal);
        // A held key clicks once: the repeats do nothing.
        QTest::keyPress(&button, static_cast<Qt::Key>(key));
        for (int i = 0; i < 3; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(&button, &repeat);
        }
        QTest::keyRelease(&button, static_cast<Qt::Key>(key));
        QCOMPARE(clicked.count(), 2);

        QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        QCOMPARE(clicked.count(), 3);
        QVERIFY(!button.ClickedByKeyboard());

        // A screen reader's press is no mouse click either (the settings menu then opens as from the keyboard).
        button.setAccessibleName(QString::fromUtf8("设置"));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->role(), QAccessible::PushButton);
        QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8("设置"));
        QVERIFY(iface->actionInterface() != nullptr);
        // Qt presses it visibly, clicking a moment later.
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(clicked.count(), 4);
        QVERIFY(button.ClickedByKeyboard());
    }
};

QTEST_MAIN(HotButtonTest)
#include "hot_button_test.moc"
