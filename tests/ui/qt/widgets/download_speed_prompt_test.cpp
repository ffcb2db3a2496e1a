// The slow-download notice: placed where asked, a grey hand-cursor link that hands the alternative-downloads
// address of the link table to the desktop opener (also by a screen reader's press), the keys that close it, and
// the link table's parsing.
#include "fake_opener.h"
#include "ui/common/link_table.h"
#include "ui/qt/widgets/download_speed_prompt.h"

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

using morvel::ui::CDownloadSpeedPrompt;

class DownloadSpeedPromptTest : public QObject {
    Q_OBJECT

private slots:
    void linkTablePairsWords() {
        using Table = std::map<std::string, std::string>;
        QCOMPARE(morvel::ui::ParseLinkTable("a 1\n b\t2 c"), (Table{{"a", "1"}, {"b", "2"}}));
        QCOMPARE(morvel::ui::ParseLinkTable("k 1 k 2"), (Table{{"k", "2"}}));
        QVERIFY(morvel::ui::ParseLinkTable("").empty());
    }

    void linkOpensTheAlternativeDownloadsPage() {
        // Read once per process, so set before the first lookup.
        qputenv("MORVEL_ALT_DOWNLOADS_URL", "http://127.0.0.1:9/download/");
        FakeOpener opener;
        QVERIFY(opener.Valid());
        QCOMPARE(QString::fromStdString(morvel::ui::GetResourceLink(morvel::ui::kOtherDownloadsKey)),
                 QStringLiteral("http://127.0.0.1:9/download/"));
        QVERIFY(morvel::ui::GetResourceLink("missing").empty());

        CDownloadSpeedPrompt prompt(123, 77);
        prompt.show();
        QCOMPARE(prompt.pos(), QPoint(123, 77));
        QCOMPARE(prompt.windowTitle(), QString::fromUtf8("下载速度提示"));
        QLabel* link = prompt.Link();
        QCOMPARE(link->text(), QString::fromUtf8("点击这里"));
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(178, 178, 178));
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

        QSignalSpy opened(&prompt, &CDownloadSpeedPrompt::linkOpened);
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(opened.count(), 1);
        QVERIFY(opened.at(0).at(1).toBool());
        QCOMPARE(opener.Opened(), QStringLiteral("http://127.0.0.1:9/download/"));
        QVERIFY(prompt.isVisible()); // the notice stays open

        // A screen reader reads a link by its words and opens it with the press action, the notice staying open.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(link);
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->role(), QAccessible::Link);
        QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8("点击这里"));
        QVERIFY(iface->actionInterface() != nullptr);
        QCOMPARE(iface->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(opened.count(), 2);
        QVERIFY(prompt.isVisible());
        QStringList texts;
        for (const QLabel* label : prompt.findChildren<QLabel*>()) {
            texts.append(QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label))->text(QAccessible::Name));
        }
        QCOMPARE(texts.join(QString()), QString::fromUtf8("检测到您的下载速度过慢，可以点击这里选择其他的下载方式。"));
    }

    void closesByEnterEscapeAndTheCloseBox() {
        const std::function<void(CDownloadSpeedPrompt&)> ways[] = {
            [](CDownloadSpeedPrompt& prompt) { QTest::keyClick(&prompt, Qt::Key_Return); },
            [](CDownloadSpeedPrompt& prompt) { QTest::keyClick(&prompt, Qt::Key_Enter, Qt::KeypadModifier); },
            [](CDownloadSpeedPrompt& prompt) { QTest::keyClick(&prompt, Qt::Key_Escape); },
            [](CDownloadSpeedPrompt& prompt) { prompt.close(); },
        };
        for (const auto& way : ways) {
            CDownloadSpeedPrompt prompt(10, 10);
            bool stuck = false;
            QTimer::singleShot(0, &prompt, [&] { way(prompt); });
            QTimer::singleShot(5000, &prompt, [&] {
                stuck = true;
                prompt.done(QDialog::Rejected);
            });
            prompt.exec();
            QVERIFY(!stuck);
        }
    }
};

QTEST_MAIN(DownloadSpeedPromptTest)
#include "download_speed_prompt_test.moc"
