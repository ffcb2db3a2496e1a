// The built program as a screen reader sees it: its accessibility tree read from outside through the real AT-SPI
// registry (the test command starts a private session bus, from which the bus launcher and the registry are
// started on demand, and an X display of its own), against the local mirror. Every operable control of the main window,
// the completion box and the network settings dialog has a Chinese name and its role; the start button is pressed
// through its accessible action and its name follows the mode; during the download the bar's value (0..100)
// grows and the bar and the status line send their change events. The tree is written to
// artifacts/accessibility_tree.txt and drawn beside the window in artifacts/accessibility_tree.png.
//
// Needs DISPLAY and a session bus (the test command runs it under xvfb-run and dbus-run-session); skips
// otherwise.
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <atspi/atspi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/string_table.h"
#include "support/mirror_process.h"
#include "ui/qt/window/display_world.h"

namespace {

constexpr int kWindowTimeoutMs = 90000;
constexpr int kDownloadTimeoutMs = 240000;
constexpr int kStepTimeoutMs = 30000;

const QString kMainTitle = QStringLiteral("Morvel下载器");

// --- the AT-SPI side --------------------------------------------------------------------------------------------

struct GObjectUnref {
    void operator()(void* object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
using Accessible = std::unique_ptr<AtspiAccessible, GObjectUnref>;

QString TakeString(gchar* text) {
    QString result = QString::fromUtf8(text != nullptr ? text : "");
    g_free(text);
    return result;
}

// One node of the tree as read at one moment.
struct Node {
    Accessible object;
    int depth = 0;
    QString role;
    QString name;
    QString description;
    bool showing = false;
    bool editable = false;
    bool enabled = false;
    std::optional<double> value; // the value interface's current value
    double minimum = 0;
    double maximum = 0;
    QStringList actions;
};

Node Read(AtspiAccessible* object, int depth) {
    Node node;
    node.object.reset(static_cast<AtspiAccessible*>(g_object_ref(object)));
    node.depth = depth;
    node.role = TakeString(atspi_accessible_get_role_name(object, nullptr));
    node.name = TakeString(atspi_accessible_get_name(object, nullptr));
    node.description = TakeString(atspi_accessible_get_description(object, nullptr));
    if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
        node.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        node.editable = atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
        node.enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
        g_object_unref(states);
    }
    if (AtspiValue* value = atspi_accessible_get_value_iface(object)) {
        node.value = atspi_value_get_current_value(value, nullptr);
        node.minimum = atspi_value_get_minimum_value(value, nullptr);
        node.maximum = atspi_value_get_maximum_value(value, nullptr);
        g_object_unref(value);
    }
    if (AtspiAction* action = atspi_accessible_get_action_iface(object)) {
        const int count = atspi_action_get_n_actions(action, nullptr);
        for (int i = 0; i < count; ++i) {
            node.actions.append(TakeString(atspi_action_get_action_name(action, i, nullptr)));
        }
        g_object_unref(action);
    }
    return node;
}

// The tree under `root` in document order. The page's web content is the page's own (and large): its document
// is listed, not walked.
std::vector<Node> Walk(AtspiAccessible* root, int depth = 0) {
    std::vector<Node> nodes;
    nodes.push_back(Read(root, depth));
    if (nodes.back().role == QStringLiteral("document web") || depth > 20) {
        return nodes;
    }
    const int count = atspi_accessible_get_child_count(root, nullptr);
    for (int i = 0; i < count; ++i) {
        Accessible child(atspi_accessible_get_child_at_index(root, i, nullptr));
        if (child) {
            std::vector<Node> below = Walk(child.get(), depth + 1);
            std::move(below.begin(), below.end(), std::back_inserter(nodes));
        }
    }
    return nodes;
}

// The application object of process `pid` on the registry's desktop, read without libatspi's cache so every
// read asks the program.
Accessible ApplicationOf(qint64 pid) {
    Accessible desktop(atspi_get_desktop(0));
    const int count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < count; ++i) {
        Accessible app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (app && atspi_accessible_get_process_id(app.get(), nullptr) == static_cast<guint>(pid)) {
            atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
            return app;
        }
    }
    return {};
}

// A top-level window of the application by its title (frame or dialog) while it shows; a closed dialog the
// program keeps for next time stays a child of the application, hidden.
Accessible WindowOf(AtspiAccessible* app, const QString& title) {
    const int count = atspi_accessible_get_child_count(app, nullptr);
    for (int i = 0; i < count; ++i) {
        Accessible window(atspi_accessible_get_child_at_index(app, i, nullptr));
        if (window && TakeString(atspi_accessible_get_name(window.get(), nullptr)) == title &&
            Read(window.get(), 0).showing) {
            return window;
        }
    }
    return {};
}

const Node* Find(const std::vector<Node>& nodes, const std::function<bool(const Node&)>& match) {
    const auto found = std::find_if(nodes.begin(), nodes.end(), match);
    return found == nodes.end() ? nullptr : &*found;
}

const Node* Named(const std::vector<Node>& nodes, const QString& role, const QString& name) {
    return Find(nodes, [&](const Node& node) { return node.role == role && node.name == name; });
}

bool HasHan(const QString& text) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return han.match(text).hasMatch();
}

// What a user operates or reads as a value: these must have a Chinese name wherever they show.
bool Operable(const Node& node) {
    static const QStringList roles{
        QStringLiteral("push button"),  QStringLiteral("toggle button"), QStringLiteral("check box"),
        QStringLiteral("radio button"), QStringLiteral("text"),          QStringLiteral("entry"),
        QStringLiteral("spin button"),  QStringLiteral("progress bar"),  QStringLiteral("menu item"),
        QStringLiteral("link"),         QStringLiteral("combo box"),     QStringLiteral("slider")};
    return node.showing && roles.contains(node.role);
}

QStringList UnnamedControls(const std::vector<Node>& nodes) {
    QStringList unnamed;
    for (const Node& node : nodes) {
        if (Operable(node) && !HasHan(node.name)) {
            unnamed.append(node.role + QStringLiteral(" \"") + node.name + QLatin1Char('"'));
        }
    }
    return unnamed;
}

bool DoAction(const Node& node) {
    AtspiAction* action = atspi_accessible_get_action_iface(node.object.get());
    if (action == nullptr) {
        return false;
    }
    GError* error = nullptr;
    const bool done = atspi_action_do_action(action, 0, &error);
    if (error != nullptr) {
        qWarning("action on %s failed: %s", qPrintable(node.name), error->message);
        g_error_free(error);
    }
    g_object_unref(action);
    return done;
}

QString Dump(const std::vector<Node>& nodes) {
    QString text;
    for (const Node& node : nodes) {
        QString line = QString(node.depth * 2, QLatin1Char(' ')) + node.role;
        if (!node.name.isEmpty()) {
            line += QStringLiteral(" \u300c") + node.name + QStringLiteral("\u300d");
        }
        if (node.value) {
            line += QStringLiteral("  value %1 (%2..%3)").arg(*node.value).arg(node.minimum).arg(node.maximum);
        }
        if (!node.description.isEmpty() && node.description != node.name) {
            line += QStringLiteral("  description \u300c") + node.description + QStringLiteral("\u300d");
        }
        if (!node.showing) {
            line += QStringLiteral("  (hidden)");
        }
        text += line + QLatin1Char('\n');
    }
    return text;
}

// Counts the events of the given types per sending object's name and role, from the moment it is made.
class EventCounter {
public:
    explicit EventCounter(const QStringList& types) {
        listener_ = atspi_event_listener_new(&EventCounter::OnEvent, this, nullptr);
        for (const QString& type : types) {
            atspi_event_listener_register(listener_, type.toUtf8().constData(), nullptr);
            types_.append(type);
        }
    }
    ~EventCounter() {
        for (const QString& type : types_) {
            atspi_event_listener_deregister(listener_, type.toUtf8().constData(), nullptr);
        }
        g_object_unref(listener_);
    }
    EventCounter(const EventCounter&) = delete;
    EventCounter& operator=(const EventCounter&) = delete;

    int Count(const QString& type, const QString& role) const {
        const auto found = counts_.find(type + QLatin1Char('|') + role);
        return found == counts_.end() ? 0 : found->second;
    }

private:
    static void OnEvent(AtspiEvent* event, void* self) {
        auto* counter = static_cast<EventCounter*>(self);
        const QString role =
            event->source != nullptr ? TakeString(atspi_accessible_get_role_name(event->source, nullptr)) : QString();
        ++counter->counts_[QString::fromUtf8(event->type) + QLatin1Char('|') + role];
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    AtspiEventListener* listener_ = nullptr;
    QStringList types_;
    std::map<QString, int> counts_;
};

// The objects the focus moved onto, as "role 「name」", from the moment it is made.
class FocusRecorder {
public:
    FocusRecorder() {
        listener_ = atspi_event_listener_new(&FocusRecorder::OnEvent, this, nullptr);
        atspi_event_listener_register(listener_, kType, nullptr);
    }
    ~FocusRecorder() {
        atspi_event_listener_deregister(listener_, kType, nullptr);
        g_object_unref(listener_);
    }
    FocusRecorder(const FocusRecorder&) = delete;
    FocusRecorder& operator=(const FocusRecorder&) = delete;

    bool Saw(const QString& entry) const { return seen_.contains(entry); }
    const QStringList& Seen() const { return seen_; }
    // The object of the last focus event seen as `entry`, or null.
    AtspiAccessible* Source(const QString& entry) const {
        const auto found = sources_.find(entry);
        return found == sources_.end() ? nullptr : found->second.get();
    }

private:
    static constexpr const char* kType = "object:state-changed:focused";

    static void OnEvent(AtspiEvent* event, void* self) {
        if (event->detail1 == 1 && event->source != nullptr) {
            auto* recorder = static_cast<FocusRecorder*>(self);
            const QString entry =
                TakeString(atspi_accessible_get_role_name(event->source, nullptr)) + QStringLiteral(" \u300c") +
                TakeString(atspi_accessible_get_name(event->source, nullptr)) + QStringLiteral("\u300d");
            recorder->seen_.append(entry);
            recorder->sources_[entry].reset(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    AtspiEventListener* listener_ = nullptr;
    QStringList seen_;
    std::map<QString, Accessible> sources_;
};

using morvel::test::ArtifactDir;

// With accessibility on, as a screen reader's session has it.
struct World : morvel::test::World {
    World() {
        // Qt's bridge registers with the accessibility bus even though no screen reader has said it is running.
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    }
};

// --- the program --------------------------------------------------------------------------------------------

void SaveDump(const QString& name, const QString& dump) {
    QFile file(ArtifactDir() + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(dump.toUtf8());
        qInfo("tree: %s", qPrintable(file.fileName()));
    }
}

// The window (screen rectangle `window`) beside the dump, as one picture for the documentation.
void SaveTreePicture(const QRect& window, const QString& dump) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen != nullptr);
    const QImage shot = screen->grabWindow(0, window.x(), window.y(), window.width(), window.height()).toImage();
    QFont font(QStringLiteral("Noto Sans Mono CJK SC"));
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    const QStringList lines = dump.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int textWidth = 0;
    for (const QString& line : lines) {
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    }
    constexpr int kMargin = 16;
    const int height = std::max(shot.height(), static_cast<int>(lines.size()) * metrics.lineSpacing()) + 2 * kMargin;
    QImage picture(shot.width() + textWidth + 3 * kMargin, height, QImage::Format_RGB32);
    picture.fill(QColor(0x1d, 0x24, 0x34));
    QPainter painter(&picture);
    painter.drawImage(kMargin, kMargin, shot);
    painter.setFont(font);
    painter.setPen(QColor(0xec, 0xe4, 0xd0));
    int y = kMargin + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(shot.width() + 2 * kMargin, y, line);
        y += metrics.lineSpacing();
    }
    painter.end();
    const QString file = ArtifactDir() + QStringLiteral("/accessibility_tree.png");
    QVERIFY2(picture.save(file), qPrintable(file));
    qInfo("screenshot: %s", qPrintable(file));
}

QRect ExtentsOf(const Node& node) {
    QRect rect;
    if (AtspiComponent* component = atspi_accessible_get_component_iface(node.object.get())) {
        if (AtspiRect* extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
            rect = QRect(extents->x, extents->y, extents->width, extents->height);
            g_free(extents);
        }
        g_object_unref(component);
    }
    return rect;
}

// The program as a child process, with what it printed kept for a failure's message.
class Program {
public:
    explicit Program(const QProcessEnvironment& env) {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { output_ += process_.readAllStandardOutput(); });
        process_.start(QStringLiteral(MORVEL_PROGRAM), {});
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
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    QProcess& process() { return process_; }
    QString output() const { return QString::fromUtf8(output_.right(6000)); }

private:
    QProcess process_;
    QByteArray output_;
};

// The program's window `title` as the registry has it, once it is there and holds a node matching `ready`.
struct Window {
    Accessible app;
    Accessible window;
    std::vector<Node> nodes;
};

std::optional<Window> WaitForWindow(const Program& program, const QString& title,
                                    const std::function<bool(const std::vector<Node>&)>& ready, int timeoutMs) {
    Window found;
    const bool there = QTest::qWaitFor(
        [&] {
            if (!program.running()) {
                return true;
            }
            if (!found.app) {
                found.app = ApplicationOf(program.pid());
            }
            if (found.app) {
                found.window = WindowOf(found.app.get(), title);
            }
            if (!found.window) {
                return false;
            }
            found.nodes = Walk(found.window.get());
            return ready(found.nodes);
        },
        timeoutMs);
    if (!there || !program.running()) {
        return std::nullopt;
    }
    return found;
}

std::vector<Node> Rewalk(const Window& window) {
    return Walk(window.window.get());
}

} // namespace

class WindowAccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            QSKIP("needs an X display (run under xvfb-run)");
        }
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            QSKIP("needs a session bus (run under dbus-run-session)");
        }
        QVERIFY2(atspi_init() >= 0, "libatspi did not start");
    }

    void cleanupTestCase() { atspi_exit(); }

    // The main window idle, downloading, paused and complete, read and operated through the registry alone.
    void mainWindowReadsAndWorksThroughTheRegistry() {
        World world;
        QVERIFY(world.dir.isValid());
        const std::filesystem::path mirrorRoot = world.dir.path().toStdString() + "/mirror";
        std::string output;
        QVERIFY2(morvel::test::generatePackage(mirrorRoot, 32u << 20, 6, {}, &output), output.c_str());
        morvel::test::MirrorProcess mirror;
        // Slow enough to read the bar a few times on the way.
        QVERIFY2(mirror.start(mirrorRoot, {"--rate", "2M"}), mirror.output().c_str());
        world.PointAt(mirror);
        QVERIFY(world.StoreTargetDir());

        Program program(world.env);
        // Ready once all five buttons are there (by their role, so a missing name fails below with the tree).
        std::optional<Window> window = WaitForWindow(
            program, kMainTitle,
            [](const std::vector<Node>& nodes) {
                return std::count_if(nodes.begin(), nodes.end(),
                                     [](const Node& node) { return node.role == QStringLiteral("push button"); }) >= 5;
            },
            kWindowTimeoutMs);
        QVERIFY2(window.has_value(), qPrintable(QStringLiteral("no accessible main window\n") + program.output()));
        // The page's first load settles the tree.
        QTest::qWait(2000);
        std::vector<Node> nodes = Rewalk(*window);
        const QString idleDump = Dump(nodes);

        // Every control by its Chinese name and role (the folder box editable, the buttons pressable).
        struct Expected {
            const char* role;
            const char* name;
        };
        for (const Expected& expected :
             {Expected{"push button", "设置"}, Expected{"push button", "最小化"}, Expected{"push button", "关闭"},
              Expected{"push button", "浏览"}, Expected{"push button", "开始下载"}, Expected{"text", "下载目录"},
              Expected{"panel", "活动页面"}}) {
            const Node* node = Named(nodes, QString::fromUtf8(expected.role), QString::fromUtf8(expected.name));
            QVERIFY2(node != nullptr, qPrintable(QString::fromUtf8(expected.name) + QLatin1Char('\n') + idleDump));
            QVERIFY2(node->showing, expected.name);
            if (node->role == QStringLiteral("push button")) {
                QVERIFY2(!node->actions.isEmpty(), expected.name);
            } else if (node->role == QStringLiteral("text")) {
                QVERIFY2(node->editable, expected.name);
            }
        }
        QStringList unnamed = UnnamedControls(nodes);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n')) + QLatin1Char('\n') + idleDump));

        // Started by the start button's accessible action, as a screen reader's user does it.
        EventCounter events({QStringLiteral("object:property-change:accessible-value"),
                             QStringLiteral("object:property-change:accessible-name")});
        QVERIFY(DoAction(*Named(nodes, QStringLiteral("push button"), QStringLiteral("开始下载"))));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         nodes = Rewalk(*window);
                         return Named(nodes, QStringLiteral("push button"), QStringLiteral("暂停下载")) != nullptr;
                     },
                     kStepTimeoutMs),
                 qPrintable(Dump(nodes) + program.output()));

        // The bar's value, 0..100, read twice on the way: it grew. The status line's name is the speed line.
        const auto bar = [&]() -> std::optional<double> {
            nodes = Rewalk(*window);
            const Node* node = Named(nodes, QStringLiteral("progress bar"), QStringLiteral("下载进度"));
            return node != nullptr && node->showing ? node->value : std::nullopt;
        };
        std::optional<double> first;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         first = bar();
                         return first && *first > 0 && *first < 60;
                     },
                     kDownloadTimeoutMs),
                 qPrintable(Dump(nodes) + program.output()));
        const Node* barNode = Named(nodes, QStringLiteral("progress bar"), QStringLiteral("下载进度"));
        QCOMPARE(barNode->minimum, 0.0);
        QCOMPARE(barNode->maximum, 100.0);
        std::optional<double> second;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         second = bar();
                         return second && *second > *first;
                     },
                     kDownloadTimeoutMs),
                 qPrintable(QStringLiteral("the bar stayed at %1\n").arg(*first) + Dump(nodes)));
        static const QRegularExpression speedLine(QStringLiteral("[1-9][0-9]*MB/.*剩余时间"));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         nodes = Rewalk(*window);
                         return Find(nodes, [](const Node& node) {
                                    return node.role == QStringLiteral("label") &&
                                           speedLine.match(node.name).hasMatch();
                                }) != nullptr;
                     },
                     kStepTimeoutMs),
                 qPrintable(Dump(nodes)));
        QVERIFY2(
            events.Count(QStringLiteral("object:property-change:accessible-value"), QStringLiteral("progress bar")) > 0,
            "the bar sent no value change");
        QVERIFY2(events.Count(QStringLiteral("object:property-change:accessible-name"), QStringLiteral("label")) > 0,
                 "the status line sent no name change");
        QVERIFY2(events.Count(QStringLiteral("object:property-change:accessible-name"), QStringLiteral("push button")) >
                     0,
                 "the start button's new name was not announced");
        unnamed = UnnamedControls(nodes);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n')) + QLatin1Char('\n') + Dump(nodes)));

        // The documentation's picture: the window mid-download beside its tree.
        const QString dump = Dump(nodes);
        SaveDump(QStringLiteral("accessibility_tree.txt"), dump);
        SaveTreePicture(ExtentsOf(nodes.front()), dump);

        // Paused and resumed by the same button; its name says what it does next.
        for (const auto& [press, next] : {std::pair{"暂停下载", "继续下载"}, std::pair{"继续下载", "暂停下载"}}) {
            const Node* button = Named(nodes, QStringLiteral("push button"), QString::fromUtf8(press));
            QVERIFY2(button != nullptr, press);
            QVERIFY(DoAction(*button));
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             nodes = Rewalk(*window);
                             return Named(nodes, QStringLiteral("push button"), QString::fromUtf8(next)) != nullptr;
                         },
                         kStepTimeoutMs),
                     qPrintable(QString::fromUtf8(next) + QLatin1Char('\n') + Dump(nodes)));
        }

        // The completion box: its text and its button are read, and the button works through the registry.
        const std::optional<Window> box = WaitForWindow(
            program, QStringLiteral("提示"),
            [](const std::vector<Node>& boxNodes) {
                return Find(boxNodes, [](const Node& node) {
                           return node.name.contains(QStringLiteral("下载完成，请开始安装。"));
                       }) != nullptr;
            },
            kDownloadTimeoutMs);
        QVERIFY2(box.has_value(), qPrintable(QStringLiteral("no readable completion box\n") + program.output()));
        const QString boxDump = Dump(box->nodes);
        SaveDump(QStringLiteral("accessibility_completion_box.txt"), boxDump);
        unnamed = UnnamedControls(box->nodes);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n')) + QLatin1Char('\n') + boxDump));
        const Node* ok = Find(box->nodes, [](const Node& node) {
            return node.role == QStringLiteral("push button") && node.showing && HasHan(node.name);
        });
        QVERIFY2(ok != nullptr, qPrintable(boxDump));
        QVERIFY(DoAction(*ok));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         nodes = Rewalk(*window);
                         return Named(nodes, QStringLiteral("push button"), QStringLiteral("开始安装")) != nullptr;
                     },
                     kStepTimeoutMs),
                 qPrintable(Dump(nodes)));
        const std::optional<double> full = bar();
        QVERIFY2(full && *full == 100, qPrintable(Dump(nodes)));

        // Install, through the registry too: the installer is handed to the desktop and the program ends.
        QVERIFY(DoAction(*Named(nodes, QStringLiteral("push button"), QStringLiteral("开始安装"))));
        QVERIFY2(program.process().waitForFinished(kStepTimeoutMs), "the program did not end after install");
        QCOMPARE(program.process().exitCode(), 0);
        QFile opened(world.opened);
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(opened.readAll()).contains(QStringLiteral("morvel_setup.exe")));
    }

    // The settings menu and the network settings dialog it opens, read and operated through the registry.
    void networkSettingsReadThroughTheRegistry() {
        World world;
        QVERIFY(world.dir.isValid());
        Program program(world.env);
        std::optional<Window> window = WaitForWindow(
            program, kMainTitle,
            [](const std::vector<Node>& nodes) {
                return Named(nodes, QStringLiteral("push button"), QStringLiteral("设置")) != nullptr;
            },
            kWindowTimeoutMs);
        QVERIFY2(window.has_value(), qPrintable(program.output()));

        // Pressed by a screen reader, the menu opens as from the keyboard: its first command has the focus. A
        // popup is no child of the application; its items are found from the focused one.
        FocusRecorder focus;
        QVERIFY(DoAction(*Named(window->nodes, QStringLiteral("push button"), QStringLiteral("设置"))));
        const QString first = QStringLiteral("menu item \u300c打开目录\u300d");
        QVERIFY2(QTest::qWaitFor([&] { return focus.Saw(first); }, kStepTimeoutMs),
                 qPrintable(focus.Seen().join(QLatin1Char('\n'))));
        Accessible menuObject(atspi_accessible_get_parent(focus.Source(first), nullptr));
        QVERIFY(menuObject);
        const std::vector<Node> menu = Walk(menuObject.get());
        for (const char* item : {"打开目录", "下载设置", "打开日志目录"}) {
            QVERIFY2(Named(menu, QStringLiteral("menu item"), QString::fromUtf8(item)), qPrintable(Dump(menu)));
        }
        // A menu command runs at once, inside the call: the dialog's modal loop holds the reply back, so the call
        // times out while the dialog opens.
        (void)DoAction(*Named(menu, QStringLiteral("menu item"), QStringLiteral("下载设置")));

        const std::optional<Window> dialog = WaitForWindow(
            program, QStringLiteral("网络设置"),
            [](const std::vector<Node>& nodes) {
                return Named(nodes, QStringLiteral("push button"), QStringLiteral("确定")) != nullptr;
            },
            kStepTimeoutMs);
        QVERIFY2(dialog.has_value(), qPrintable(program.output()));
        const QString dump = Dump(dialog->nodes);
        struct Expected {
            const char* role;
            const char* name;
        };
        for (const Expected& expected :
             {Expected{"check box", "上传速度"}, Expected{"check box", "下载速度"},
              Expected{"check box", "开机自动运行"}, Expected{"text", "上传速度限制（KB/S）"},
              Expected{"text", "下载速度限制（KB/S）"}, Expected{"push button", "增加上传速度"},
              Expected{"push button", "减少上传速度"}, Expected{"push button", "增加下载速度"},
              Expected{"push button", "减少下载速度"}, Expected{"push button", "确定"},
              Expected{"push button", "取消"}}) {
            QVERIFY2(Named(dialog->nodes, QString::fromUtf8(expected.role), QString::fromUtf8(expected.name)),
                     qPrintable(QString::fromUtf8(expected.name) + QLatin1Char('\n') + dump));
        }
        const QStringList unnamed = UnnamedControls(dialog->nodes);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n')) + QLatin1Char('\n') + dump));
        SaveDump(QStringLiteral("accessibility_network_settings.txt"), dump);

        QVERIFY(DoAction(*Named(dialog->nodes, QStringLiteral("push button"), QStringLiteral("取消"))));
        QVERIFY2(
            QTest::qWaitFor([&] { return !WindowOf(dialog->app.get(), QStringLiteral("网络设置")); }, kStepTimeoutMs),
            "the dialog stayed open");
    }
};

QTEST_MAIN(WindowAccessibilityTest)
#include "window_accessibility_test.moc"
