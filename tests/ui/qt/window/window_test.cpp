// The skin window and the main dialog on the offscreen platform: the autorun command line, the click-through
// mask, the pair's geometry, the start button's pictures by mode, Enter and Escape, keyboard operation (Tab order,
// the focus ring, Enter, Space and Alt+S on the buttons, the settings menu), the settings menu and the close
// request.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "log/diagnostic_log.h"
#include "ui/qt/app/verizur_app.h"
#include "ui/qt/widgets/art.h"
#include "ui/qt/widgets/focus_ring.h"
#include "ui/qt/widgets/hot_button.h"
#include "ui/qt/widgets/pic_progress.h"
#include "ui/qt/widgets/simple_browser.h"
#include "ui/qt/widgets/v_edit.h"
#include "ui/qt/window/translucent_dlg.h"
#include "ui/qt/window/verizur_dlg.h"

using namespace morvel;
using namespace morvel::ui;

namespace {

// A program object of its own, built before the dialog that hosts its controller.
struct OwnProgram {
    Program program{false};
};

// The main dialog with its close handling counted instead of run (the real one ends the program), and without
// the controller's start (settings, page, engine).
class CountingDialog : private OwnProgram, public REVAravaDez {
public:
    explicit CountingDialog(QWidget* parent) : REVAravaDez(parent, program.Controller()) {}
    void OnInitDialog() override {
        LayoutControls();
        LoadButtonBitmaps();
    }
    void OnOwnerClose() override { ++closes; }
    int closes = 0;
};

class TestSkinWindow : public CVERizurTranslucentDlg {
public:
    TestSkinWindow() : CVERizurTranslucentDlg(false) {}
    CountingDialog* Dialog() const { return static_cast<CountingDialog*>(FrontDialog()); }

protected:
    CStandardDlg* CreateFrontDialog(bool) override { return new CountingDialog(this); }
};

// Counts the key presses that arrive at a widget.
class KeyCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            keys.append(static_cast<QKeyEvent*>(e)->key());
        }
        return false;
    }
    QList<int> keys;
};

// Records what the dialog hands to the desktop instead of opening it.
class RecordingSystem : public platform::System {
public:
    bool OpenWithDesktop(const std::string& target, const std::string&) override {
        opened.push_back(target);
        return true;
    }
    std::vector<std::string> opened;
};

// Runs `check` on the modal window once it is up, from inside its event loop.
void WhenModal(const std::function<void(QWidget*)>& check) {
    QTimer::singleShot(0, [check] {
        QWidget* modal = nullptr;
        if (!QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; }, 5000)) {
            return;
        }
        check(modal);
    });
}

QImage Image(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// The control of the dialog's Tab order that holds the keyboard focus (the page for anything inside it), or null.
QWidget* FocusedControl(REVAravaDez* dialog) {
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* control : dialog->TabOrder()) {
        if (focus != nullptr && (control == focus || control->isAncestorOf(focus))) {
            return control;
        }
    }
    return nullptr;
}

void PressTab(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
}

// A skin window shown, active, with the focus in the folder box as at every start.
bool ShowActive(CTranslucentDlg& skin) {
    skin.Create();
    skin.activateWindow();
    return QTest::qWaitForWindowActive(&skin) &&
           QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 5000);
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    // Nothing here may touch the user's settings or markers, even if a close did reach the real handler.
    void initTestCase() {
        QVERIFY(home_.isValid());
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_STATE_HOME", home_.filePath(QStringLiteral("state")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", home_.path().toUtf8());
        qputenv("TMPDIR", home_.path().toUtf8());
    }

    void autorunNeedsExactlyTheOneWord_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("autorun");
        QTest::newRow("word") << QStringList{QStringLiteral("autorun")} << true;
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("capitals") << QStringList{QStringLiteral("Autorun")} << false;
        QTest::newRow("trailing blank") << QStringList{QStringLiteral("autorun ")} << false;
        QTest::newRow("leading blank") << QStringList{QStringLiteral(" autorun")} << false;
        QTest::newRow("two words") << QStringList{QStringLiteral("autorun"), QStringLiteral("x")} << false;
        QTest::newRow("empty word") << QStringList{QString()} << false;
    }
    void autorunNeedsExactlyTheOneWord() {
        QFETCH(QStringList, args);
        QFETCH(bool, autorun);
        std::vector<QByteArray> bytes{QByteArrayLiteral("/usr/bin/morvel")};
        for (const QString& arg : args) {
            bytes.push_back(arg.toUtf8());
        }
        std::vector<const char*> argv;
        for (const QByteArray& b : bytes) {
            argv.push_back(b.constData());
        }
        argv.push_back(nullptr);
        QCOMPARE(CVERizurApp::IsAutorunCommandLine(static_cast<int>(bytes.size()), argv.data()), autorun);
    }

    void maskLetsOnlyFullyTransparentPixelsThrough() {
        QImage image(4, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgba(0, 0, 0, 0));
        image.setPixel(1, 0, qRgba(0, 0, 0, 1));
        image.setPixel(2, 0, qRgba(255, 255, 255, 255));
        image.setPixel(3, 0, qRgba(255, 0, 0, 0));
        const QRegion region = CTranslucentDlg::OpaqueRegion(image);
        QVERIFY(!region.contains(QPoint(0, 0)));
        QVERIFY(region.contains(QPoint(1, 0)));
        QVERIFY(region.contains(QPoint(2, 0)));
        QVERIFY(!region.contains(QPoint(3, 0)));

        // On the real skin: the transparent corner passes clicks through, the page and the band take them.
        const QRegion skin = CTranslucentDlg::OpaqueRegion(LoadSkin().toImage());
        QVERIFY(!skin.contains(QPoint(0, 0)));
        QVERIFY(skin.contains(QPoint(500, 200)));
        QVERIFY(skin.contains(QPoint(760, 420)));
    }

    void dialogCoversTheSkinExactlyAndTheControlsSitOnIt() {
        TestSkinWindow skin;
        skin.Create();
        QVERIFY(QTest::qWaitForWindowExposed(&skin));
        QCOMPARE(skin.size(), QSize(kSkinWidth, kSkinHeight));
        QCOMPARE(skin.Dialog()->geometry(), QRect(0, 0, kSkinWidth, kSkinHeight));
        QVERIFY(skin.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(skin.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(skin.windowTitle(), QStringLiteral("Morvel下载器"));
        // The page replaces the placeholder in the skin's white rectangle; the bar waits hidden.
        QCOMPARE(skin.Dialog()->Browser()->geometry(), QRect(320, 109, 494, 287));
        QVERIFY(!skin.Dialog()->ProgressBar()->isVisible());
        QCOMPARE(skin.Dialog()->StartButton()->size(), QSize(114, 41));
        QCOMPARE(skin.Dialog()->StatusLine()->font().pixelSize(), 12);
        // A press on bare skin is the skin window's (it moves the window), a press on a control is the control's.
        QCOMPARE(skin.childAt(QPoint(60, 60)), skin.Dialog());
        QCOMPARE(skin.childAt(QPoint(720, 410)), skin.Dialog()->StartButton());
    }

    void startButtonPicturesFollowTheMode_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("normal");
        QTest::addColumn<int>("hover");
        QTest::addColumn<int>("disabled");
        QTest::newRow("idle") << 0 << int(IDB_DOWNLOAD_NORMAL) << int(IDB_DOWNLOAD_HOVER) << 0;
        QTest::newRow("downloading") << 1 << int(IDB_PAUSE_NORMAL) << int(IDB_PAUSE_HOVER) << int(IDB_PAUSE_DISABLED);
        QTest::newRow("paused") << 2 << int(IDB_DOWNLOAD_NORMAL) << int(IDB_DOWNLOAD_HOVER) << 0;
        QTest::newRow("ready to install") << 3 << int(IDB_INSTALL_NORMAL) << int(IDB_INSTALL_HOVER) << 0;
    }
    void startButtonPicturesFollowTheMode() {
        QFETCH(int, mode);
        QFETCH(int, normal);
        QFETCH(int, hover);
        QFETCH(int, disabled);
        TestSkinWindow skin;
        skin.Create();
        CHotButton* start = skin.Dialog()->StartButton();
        // Start from a different look so that a mode that changed nothing would show.
        skin.Dialog()->UpdateStartButton(mode == 3 ? 1 : 3);
        skin.Dialog()->SetStartButtonMode(static_cast<ControllerMode>(mode));
        QCOMPARE(start->CurrentImage(), CHotButton::Image::Normal);
        QCOMPARE(Image(start->CurrentPixmap()), Image(LoadArtBitmap(normal)));

        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), start->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(start, &enter);
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), start->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(start, &move);
        QCOMPARE(Image(start->CurrentPixmap()), Image(LoadArtBitmap(hover)));

        skin.Dialog()->SetStartButtonEnabled(false);
        QCOMPARE(start->CurrentImage(), CHotButton::Image::Disabled);
        QCOMPARE(start->CurrentPixmap().isNull(), disabled == 0);
        if (disabled != 0) {
            QCOMPARE(Image(start->CurrentPixmap()), Image(LoadArtBitmap(disabled)));
        }
        skin.Dialog()->SetStartButtonEnabled(true);

        // Values outside the four modes leave the button as it is.
        const QImage before = Image(start->CurrentPixmap());
        skin.Dialog()->UpdateStartButton(7);
        skin.Dialog()->UpdateStartButton(-1);
        QCOMPARE(Image(start->CurrentPixmap()), before);
    }

    void enterAndEscapeDoNothing() {
        TestSkinWindow skin;
        skin.Create();
        QVERIFY(QTest::qWaitForWindowExposed(&skin));
        KeyCounter atSkin;
        skin.installEventFilter(&atSkin);
        CVEdit* edit = skin.Dialog()->FolderEdit();
        edit->setText(QStringLiteral("/tmp/downloads"));
        skin.activateWindow();
        edit->setFocus();
        const QList<int> keys{Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape};
        for (int key : keys) {
            QTest::keyClick(edit, static_cast<Qt::Key>(key));
            QTest::keyClick(skin.Dialog(), static_cast<Qt::Key>(key));
        }
        // Swallowed by the dialog: they never travel on to the window.
        QVERIFY(atSkin.keys.isEmpty());
        // Pressed on the window itself they do nothing either.
        for (int key : keys) {
            QTest::keyClick(&skin, static_cast<Qt::Key>(key));
        }
        QVERIFY(skin.isVisible());
        QCOMPARE(skin.Dialog()->closes, 0);
        QCOMPARE(edit->text(), QStringLiteral("/tmp/downloads"));

        // Other keys do travel on from the dialog (the counter sees them), so the check above is not blind.
        atSkin.keys.clear();
        QTest::keyClick(skin.Dialog(), Qt::Key_F5);
        QCOMPARE(atSkin.keys, QList<int>{Qt::Key_F5});
    }

    void tabReachesEveryControlInOrderAndDrawsTheFocus() {
        TestSkinWindow skin;
        QVERIFY(ShowActive(skin));
        CountingDialog* dialog = skin.Dialog();
        const QList<QWidget*> order = dialog->TabOrder();
        QCOMPARE(order.mid(0, 6),
                 (QList<QWidget*>{dialog->FolderEdit(), dialog->BrowseButton(), dialog->StartButton(),
                                  dialog->SettingsButton(), dialog->findChild<QWidget*>(QStringLiteral("ctl1031")),
                                  dialog->findChild<QWidget*>(QStringLiteral("ctl1030"))}));
        // The start shows the folder box focused, but draws no focus while only the mouse has been used.
        QCOMPARE(FocusedControl(dialog), dialog->FolderEdit());
        QVERIFY(!dialog->KeyboardCuesShown());
        QVERIFY(!dialog->FocusFrame()->isVisible());

        for (qsizetype i = 1; i < order.size(); ++i) {
            PressTab();
            QCOMPARE(FocusedControl(dialog), order[i]);
            QVERIFY(dialog->FocusFrame()->isVisible());
            const QRect control(order[i]->mapTo(dialog, QPoint(0, 0)), order[i]->size());
            QVERIFY2(dialog->FocusFrame()->Outline().contains(control), qPrintable(order[i]->objectName()));
        }
        // Backwards from the folder box: the last stop (the page when there is one, else the close button).
        order[0]->setFocus(Qt::TabFocusReason);
        PressTab(Qt::ShiftModifier);
        QCOMPARE(FocusedControl(dialog), order.last());
        // Around the folder box the ring follows the skin's recess, which holds the browse button too.
        order[0]->setFocus(Qt::TabFocusReason);
        QVERIFY(dialog->FocusFrame()->Outline().contains(dialog->BrowseButton()->geometry()));
        QVERIFY(dialog->FocusFrame()->Outline().contains(dialog->FolderEdit()->geometry()));
    }

    void focusRingLeavesTheControlsLookAlone() {
        TestSkinWindow skin;
        QVERIFY(ShowActive(skin));
        CountingDialog* dialog = skin.Dialog();
        CHotButton* start = dialog->StartButton();
        const QRect around = start->geometry().adjusted(-8, -8, 8, 8);
        const QImage before = skin.grab(around).toImage();

        // A mouse click takes no focus and draws none (the close button's click is only counted here).
        QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("ctl1030")), Qt::LeftButton, Qt::NoModifier,
                          QPoint(2, 2));
        QTRY_COMPARE(dialog->closes, 1);
        QCOMPARE(FocusedControl(dialog), dialog->FolderEdit());
        QVERIFY(!dialog->FocusFrame()->isVisible());

        PressTab();
        PressTab();
        QCOMPARE(FocusedControl(dialog), start);
        const QImage focused = skin.grab(around).toImage();
        QVERIFY(focused != before);
        const QRect ring = dialog->FocusFrame()->Outline();
        const QImage whole = skin.grab().toImage();
        QCOMPARE(whole.pixelColor(ring.center().x(), ring.top()), FocusRing::kColor);
        QCOMPARE(whole.pixelColor(ring.center().x(), ring.bottom()), FocusRing::kColor);
        // Inside the ring the button's face is its own picture, untouched (the ring's rounded corners only pass over
        // the skin beside the face's rounded corners).
        const QRect face = QRect(QPoint(0, 0), start->size()).adjusted(4, 4, -4, -4);
        QCOMPARE(whole.copy(face.translated(start->pos())).convertToFormat(QImage::Format_RGB32),
                 Image(LoadArtBitmap(IDB_DOWNLOAD_NORMAL)).copy(face).convertToFormat(QImage::Format_RGB32));

        // Once the focus has moved on, the button looks exactly as it did before it had it.
        PressTab();
        QCOMPARE(skin.grab(around).toImage(), before);
    }

    void enterOnAFocusedButtonActs() {
        TestSkinWindow skin;
        QVERIFY(ShowActive(skin));
        CountingDialog* dialog = skin.Dialog();
        QWidget* minimise = dialog->findChild<QWidget*>(QStringLiteral("ctl1031"));
        minimise->setFocus(Qt::TabFocusReason);
        // Enter in the folder box still does nothing.
        QTest::keyClick(dialog->FolderEdit(), Qt::Key_Return);
        QVERIFY(!(skin.windowState() & Qt::WindowMinimized));
        QTest::keyClick(minimise, Qt::Key_Return);
        QTRY_VERIFY(skin.windowState() & Qt::WindowMinimized);
    }

    void altSPressesTheBrowseButton() {
        TestSkinWindow skin;
        QVERIFY(ShowActive(skin));
        CountingDialog* dialog = skin.Dialog();
        QString title;
        // The shortcut clicks a moment later, from the event loop: look for the picker from inside its own loop.
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* picker = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                title = picker->windowTitle();
                picker->reject();
            }
        });
        watch.start();
        QTest::keyClick(dialog->FolderEdit(), Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(title, QStringLiteral("请选择Morvel下载目录"));
        QVERIFY(dialog->KeyboardCuesShown());
    }

    void settingsMenuOpensFromTheKeyboardUnderTheButton() {
        TestSkinWindow skin;
        QVERIFY(ShowActive(skin));
        CountingDialog* dialog = skin.Dialog();
        CHotButton* settings = dialog->SettingsButton();
        settings->setFocus(Qt::TabFocusReason);
        QPoint shownAt;
        QString active;
        QTimer::singleShot(0, [&] {
            QWidget* popup = nullptr;
            if (QTest::qWaitFor([&] { return (popup = QApplication::activePopupWidget()) != nullptr; }, 5000)) {
                shownAt = popup->pos();
                if (auto* menu = qobject_cast<QMenu*>(popup); menu != nullptr && menu->activeAction() != nullptr) {
                    active = menu->activeAction()->text();
                }
                QTest::keyClick(popup, Qt::Key_Escape);
            }
        });
        QTest::keyClick(settings, Qt::Key_Space);
        QCOMPARE(active, QStringLiteral("打开目录"));
        QVERIFY2(shownAt.y() >= settings->mapToGlobal(QPoint(0, settings->height())).y(),
                 qPrintable(QStringLiteral("menu at y %1").arg(shownAt.y())));
        QCOMPARE(dialog->closes, 0);
    }

    void startButtonKeepsTheFocusWhileItIsDisabled() {
        TestSkinWindow skin;
        QVERIFY(ShowActive(skin));
        CountingDialog* dialog = skin.Dialog();
        CHotButton* start = dialog->StartButton();
        start->setFocus(Qt::TabFocusReason);
        dialog->SetStartButtonEnabled(false);
        QVERIFY(!start->hasFocus());
        dialog->SetStartButtonEnabled(true);
        QVERIFY(start->hasFocus());
        // Enabling does not take the focus from wherever the user put it.
        dialog->FolderEdit()->setFocus(Qt::TabFocusReason);
        dialog->SetStartButtonEnabled(false);
        dialog->SetStartButtonEnabled(true);
        QCOMPARE(FocusedControl(dialog), dialog->FolderEdit());
    }

    void minimiseButtonMinimisesTheWindow() {
        TestSkinWindow skin;
        skin.Create();
        QVERIFY(QTest::qWaitForWindowExposed(&skin));
        auto* minimise = skin.Dialog()->findChild<QWidget*>(QStringLiteral("ctl1031"));
        QVERIFY(minimise != nullptr);
        QTest::mouseClick(minimise, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_VERIFY(skin.windowState() & Qt::WindowMinimized);
        QCOMPARE(skin.Dialog()->closes, 0);
    }

    void settingsMenuOpensTheFolderAndOffersTheSettings() {
        auto system = std::make_shared<RecordingSystem>();
        Program program(false, system);
        REVAravaDez dialog(nullptr, program.Controller());
        dialog.Controller().OnFolderEditChanged("/srv/games/morvel_2024_3_9_14_5");
        auto* menu = dialog.findChild<QMenu*>();
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->actions().size(), 3);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("打开目录"));
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("下载设置"));
        QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("打开日志目录"));
        menu->actions().at(0)->trigger();
        QCOMPARE(system->opened, std::vector<std::string>{"/srv/games/morvel_2024_3_9_14_5"});
    }

    void settingsMenuOpensTheLogFolder_data() {
        QTest::addColumn<bool>("ownLog");
        QTest::newRow("the program's log") << true;
        QTest::newRow("no log handed in: the default one") << false;
    }
    void settingsMenuOpensTheLogFolder() {
        QFETCH(bool, ownLog);
        QTemporaryDir state;
        QVERIFY(state.isValid());
        const std::string folder =
            ownLog ? state.filePath(QStringLiteral("deep/morvel")).toStdString() : DiagnosticLog::DefaultFolder();
        QVERIFY(QString::fromStdString(folder).startsWith(ownLog ? state.path() : home_.path()));
        QDir(QString::fromStdString(folder)).removeRecursively();
        auto system = std::make_shared<RecordingSystem>();
        Program program(false, system, ownLog ? std::make_shared<DiagnosticLog>(folder) : nullptr);
        REVAravaDez dialog(nullptr, program.Controller());
        auto* menu = dialog.findChild<QMenu*>();
        QVERIFY(menu != nullptr);
        menu->actions().at(2)->trigger();
        QCOMPARE(system->opened, std::vector<std::string>{folder});
        // Made before it is shown, even though nothing was logged yet, and private.
        const QFileInfo shown(QString::fromStdString(folder));
        QVERIFY(shown.isDir());
        QCOMPARE(shown.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void messageBoxesShowTheRequestAndReportTheAnswer_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("press"); // a key, or 0 to click the Yes button
        QTest::addColumn<int>("answer");
        QTest::newRow("ok, enter") << int(MessageButtons::Ok) << int(MessageIcon::Error) << int(Qt::Key_Return)
                                   << int(MessageAnswer::Ok);
        QTest::newRow("ok, escape") << int(MessageButtons::Ok) << int(MessageIcon::None) << int(Qt::Key_Escape)
                                    << int(MessageAnswer::Ok);
        QTest::newRow("yes") << int(MessageButtons::YesNo) << int(MessageIcon::None) << 0 << int(MessageAnswer::Yes);
        QTest::newRow("escape is no") << int(MessageButtons::YesNo) << int(MessageIcon::Warning) << int(Qt::Key_Escape)
                                      << int(MessageAnswer::No);
    }
    void messageBoxesShowTheRequestAndReportTheAnswer() {
        QFETCH(int, buttons);
        QFETCH(int, icon);
        QFETCH(int, press);
        QFETCH(int, answer);
        Program program(false);
        REVAravaDez dialog(nullptr, program.Controller());
        MessageBoxRequest request;
        request.title = "取消确认";
        request.text = "    关闭后如果需要继续下载，\n下载会自动续传。\n";
        request.icon = static_cast<MessageIcon>(icon);
        request.buttons = static_cast<MessageButtons>(buttons);
        QString title;
        QString text;
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons shownButtons;
        WhenModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box == nullptr) {
                return;
            }
            title = box->windowTitle();
            text = box->text();
            shownIcon = box->icon();
            shownButtons = box->standardButtons();
            if (press == 0) {
                box->button(QMessageBox::Yes)->click();
            } else {
                QTest::keyClick(box, static_cast<Qt::Key>(press));
            }
        });
        QCOMPARE(static_cast<int>(dialog.ShowMessageBox(request)), answer);
        QCOMPARE(title, QStringLiteral("取消确认"));
        QCOMPARE(text, QString::fromStdString(request.text));
        const QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Critical, QMessageBox::Warning,
                                           QMessageBox::Information};
        QCOMPARE(shownIcon, icons[icon]);
        QCOMPARE(shownButtons, request.buttons == MessageButtons::YesNo
                                   ? QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No)
                                   : QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void folderPickerIsTitledAndCancelMeansNoChoice() {
        Program program(false);
        REVAravaDez dialog(nullptr, program.Controller());
        QString title;
        WhenModal([&](QWidget* modal) {
            title = modal->windowTitle();
            if (auto* picker = qobject_cast<QDialog*>(modal)) {
                picker->reject();
            }
        });
        QCOMPARE(dialog.ChooseFolder("请选择Morvel下载目录"), std::nullopt);
        QCOMPARE(title, QStringLiteral("请选择Morvel下载目录"));
    }

    void windowCloseReachesTheDialogOnce() {
        TestSkinWindow skin;
        skin.Create();
        QVERIFY(QTest::qWaitForWindowExposed(&skin));
        // As the window manager's close (Alt+F4, taskbar) arrives: through the platform window.
        QVERIFY(!skin.windowHandle()->close());
        QCOMPARE(skin.Dialog()->closes, 1);
        QVERIFY(skin.isVisible());
        // The close button asks the same handler, once per click, from the event loop.
        QWidget* closeButton = skin.Dialog()->findChild<QWidget*>(QStringLiteral("ctl1030"));
        QVERIFY(closeButton != nullptr);
        QTest::mouseClick(closeButton, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_COMPARE(skin.Dialog()->closes, 2);
        QTest::qWait(50);
        QCOMPARE(skin.Dialog()->closes, 2);
    }

private:
    QTemporaryDir home_;
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
