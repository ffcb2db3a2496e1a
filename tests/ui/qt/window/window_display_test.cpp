// The built program on a real (virtual) X display, driven like a user with xdotool against the local mirror:
// start, download to the end, answer the completion box, press install, see the installer handed to the
// desktop opener and the program end; the single-instance rule between interactive and autorun copies; a download
// started, paused and resumed with the keyboard alone; the local page when the gift server refuses; and, under a
// real window manager (openbox), minimise and restore. Screenshots of the screen are saved under the build tree
// (artifacts/) at start, mid-download and completion, and crops of the focused controls, the local page and the
// restored window.
//
// Needs DISPLAY (the test command runs ctest under xvfb-run) and xdotool; skips with the reason otherwise (the
// window-manager case also needs openbox).
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/string_table.h"
#include "support/mirror_process.h"
#include "ui/qt/window/display_world.h"

namespace {

using morvel::test::ArtifactDir;
using morvel::test::World;

constexpr int kWindowTimeoutMs = 90000;
constexpr int kDownloadTimeoutMs = 240000;
constexpr int kStepTimeoutMs = 30000;

const QString kMainTitle = QStringLiteral("Morvel下载器");

// One xdotool call; its standard output, trimmed.
QString Xdotool(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    if (!process.waitForFinished(kStepTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

struct Window {
    QString id;
    QRect geometry;
    QString name;
};

// Where window `id` is on the screen.
QRect GeometryOf(const QString& id) {
    int x = 0, y = 0, width = 0, height = 0;
    const QString shell = Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    for (const QString& line : shell.split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (key == QStringLiteral("X")) {
            x = value;
        } else if (key == QStringLiteral("Y")) {
            y = value;
        } else if (key == QStringLiteral("WIDTH")) {
            width = value;
        } else if (key == QStringLiteral("HEIGHT")) {
            height = value;
        }
    }
    return {x, y, width, height};
}

// The visible top-level windows of process `pid`.
QList<Window> WindowsOf(qint64 pid) {
    QList<Window> windows;
    const QString ids =
        Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), QStringLiteral(".*")});
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        Window window{id, GeometryOf(id), {}};
        const int width = window.geometry.width();
        const int height = window.geometry.height();
        window.name = Xdotool({QStringLiteral("getwindowname"), id});
        if (width > 1 && height > 1) {
            windows.append(window);
        }
    }
    return windows;
}

std::optional<Window> WindowNamed(qint64 pid, const QString& name) {
    for (const Window& window : WindowsOf(pid)) {
        if (window.name == name) {
            return window;
        }
    }
    return std::nullopt;
}

void Click(QPoint point) {
    // A synchronous move to where the pointer already is waits for a motion that never comes: start elsewhere.
    const QPoint away = point.x() > 1 ? QPoint(1, 1) : QPoint(2, 2);
    Xdotool(
        {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(away.x()), QString::number(away.y())});
    Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
             QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void PressKey(const Window& window, const QString& key) {
    Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window.id});
    Xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
}

void Screenshot(const QString& name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen != nullptr);
    const QString file = ArtifactDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    QVERIFY2(screen->grabWindow(0).save(file), qPrintable(file));
    qInfo("screenshot: %s", qPrintable(file));
}

// A part of the screen: `rect` in screen coordinates, saved as artifacts/<name>.png.
QImage ScreenshotOf(const QString& name, const QRect& rect) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {};
    }
    const QImage image = screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
    const QString file = ArtifactDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    if (image.save(file)) {
        qInfo("screenshot: %s", qPrintable(file));
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

// Share of the pixels of `rect` in `a` and `b` that differ by more than a little in any channel.
double DifferingShare(const QImage& a, const QImage& b, const QRect& rect) {
    int differing = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 ||
                std::abs(qBlue(p) - qBlue(q)) > 8) {
                ++differing;
            }
        }
    }
    return static_cast<double>(differing) / (rect.width() * rect.height());
}

// A free local port that nothing listens on.
quint16 RefusingPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost)) {
        return 0;
    }
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The program as a child process with its traced lines ("status: ...", "box: ...", "mode: ...", "end: ...").
class Program {
public:
    Program(const QProcessEnvironment& env, const QStringList& args) {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            buffer_ += process_.readAllStandardOutput();
            qsizetype end = 0;
            while ((end = buffer_.indexOf('\n')) >= 0) {
                lines_.append(QString::fromUtf8(buffer_.left(end)));
                buffer_.remove(0, end + 1);
            }
        });
        process_.start(QStringLiteral(MORVEL_PROGRAM), args);
    }
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished();
            }
        }
    }
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    QProcess& process() { return process_; }
    const QStringList& lines() const { return lines_; }
    bool saw(const QString& line) const { return lines_.contains(line); }
    bool waitForLine(const QString& line, int timeoutMs) {
        return QTest::qWaitFor([&] { return saw(line) || !running(); }, timeoutMs) && saw(line);
    }
    std::optional<Window> waitForWindow(const QString& name, int timeoutMs) {
        std::optional<Window> found;
        (void)QTest::qWaitFor(
            [&] {
                found = WindowNamed(pid(), name);
                return found.has_value() || !running();
            },
            timeoutMs);
        return found;
    }

private:
    QProcess process_;
    QByteArray buffer_;
    QStringList lines_;
};

// openbox for the cases that need a window manager (minimise and restore, activation); stops with the object.
class WindowManager {
public:
    WindowManager() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    }
    ~WindowManager() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // Running once it has announced itself on the root window.
    bool waitUntilRunning() {
        if (!process_.waitForStarted()) {
            return false;
        }
        QProcess probe;
        return QTest::qWaitFor(
            [&] {
                probe.start(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                probe.waitForFinished(5000);
                return probe.readAllStandardOutput().contains("window id");
            },
            kStepTimeoutMs);
    }

private:
    QProcess process_;
};

// A real notification service on the display (dunst, on the test's private session bus): notifications stay
// until clicked, and a click invokes their default action.
class NotificationDaemon {
public:
    bool start(const QString& folder) {
        const QString config = folder + QStringLiteral("/dunstrc");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write("[global]\n    mouse_left_click = do_action, close_current\n    font = Noto Sans CJK SC 11\n"
                   "    origin = top-right\n    offset = 20x20\n    width = 360\n"
                   "[urgency_low]\n    timeout = 0\n[urgency_normal]\n    timeout = 0\n"
                   "[urgency_critical]\n    timeout = 0\n");
        file.close();
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("dunst"), {QStringLiteral("-config"), config});
        return process_.waitForStarted() &&
               QTest::qWaitFor(
                   [] {
                       return !Dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).isEmpty();
                   },
                   kStepTimeoutMs);
    }
    ~NotificationDaemon() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(5000);
        }
    }
    bool running() const { return process_.state() == QProcess::Running; }
    static int displayed() { return Dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).toInt(); }
    static int history() { return Dunstctl({QStringLiteral("count"), QStringLiteral("history")}).toInt(); }
    static QString historyText() { return Dunstctl({QStringLiteral("history")}); }
    static void clear() {
        Dunstctl({QStringLiteral("close-all")});
        Dunstctl({QStringLiteral("history-clear")});
    }

private:
    static QString Dunstctl(const QStringList& args) {
        QProcess process;
        process.start(QStringLiteral("dunstctl"), args);
        process.waitForFinished(kStepTimeoutMs);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QProcess process_;
};

// Every launcher-entry update on the session bus, whoever sends it.
class LauncherWatch : public QObject {
    Q_OBJECT

public:
    struct Update {
        QString appUri;
        QVariantMap properties;
    };

    bool start() {
        return QDBusConnection::sessionBus().connect({}, {}, QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"), this,
                                                     SLOT(onUpdate(QString, QVariantMap)));
    }
    const QList<Update>& updates() const { return updates_; }
    double highestProgress() const {
        double highest = -1;
        for (const Update& update : updates_) {
            if (update.properties.value(QStringLiteral("progress-visible")).toBool()) {
                highest = std::max(highest, update.properties.value(QStringLiteral("progress")).toDouble());
            }
        }
        return highest;
    }

private slots:
    void onUpdate(const QString& appUri, const QVariantMap& properties) { updates_.append({appUri, properties}); }

private:
    QList<Update> updates_;
};
} // namespace

class WindowDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QSKIP("needs an X display (run under xvfb-run)");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            QSKIP("needs xdotool");
        }
        // The test command runs this test on a private session bus; a notification service runs there for it.
        if (QDBusConnection::sessionBus().isConnected() &&
            !QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty() && daemonFolder_.isValid()) {
            QVERIFY(notifications_.start(daemonFolder_.path()));
        }
    }

    void downloadsToTheEndAndStartsTheInstaller() {
        NotificationDaemon::clear();
        World world;
        QVERIFY(world.dir.isValid());
        const std::filesystem::path mirrorRoot = world.dir.path().toStdString() + "/mirror";
        std::string output;
        QVERIFY2(morvel::test::generatePackage(mirrorRoot, 24u << 20, 6, {}, &output), output.c_str());
        morvel::test::MirrorProcess mirror;
        // Slow enough that the download is seen running, fast enough for a short test.
        QVERIFY2(mirror.start(mirrorRoot, {"--rate", "4M"}), mirror.output().c_str());
        world.PointAt(mirror);
        QVERIFY(world.StoreTargetDir());

        Program program(world.env, {});
        const std::optional<Window> window = program.waitForWindow(kMainTitle, kWindowTimeoutMs);
        QVERIFY2(window.has_value(), "the main window did not appear");
        QCOMPARE(window->geometry.size(), QSize(860, 494));
        // The gift page is asked for during initialisation; give it a moment to draw before the first picture.
        (void)QTest::qWaitFor(
            [&] {
                for (const std::string& line : mirror.logLines()) {
                    if (line.find("/download/gift/?uuId=") != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            kStepTimeoutMs);
        QTest::qWait(2000);
        Screenshot(QStringLiteral("start"));

        const QPoint startButton = window->geometry.topLeft() + QPoint(717 + 57, 406 + 20);
        Click(startButton);
        QVERIFY2(program.waitForLine(QStringLiteral("mode: 1"), kStepTimeoutMs), "start did not start");

        // Mid-download: the speed line has replaced the stage texts and some megabytes have arrived.
        const QRegularExpression speedLine(QStringLiteral("^status: .* [1-9][0-9]*MB/.*剩余时间"));
        const bool downloading = QTest::qWaitFor(
            [&] {
                for (const QString& line : program.lines()) {
                    if (speedLine.match(line).hasMatch()) {
                        return true;
                    }
                }
                return !program.running() || program.saw(QStringLiteral("mode: 3"));
            },
            kDownloadTimeoutMs);
        QVERIFY2(downloading && program.running(), qPrintable(program.lines().join(QLatin1Char('\n'))));
        QTest::qWait(1500);
        Screenshot(QStringLiteral("mid_download"));

        QVERIFY2(program.waitForLine(QStringLiteral("box: 提示|下载完成，请开始安装。"), kDownloadTimeoutMs),
                 qPrintable(program.lines().join(QLatin1Char('\n'))));
        QVERIFY(program.saw(QStringLiteral("mode: 3")));
        const std::optional<Window> box = program.waitForWindow(QStringLiteral("提示"), kStepTimeoutMs);
        QVERIFY2(box.has_value(), "the completion box did not appear");
        Screenshot(QStringLiteral("completion_box"));
        PressKey(*box, QStringLiteral("Return"));
        QVERIFY(QTest::qWaitFor([&] { return !WindowNamed(program.pid(), QStringLiteral("提示")); }, kStepTimeoutMs));
        QTest::qWait(500);
        Screenshot(QStringLiteral("completion"));
        // The window was in front all along: the box said it, and nothing went out beside it.
        if (notifications_.running()) {
            QCOMPARE(NotificationDaemon::displayed() + NotificationDaemon::history(), 0);
        }

        // Every file arrived whole (the engine stores each under the last part of its address).
        for (const morvel::test::MirrorFile& file : mirror.files()) {
            const QString name = QFileInfo(QString::fromStdString(file.name)).fileName();
            const QFileInfo info(world.downloads + QLatin1Char('/') + name);
            QVERIFY2(info.exists(), qPrintable(info.filePath()));
            QCOMPARE(static_cast<std::uint64_t>(info.size()), file.size);
        }

        // The install button hands the installer to the desktop and the program ends.
        Click(startButton);
        QVERIFY2(program.process().waitForFinished(kStepTimeoutMs), "the program did not end after install");
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
        QVERIFY(program.saw(QStringLiteral("end: 0")));
        QFile opened(world.opened);
        QVERIFY(opened.open(QIODevice::ReadOnly));
        const QString openedText = QString::fromUtf8(opened.readAll());
        QVERIFY2(openedText.contains(world.downloads + QStringLiteral("/morvel_setup.exe")), qPrintable(openedText));
    }

    void secondInteractiveCopyGivesWayButAutorunStarts() {
        World world;
        QVERIFY(world.dir.isValid());
        Program first(world.env, {});
        QVERIFY2(first.waitForWindow(kMainTitle, kWindowTimeoutMs).has_value(), "the first copy has no window");
        // Settled: placed, painted, initialised.
        QTest::qWait(2000);
        const std::optional<Window> window = WindowNamed(first.pid(), kMainTitle);
        QVERIFY(window.has_value());

        // A press on bare skin (the night picture, no control there) drags the whole window.
        const QPoint grab = window->geometry.topLeft() + QPoint(100, 300);
        const auto text = [](int v) { return QString::number(v); };
        Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), text(grab.x()), text(grab.y()),
                 QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 5; ++step) {
            Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), text(grab.x() + 10 * step),
                     text(grab.y() + 6 * step)});
        }
        Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        std::optional<Window> moved;
        const bool dragged = QTest::qWaitFor(
            [&] {
                moved = WindowNamed(first.pid(), kMainTitle);
                return moved && moved->geometry.topLeft() == window->geometry.topLeft() + QPoint(50, 30);
            },
            kStepTimeoutMs);
        QVERIFY2(dragged, qPrintable(QStringLiteral("from %1,%2 to %3,%4")
                                         .arg(window->geometry.x())
                                         .arg(window->geometry.y())
                                         .arg(moved ? moved->geometry.x() : -1)
                                         .arg(moved ? moved->geometry.y() : -1)));

        Program second(world.env, {});
        QVERIFY2(second.waitForLine(QStringLiteral("box: 提示|Morvel下载器已经在运行了"), kWindowTimeoutMs),
                 qPrintable(second.lines().join(QLatin1Char('\n'))));
        const std::optional<Window> refusal = second.waitForWindow(QStringLiteral("提示"), kStepTimeoutMs);
        QVERIFY2(refusal.has_value(), "the refusal box did not appear");
        Screenshot(QStringLiteral("second_copy_refused"));
        QVERIFY(!WindowNamed(second.pid(), kMainTitle).has_value());
        PressKey(*refusal, QStringLiteral("Return"));
        QVERIFY(second.process().waitForFinished(kStepTimeoutMs));
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY(!second.saw(QStringLiteral("mode: 1")));

        // A copy started at logon neither asks nor gives way. With no download folder stored, its immediate
        // start stops at the folder check.
        Program autorun(world.env, {QStringLiteral("autorun")});
        QVERIFY2(autorun.waitForWindow(kMainTitle, kWindowTimeoutMs).has_value(), "the autorun copy has no window");
        QVERIFY(autorun.waitForLine(QStringLiteral("box: 提示|下载目录不存在，\\n请换一个下载目录！"), kStepTimeoutMs));
        QVERIFY(!autorun.saw(QStringLiteral("box: 提示|Morvel下载器已经在运行了")));

        // Once the first copy is gone, however it ended, the next interactive start runs (the autorun copy
        // still running holds nothing).
        first.process().kill();
        QVERIFY(first.process().waitForFinished(kStepTimeoutMs));
        Program next(world.env, {});
        QVERIFY2(next.waitForWindow(kMainTitle, kWindowTimeoutMs).has_value(), "the next copy has no window");
        QVERIFY(!next.saw(QStringLiteral("box: 提示|Morvel下载器已经在运行了")));
    }

    void keyboardAloneStartsPausesAndResumes() {
        World world;
        QVERIFY(world.dir.isValid());
        const std::filesystem::path mirrorRoot = world.dir.path().toStdString() + "/mirror";
        std::string output;
        QVERIFY2(morvel::test::generatePackage(mirrorRoot, 24u << 20, 4, {}, &output), output.c_str());
        morvel::test::MirrorProcess mirror;
        // Slow: the download must still run when it is paused and resumed.
        QVERIFY2(mirror.start(mirrorRoot, {"--rate", "1M"}), mirror.output().c_str());
        world.PointAt(mirror);
        QVERIFY(world.StoreTargetDir());

        Program program(world.env, {});
        const std::optional<Window> window = program.waitForWindow(kMainTitle, kWindowTimeoutMs);
        QVERIFY2(window.has_value(), "the main window did not appear");
        QTest::qWait(2000);
        const QPoint origin = window->geometry.topLeft();
        const QRect band(origin + QPoint(306, 392), QSize(544, 66));
        // Looked up for every key: the window system's window is made anew once the page is set up.
        const auto key = [&](const QString& name) {
            if (const std::optional<Window> current = WindowNamed(program.pid(), kMainTitle)) {
                PressKey(*current, name);
            }
        };
        const auto lines = [&] { return program.lines().join(QLatin1Char('\n')).toUtf8(); };

        // The folder box has the focus at the start. Alt alone moves nothing but shows where the focus is; it is
        // pressed until the window takes keys (a window that has only just appeared may not yet).
        bool ready = false;
        for (int attempt = 0; attempt < 15 && !ready; ++attempt) {
            key(QStringLiteral("alt"));
            ready = program.waitForLine(QStringLiteral("focus: ctl1003"), 2000);
        }
        QVERIFY2(ready, lines().constData());
        // Tab goes on to browse, then to start.
        key(QStringLiteral("Tab"));
        QVERIFY2(program.waitForLine(QStringLiteral("focus: ctl1008"), kStepTimeoutMs), lines().constData());
        QTest::qWait(300);
        ScreenshotOf(QStringLiteral("focus_browse"), band);
        key(QStringLiteral("Tab"));
        QVERIFY2(program.waitForLine(QStringLiteral("focus: ctl1037"), kStepTimeoutMs), lines().constData());
        QTest::qWait(300);
        ScreenshotOf(QStringLiteral("focus_start"), band);

        key(QStringLiteral("Return"));
        QVERIFY2(program.waitForLine(QStringLiteral("mode: 1"), kStepTimeoutMs), lines().constData());
        const QRegularExpression speedLine(QStringLiteral("^status: .*MB/.*剩余时间"));
        const auto downloading = [&] {
            return std::any_of(program.lines().begin(), program.lines().end(),
                               [&](const QString& line) { return speedLine.match(line).hasMatch(); });
        };
        QVERIFY2(QTest::qWaitFor(downloading, kDownloadTimeoutMs), lines().constData());
        QTest::qWait(1000);
        ScreenshotOf(QStringLiteral("focus_pause"), band);
        // Enter pauses, Space resumes: the focus stays on the button through both.
        key(QStringLiteral("Return"));
        QVERIFY2(program.waitForLine(QStringLiteral("mode: 2"), kStepTimeoutMs), lines().constData());
        key(QStringLiteral("space"));
        QVERIFY2(QTest::qWaitFor([&] { return program.lines().count(QStringLiteral("mode: 1")) == 2; }, kStepTimeoutMs),
                 lines().constData());
        QVERIFY(!program.saw(QStringLiteral("mode: 3")));

        // On past the small buttons to the page, and the ring shows where the focus is each time.
        key(QStringLiteral("Tab"));
        QVERIFY2(program.waitForLine(QStringLiteral("focus: ctl1032"), kStepTimeoutMs), lines().constData());
        QTest::qWait(300);
        ScreenshotOf(QStringLiteral("focus_settings"), QRect(origin + QPoint(730, 48), QSize(116, 44)));
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Tab"));
        QVERIFY2(program.waitForLine(QStringLiteral("focus: ctl1047"), kStepTimeoutMs), lines().constData());
        QTest::qWait(300);
        ScreenshotOf(QStringLiteral("focus_page"), QRect(origin + QPoint(310, 99), QSize(514, 307)));
        // Tab leaves the page again (it has nothing to focus inside): round to the start button, the first control
        // while the folder box and browse are hidden.
        key(QStringLiteral("Tab"));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QStringList& seen = program.lines();
                         const qsizetype page = seen.lastIndexOf(QStringLiteral("focus: ctl1047"));
                         return seen.indexOf(QStringLiteral("focus: ctl1037"), page) > page;
                     },
                     kStepTimeoutMs),
                 lines().constData());
        QVERIFY(program.running());
    }

    void refusingGiftServerShowsTheLocalPage() {
        World world;
        QVERIFY(world.dir.isValid());
        const quint16 port = RefusingPort();
        QVERIFY(port != 0);
        world.env.insert(QStringLiteral("MORVEL_GIFT_PAGE_BASE"), QStringLiteral("http://127.0.0.1:%1").arg(port));
        Program program(world.env, {});
        const std::optional<Window> window = program.waitForWindow(kMainTitle, kWindowTimeoutMs);
        QVERIFY2(window.has_value(), "the main window did not appear");
        QVERIFY2(program.waitForLine(QStringLiteral("page: fallback"), kWindowTimeoutMs),
                 qPrintable(program.lines().join(QLatin1Char('\n'))));
        QTest::qWait(1500);
        const QRect frame(window->geometry.topLeft() + QPoint(310, 99), QSize(514, 307));
        const QImage shot = ScreenshotOf(QStringLiteral("page_fallback"), frame);
        QVERIFY(!shot.isNull());

        // The page area is the local page, dark like the skin: not the engine's white error page with the address
        // and the id in it, not the empty white of a page that never came.
        const QRect page(10, 10, 494, 287);
        int light = 0;
        int dark = 0;
        for (int y = page.top(); y <= page.bottom(); ++y) {
            for (int x = page.left(); x <= page.right(); ++x) {
                const int grey = qGray(shot.pixel(x, y));
                light += grey > 200 ? 1 : 0;
                dark += grey < 60 ? 1 : 0;
            }
        }
        const int all = page.width() * page.height();
        QVERIFY2(dark > all * 9 / 10 && light < all / 100,
                 qPrintable(QStringLiteral("dark %1, light %2 of %3").arg(dark).arg(light).arg(all)));
    }

    void minimiseAndRestoreUnderAWindowManager() {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            QSKIP("needs openbox (scripts/install-deps.sh installs it)");
        }
        WindowManager manager;
        QVERIFY(manager.waitUntilRunning());

        World world;
        QVERIFY(world.dir.isValid());
        const std::filesystem::path mirrorRoot = world.dir.path().toStdString() + "/mirror";
        std::string output;
        QVERIFY2(morvel::test::generatePackage(mirrorRoot, 4u << 20, 2, {}, &output), output.c_str());
        morvel::test::MirrorProcess mirror;
        QVERIFY2(mirror.start(mirrorRoot, {}), mirror.output().c_str());
        world.PointAt(mirror);
        QVERIFY(world.StoreTargetDir());

        // The pointer stays off the window, so no hover picture differs between the two pictures.
        Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("1"), QStringLiteral("1")});
        Program program(world.env, {});
        std::optional<Window> window = program.waitForWindow(kMainTitle, kWindowTimeoutMs);
        QVERIFY2(window.has_value(), "the main window did not appear");
        QTest::qWait(3000);
        window = WindowNamed(program.pid(), kMainTitle);
        QVERIFY(window.has_value());
        const QRect area = window->geometry;
        QCOMPARE(area.size(), QSize(860, 494));
        const QImage before = ScreenshotOf(QStringLiteral("wm_before_minimise"), area);

        Click(area.topLeft() + QPoint(780 + 8, 61 + 8));
        QVERIFY2(QTest::qWaitFor([&] { return !WindowNamed(program.pid(), kMainTitle).has_value(); }, kStepTimeoutMs),
                 "the window did not go away when minimised");
        Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("1"), QStringLiteral("1")});
        QTest::qWait(1000);
        // Restored as from the taskbar: the window manager maps it again and activates it.
        Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window->id});
        std::optional<Window> restored;
        QVERIFY2(QTest::qWaitFor([&] { return (restored = WindowNamed(program.pid(), kMainTitle)).has_value(); },
                                 kStepTimeoutMs),
                 "the window did not come back");
        QCOMPARE(restored->geometry, area);
        QTest::qWait(2000);
        const QImage after = ScreenshotOf(QStringLiteral("wm_restored"), area);

        // The skin and the page look as before the minimise: nothing left white or black. (The folder box is left
        // out: its caret blinks.)
        const QRect page(320, 109, 494, 287);
        const QRect skinPanel(20, 110, 280, 360);
        const QRect smallButtons(740, 56, 100, 44);
        for (const QRect& part : {page, skinPanel, smallButtons}) {
            const double share = DifferingShare(before, after, part);
            QVERIFY2(share < 0.01, qPrintable(QStringLiteral("%1,%2 %3x%4: %5 of the pixels changed")
                                                  .arg(part.x())
                                                  .arg(part.y())
                                                  .arg(part.width())
                                                  .arg(part.height())
                                                  .arg(share)));
        }
        QVERIFY(program.running());
    }
    void completionWhileMinimisedIsNotifiedOnceAndItsClickRaisesTheWindow() {
        if (!notifications_.running()) {
            QSKIP("needs a session bus and dunst (the test command runs it under dbus-run-session)");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            QSKIP("needs openbox (scripts/install-deps.sh installs it)");
        }
        WindowManager manager;
        QVERIFY(manager.waitUntilRunning());
        NotificationDaemon::clear();
        LauncherWatch launcher;
        QVERIFY(launcher.start());

        World world;
        QVERIFY(world.dir.isValid());
        const std::filesystem::path mirrorRoot = world.dir.path().toStdString() + "/mirror";
        std::string output;
        QVERIFY2(morvel::test::generatePackage(mirrorRoot, 12u << 20, 4, {}, &output), output.c_str());
        morvel::test::MirrorProcess mirror;
        // Long enough to minimise the window while it runs.
        QVERIFY2(mirror.start(mirrorRoot, {"--rate", "2M"}), mirror.output().c_str());
        world.PointAt(mirror);
        QVERIFY(world.StoreTargetDir());

        Program program(world.env, {});
        std::optional<Window> window = program.waitForWindow(kMainTitle, kWindowTimeoutMs);
        QVERIFY2(window.has_value(), "the main window did not appear");
        QTest::qWait(2000);
        window = WindowNamed(program.pid(), kMainTitle);
        QVERIFY(window.has_value());
        const QRect area = window->geometry;
        Click(area.topLeft() + QPoint(717 + 57, 406 + 20));
        QVERIFY2(program.waitForLine(QStringLiteral("mode: 1"), kStepTimeoutMs), "start did not start");
        // Minimised with its own button while the download runs.
        Click(area.topLeft() + QPoint(780 + 8, 61 + 8));
        QVERIFY2(QTest::qWaitFor([&] { return !WindowNamed(program.pid(), kMainTitle).has_value(); }, kStepTimeoutMs),
                 "the window did not go away when minimised");
        Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("1"), QStringLiteral("1")});

        QVERIFY2(program.waitForLine(QStringLiteral("box: 提示|下载完成，请开始安装。"), kDownloadTimeoutMs),
                 qPrintable(program.lines().join(QLatin1Char('\n'))));
        QVERIFY2(QTest::qWaitFor([] { return NotificationDaemon::displayed() >= 1; }, kStepTimeoutMs),
                 "no notification reached the notification service");
        QTest::qWait(1000);
        QCOMPARE(NotificationDaemon::displayed(), 1);

        // The launcher entry of the desktop file followed the download up to the full bar, then cleared.
        QVERIFY(!launcher.updates().isEmpty());
        for (const LauncherWatch::Update& update : launcher.updates()) {
            QCOMPARE(update.appUri, QStringLiteral("application://morvel.desktop"));
        }
        QCOMPARE(launcher.highestProgress(), 1.0);
        QVERIFY(!launcher.updates().constLast().properties.value(QStringLiteral("progress-visible")).toBool());

        // The notification on the screen (dunst's own window, top right), then a click on it.
        const QString popup = Xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                       QStringLiteral("--class"), QStringLiteral("Dunst")})
                                  .section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(!popup.isEmpty(), "the notification shows no window");
        const QRect shown = GeometryOf(popup);
        QVERIFY(shown.width() > 1 && shown.height() > 1);
        ScreenshotOf(QStringLiteral("notification"), shown.adjusted(-20, -20, 20, 20));
        Screenshot(QStringLiteral("notification_screen"));
        Click(shown.center());
        QVERIFY2(QTest::qWaitFor([&] { return WindowNamed(program.pid(), kMainTitle).has_value(); }, kStepTimeoutMs),
                 "a click on the notification did not bring the window back");
        QTRY_COMPARE_WITH_TIMEOUT(NotificationDaemon::history(), 1, kStepTimeoutMs);
        const QString history = NotificationDaemon::historyText();
        QVERIFY2(history.contains(QStringLiteral("下载完成，请开始安装。")) &&
                     history.contains(QStringLiteral("Morvel下载器")),
                 qPrintable(history));
        QVERIFY(program.running());
    }

private:
    QTemporaryDir daemonFolder_;
    NotificationDaemon notifications_;
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    WindowDisplayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_display_test.moc"
