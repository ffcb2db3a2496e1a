// Results of the message box for each way out, its close-box rule, its size and placing, and the program's notice
// in it.
#include "ui/qt/widgets/vud_msg_box.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>

using morvel::ui::CVudMsgBox;
using morvel::ui::ShowNoticeBox;

namespace {

constexpr int kStuck = -999;

// Runs the box modally, does `act` inside the modal loop, returns the result (kStuck if it did not end).
int RunWith(CVudMsgBox& box, const std::function<void()>& act) {
    QTimer::singleShot(0, &box, act);
    QTimer::singleShot(5000, &box, [&box] { box.done(kStuck); });
    return box.DoModal();
}

QPushButton* ButtonWithText(CVudMsgBox& box, const QString& text) {
    for (QPushButton* button : box.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

class VudMsgBoxTest : public QObject {
    Q_OBJECT

private slots:
    void clickedButtonIdIsTheResult() {
        CVudMsgBox box;
        box.SetMessage(QStringLiteral("message"));
        box.AddButton(114, QString::fromUtf8("我知道了"));
        box.AddButton(7, QStringLiteral("other"));
        QCOMPARE(RunWith(box, [&box] { ButtonWithText(box, QStringLiteral("other"))->click(); }), 7);
    }

    void enterTakesTheFocusedButton() {
        CVudMsgBox box;
        box.SetMessage(QStringLiteral("message"));
        box.AddButton(114, QString::fromUtf8("我知道了"));
        box.AddButton(7, QStringLiteral("other"));
        box.SetDefaultId(7);
        const int result = RunWith(box, [&box] {
            QPushButton* button = ButtonWithText(box, QString::fromUtf8("我知道了"));
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Return);
        });
        QCOMPARE(result, 114);
    }

    void enterWithoutFocusTakesTheDefaultId() {
        CVudMsgBox box;
        box.SetMessage(QStringLiteral("message"));
        box.AddButton(114, QString::fromUtf8("我知道了"));
        box.AddButton(7, QStringLiteral("other"));
        box.SetDefaultId(7);
        QCOMPARE(RunWith(box, [&box] { QTest::keyClick(&box, Qt::Key_Enter); }), 7);
    }

    void escapeAndCloseNeedAnEscapeId() {
        CVudMsgBox withEscape;
        withEscape.AddButton(114, QString::fromUtf8("我知道了"));
        withEscape.SetEscapeId(3);
        QCOMPARE(RunWith(withEscape, [&withEscape] { QTest::keyClick(&withEscape, Qt::Key_Escape); }), 3);
        QVERIFY(withEscape.windowFlags() & Qt::WindowCloseButtonHint);

        CVudMsgBox closed;
        closed.SetEscapeId(4);
        QCOMPARE(RunWith(closed, [&closed] { closed.close(); }), 4);

        // Without an escape id there is no close box, and Escape and closing leave the box open.
        CVudMsgBox without;
        without.AddButton(114, QString::fromUtf8("我知道了"));
        const int result = RunWith(without, [&without] {
            QTest::keyClick(&without, Qt::Key_Escape);
            without.close();
            QVERIFY(without.isVisible());
            ButtonWithText(without, QString::fromUtf8("我知道了"))->click();
        });
        QCOMPARE(result, 114);
        QVERIFY(!(without.windowFlags() & Qt::WindowCloseButtonHint));
    }

    void noButtonsEndsOnlyByEnter() {
        CVudMsgBox box;
        box.SetMessage(QStringLiteral("no buttons at all"));
        const int result = RunWith(box, [&box] {
            QTest::keyClick(&box, Qt::Key_Escape);
            QVERIFY(box.isVisible());
            QTest::keyClick(&box, Qt::Key_Return);
        });
        QCOMPARE(result, -1);
        // The width comes from the text, since the empty button row has a negative width.
        QVERIFY(box.width() > box.MessageSize().width());
    }

    void noticeBoxShowsTheWarningIconAndTheOneGotItButton() {
        QString title;
        QString message;
        QStringList buttons;
        bool hasIcon = false;
        // The box is built inside the call, so it is found and clicked from the event loop it runs.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, &poll, [&] {
            CVudMsgBox* box = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<CVudMsgBox*>(widget); found != nullptr && found->isVisible()) {
                    box = found;
                }
            }
            if (box == nullptr) {
                return; // not shown yet
            }
            poll.stop();
            title = box->windowTitle();
            message = box->findChild<QTextEdit*>()->toPlainText();
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                hasIcon = hasIcon || !label->pixmap().isNull();
            }
            for (const QPushButton* button : box->findChildren<QPushButton*>()) {
                buttons << button->text();
            }
            box->findChild<QPushButton*>()->click();
        });
        poll.start();
        const int result = ShowNoticeBox(QString::fromUtf8("提示"), QString::fromUtf8("该文件夹为只读，\n请重新选择"));
        QCOMPARE(result, 114);
        QCOMPARE(title, QString::fromUtf8("提示"));
        QCOMPARE(message, QString::fromUtf8("该文件夹为只读，\n请重新选择"));
        QCOMPARE(buttons, QStringList{QString::fromUtf8("我知道了")});
        QVERIFY(hasIcon);
    }

    void placesIconTextAndOneCentredRowOfButtons() {
        CVudMsgBox box;
        box.SetMessage(QString::fromUtf8("该文件夹为只读，\n请重新选择"));
        QPixmap icon(32, 40);
        icon.fill(Qt::red);
        box.SetIcon(icon, 32, 40);
        box.AddButton(114, QString::fromUtf8("我知道了"));
        box.AddButton(7, QString::fromUtf8("一个相当长的按钮文字"));
        box.AddButton(8, QStringLiteral("x"));
        box.Build();
        const QRect client = box.rect();
        const QRect text = box.findChild<QTextEdit*>()->geometry();
        const QLabel* iconLabel = box.findChild<QLabel*>();
        QVERIFY(iconLabel != nullptr);
        const QRect iconPlace = iconLabel->geometry();
        QCOMPARE(iconPlace.size(), QSize(32, 40));
        QCOMPARE(iconPlace.top(), text.top());
        QVERIFY(iconPlace.right() < text.left());
        QCOMPARE(text.size(), box.MessageSize());

        const QList<QPushButton*> buttons = box.findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 3);
        const QRect first = buttons.front()->geometry();
        const QRect last = buttons.back()->geometry();
        QVERIFY(qAbs(first.left() - (client.right() - last.right())) <= 1); // centred
        QVERIFY(qMax(text.bottom(), iconPlace.bottom()) < first.top());
        QVERIFY(client.contains(first) && client.contains(last));
        for (const QPushButton* button : buttons) {
            QCOMPARE(button->geometry().size(), first.size());
            QCOMPARE(button->geometry().top(), first.top());
            // No caption is cut off, the longest included.
            QVERIFY(button->width() > button->fontMetrics().horizontalAdvance(button->text()));
        }
        for (qsizetype i = 1; i < buttons.size(); ++i) {
            QVERIFY(buttons[i]->geometry().left() > buttons[i - 1]->geometry().right());
        }
    }

    // What a screen reader reads of it: the title, the message (the box's description and the text's name, as the
    // text takes no focus) and each button by its caption.
    void readsItsTitleMessageAndButtons() {
        CVudMsgBox box;
        box.SetTitle(QString::fromUtf8("提示"));
        box.SetMessage(QString::fromUtf8("所选目录不可写入，请选择其他目录。"));
        box.AddButton(114, QString::fromUtf8("我知道了"));
        box.AddButton(7, QString::fromUtf8("取消"));
        box.Build();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->role(), QAccessible::Dialog);
        QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8("提示"));
        QCOMPARE(iface->text(QAccessible::Description), QString::fromUtf8("所选目录不可写入，请选择其他目录。"));
        QStringList read;
        for (int i = 0; i < iface->childCount(); ++i) {
            const QAccessibleInterface* child = iface->child(i);
            if (child->role() == QAccessible::PushButton || child->role() == QAccessible::EditableText) {
                read.append(child->text(QAccessible::Name));
            }
        }
        read.sort();
        QStringList expected{QString::fromUtf8("所选目录不可写入，请选择其他目录。"), QString::fromUtf8("我知道了"),
                             QString::fromUtf8("取消")};
        expected.sort();
        QCOMPARE(read, expected);
    }

    void sizesItselfToTheMessage() {
        CVudMsgBox box;
        box.SetMessage(QString::fromUtf8("该文件夹为只读，\n请重新选择"));
        box.AddButton(114, QString::fromUtf8("我知道了"));
        box.Build();
        // The longest line is eight full-width characters of the 14-pixel font, plus the 2 pixels added.
        const QSize text = box.MessageSize();
        QVERIFY2(qAbs(text.width() - (8 * 14 + 2)) <= 3, qPrintable(QString::number(text.width())));
        CVudMsgBox longer;
        longer.SetMessage(QString::fromUtf8("该文件夹为只读，该文件夹为只读，\n请重新选择"));
        longer.Build();
        // The last probe of the search may be a little too narrow: then the text wraps once more and the area
        // is as tall as that wrapped text.
        QVERIFY(longer.MessageSize().width() > text.width());
        QVERIFY(longer.MessageSize().height() >= text.height());
    }
};

QTEST_MAIN(VudMsgBoxTest)
#include "vud_msg_box_test.moc"
