// The bar's gold part covers foreground width x fraction, truncated, whatever the client height; to a screen
// reader it is a progress bar at the percent.
#include "ui/qt/widgets/art.h"
#include "ui/qt/widgets/pic_progress.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QImage>
#include <QtTest>

using morvel::ui::CPicProgress;

class PicProgressTest : public QObject {
    Q_OBJECT

private slots:
    void coversTruncatedWidth_data() {
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("covered");
        QTest::newRow("30 percent") << 0 << 100 << 30 << 110;
        QTest::newRow("5000 of 10000") << 0 << 10000 << 5000 << 184;
        QTest::newRow("empty") << 0 << 10000 << 0 << 0;
        QTest::newRow("full") << 0 << 10000 << 10000 << 369;
        QTest::newRow("empty range") << 5 << 5 << 5 << 0;
    }

    void coversTruncatedWidth() {
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(int, position);
        QFETCH(int, covered);
        // Solid pictures of the real sizes, so the painted pixels tell the parts apart.
        QPixmap foreground(369, 32);
        foreground.fill(Qt::red);
        QPixmap background(369, 34);
        background.fill(Qt::blue);
        CPicProgress bar;
        bar.SetImages(foreground, background);
        bar.resize(369, 31);
        bar.setRange(lower, upper);
        bar.setValue(position);
        QCOMPARE(bar.FilledWidth(), covered);

        const QImage shot = bar.grab().toImage();
        QCOMPARE(shot.size(), QSize(369, 31));
        for (int y : {0, 15, 30}) {
            int red = 0;
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                QVERIFY2(c == Qt::red || c == Qt::blue, "only the two pictures are drawn: no border, no text");
                red += c == Qt::red ? 1 : 0;
            }
            QCOMPARE(red, covered);
            if (covered > 0) {
                QCOMPARE(shot.pixelColor(covered - 1, y), QColor(Qt::red));
            }
        }
    }

    void readsAsThePercent_data() {
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("percent");
        QTest::newRow("the controller's range") << 0 << 10000 << 4567 << 45;
        QTest::newRow("full") << 0 << 10000 << 10000 << 100;
        QTest::newRow("offset range") << 100 << 300 << 150 << 25;
        QTest::newRow("empty range") << 5 << 5 << 5 << 0;
    }

    void readsAsThePercent() {
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(int, position);
        QFETCH(int, percent);
        CPicProgress bar;
        bar.setAccessibleName(QStringLiteral("下载进度"));
        bar.setRange(lower, upper);
        bar.setValue(position);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&bar);
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->role(), QAccessible::ProgressBar);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("下载进度"));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("%1%").arg(percent));
        QAccessibleValueInterface* value = iface->valueInterface();
        QVERIFY(value != nullptr);
        QCOMPARE(value->currentValue().toInt(), percent);
        QCOMPARE(value->minimumValue().toInt(), 0);
        QCOMPARE(value->maximumValue().toInt(), 100);
        // Read only: a reader cannot move the download.
        value->setCurrentValue(7);
        QCOMPARE(bar.value(), position);
    }

    void loadsTheArt() {
        CPicProgress bar;
        bar.LoadImages();
        bar.setRange(0, 10000);
        bar.setValue(5000);
        QCOMPARE(bar.FilledWidth(), 184);
        QCOMPARE(morvel::ui::LoadArtBitmap(IDB_PROGRESS_FG).size(), QSize(369, 32));
        QCOMPARE(morvel::ui::LoadArtBitmap(IDB_PROGRESS_BG).size(), QSize(369, 34));
    }
};

QTEST_MAIN(PicProgressTest)
#include "pic_progress_test.moc"
