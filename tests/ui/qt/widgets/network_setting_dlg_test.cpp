// The network settings dialog's wiring: its boxes, arrows, keys and switches reach the model, what the model
// decides shows in the boxes, and only OK hands the values back.
#include "ui/qt/widgets/network_setting_dlg.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using morvel::NetworkSettingValues;
using morvel::ui::CNetworkSettingDlg;

namespace {

NetworkSettingValues BothOn() {
    NetworkSettingValues values;
    values.EnableUploadSpeed = true;
    values.EnableDownloadSpeed = true;
    values.UploadSpeed = 100;
    values.DownloadSpeed = 100;
    return values;
}

// The columns of the typing tables: the box, what goes in, what the box then shows and what it stores.
void AddTypingColumns() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
}

// What the dialog stores for the box named `edit`.
int StoredFor(const CNetworkSettingDlg& dialog, const QString& edit) {
    const NetworkSettingValues& values = dialog.Values();
    return edit == QStringLiteral("uploadEdit") ? values.UploadSpeed : values.DownloadSpeed;
}

} // namespace

class NetworkSettingDlgTest : public QObject {
    Q_OBJECT

private slots:
    void opensWithTheValuesFitted() {
        CNetworkSettingDlg dialog;
        NetworkSettingValues values;
        values.EnableUploadSpeed = true;
        values.EnableDownloadSpeed = false;
        values.EnableAutoRun = true;
        values.UploadSpeed = 5000;
        values.DownloadSpeed = 200000;
        dialog.Load(values);
        QCOMPARE(dialog.UploadEdit()->text(), QStringLiteral("500"));
        QCOMPARE(dialog.DownloadEdit()->text(), QStringLiteral("20000"));
        QCOMPARE(dialog.Values().UploadSpeed, 500);
        QCOMPARE(dialog.Values().DownloadSpeed, 20000);
        QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("uploadCheck"))->isChecked());
        QVERIFY(!dialog.findChild<QCheckBox*>(QStringLiteral("downloadCheck"))->isChecked());
        QVERIFY(dialog.findChild<QCheckBox*>(QStringLiteral("autorunCheck"))->isChecked());
        QVERIFY(dialog.UploadEdit()->isEnabled());
        QVERIFY(!dialog.DownloadEdit()->isEnabled());
    }

    void typingRule_data() {
        AddTypingColumns();
        QTest::newRow("upload 50000") << QStringLiteral("uploadEdit") << QStringLiteral("50000")
                                      << QStringLiteral("500") << 500;
        QTest::newRow("download 200000") << QStringLiteral("downloadEdit") << QStringLiteral("200000")
                                         << QStringLiteral("20000") << 20000;
        QTest::newRow("upload empty") << QStringLiteral("uploadEdit") << QStringLiteral("") << QStringLiteral("") << 1;
    }

    void typingRule() {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, stored);
        CNetworkSettingDlg dialog;
        dialog.Load(BothOn());
        auto* box = dialog.findChild<QLineEdit*>(edit);
        QVERIFY(box != nullptr);
        box->setText(typed); // a paste; typing one digit after another ends the same way
        QCOMPARE(box->text(), shown);
        QCOMPARE(StoredFor(dialog, edit), stored);
    }

    void typedKeysDropTheLastDigit() {
        CNetworkSettingDlg dialog;
        dialog.Load(BothOn());
        dialog.UploadEdit()->clear();
        QTest::keyClicks(dialog.UploadEdit(), QStringLiteral("50000"));
        QCOMPARE(dialog.UploadEdit()->text(), QStringLiteral("500"));
        QCOMPARE(dialog.Values().UploadSpeed, 500);
    }

    void bothBoxesTakeDigitsOnly_data() {
        AddTypingColumns();
        QTest::newRow("download letters") << QStringLiteral("downloadEdit") << QStringLiteral("abc") << QString() << 1;
        QTest::newRow("download negative")
            << QStringLiteral("downloadEdit") << QStringLiteral("-5") << QStringLiteral("5") << 5;
        QTest::newRow("download mixed") << QStringLiteral("downloadEdit") << QStringLiteral("2x0 0")
                                        << QStringLiteral("200") << 200;
        QTest::newRow("upload letters") << QStringLiteral("uploadEdit") << QStringLiteral("k12") << QStringLiteral("12")
                                        << 12;
    }
    void bothBoxesTakeDigitsOnly() {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, stored);
        CNetworkSettingDlg dialog;
        dialog.Load(BothOn());
        auto* box = dialog.findChild<QLineEdit*>(edit);
        box->clear();
        QTest::keyClicks(box, typed);
        QCOMPARE(box->text(), shown);
        QCOMPARE(StoredFor(dialog, edit), stored);

        // A paste that is not all digits is refused whole; the box keeps what it had.
        QGuiApplication::clipboard()->setText(QStringLiteral("7a"));
        box->paste();
        QCOMPARE(box->text(), shown);
        QGuiApplication::clipboard()->setText(QStringLiteral("7"));
        box->paste();
        QCOMPARE(box->text(), shown + QStringLiteral("7"));
    }

    void spinArrowsWrap_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("arrow");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("result");
        QTest::newRow("upload up at 4096") << QStringLiteral("uploadEdit") << QStringLiteral("uploadUp")
                                           << QStringLiteral("4096") << QStringLiteral("1");
        QTest::newRow("upload down at 1") << QStringLiteral("uploadEdit") << QStringLiteral("uploadDown")
                                          << QStringLiteral("1") << QStringLiteral("4096");
        QTest::newRow("download down at 1") << QStringLiteral("downloadEdit") << QStringLiteral("downloadDown")
                                            << QStringLiteral("1") << QStringLiteral("131072");
        QTest::newRow("download up at 131072") << QStringLiteral("downloadEdit") << QStringLiteral("downloadUp")
                                               << QStringLiteral("131072") << QStringLiteral("1");
        QTest::newRow("upload up from empty")
            << QStringLiteral("uploadEdit") << QStringLiteral("uploadUp") << QStringLiteral("") << QStringLiteral("2");
        QTest::newRow("download up in range") << QStringLiteral("downloadEdit") << QStringLiteral("downloadUp")
                                              << QStringLiteral("41") << QStringLiteral("42");
    }

    void spinArrowsWrap() {
        QFETCH(QString, edit);
        QFETCH(QString, arrow);
        QFETCH(QString, start);
        QFETCH(QString, result);
        CNetworkSettingDlg dialog;
        dialog.Load(BothOn());
        auto* box = dialog.findChild<QLineEdit*>(edit);
        box->setText(start);
        QTest::mouseClick(dialog.findChild<QToolButton*>(arrow), Qt::LeftButton);
        QCOMPARE(box->text(), result);
        QCOMPARE(StoredFor(dialog, edit), result.toInt());
    }

    void arrowKeysWrapToo() {
        CNetworkSettingDlg dialog;
        dialog.Load(BothOn());
        dialog.DownloadEdit()->setText(QStringLiteral("1"));
        QTest::keyClick(dialog.DownloadEdit(), Qt::Key_Down);
        QCOMPARE(dialog.DownloadEdit()->text(), QStringLiteral("131072"));
    }

    void okCopiesBackAndCancelDoesNot() {
        CNetworkSettingDlg dialog;
        NetworkSettingValues values = BothOn();
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.UploadEdit()->setText(QString());
            dialog.findChild<QCheckBox*>(QStringLiteral("downloadCheck"))->setChecked(false);
            dialog.findChild<QCheckBox*>(QStringLiteral("autorunCheck"))->setChecked(true);
            dialog.findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
        QVERIFY(dialog.Edit(values));
        QCOMPARE(values.UploadSpeed, 1); // empty box stores 1
        QVERIFY(values.EnableUploadSpeed);
        QVERIFY(!values.EnableDownloadSpeed);
        QVERIFY(values.EnableAutoRun);

        const NetworkSettingValues before = values;
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.UploadEdit()->setText(QStringLiteral("77"));
            dialog.reject();
        });
        QVERIFY(!dialog.Edit(values));
        QCOMPARE(values.UploadSpeed, before.UploadSpeed);
        QVERIFY(!dialog.UploadEdit()->isEnabled() == !values.EnableUploadSpeed);
    }
};

QTEST_MAIN(NetworkSettingDlgTest)
#include "network_setting_dlg_test.moc"
