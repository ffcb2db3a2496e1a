#include "ui/qt/window/desktop_attention.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>
#include <QWidget>

namespace morvel::ui {

namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDefaultAction = QStringLiteral("default");

} // namespace

DesktopAttention::DesktopAttention(QWidget* window) : window_(window) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus_ = bus.isConnected();
    if (bus_) {
        bus.connect(kNotificationsService, kNotificationsPath, kNotificationsService, QStringLiteral("ActionInvoked"),
                    this, SLOT(OnActionInvoked(uint, QString)));
    }
}

bool DesktopAttention::IsWindowActive() const {
    const QWidget* top = window_->window();
    return top->isVisible() && !top->isMinimized() && top->isActiveWindow();
}

void DesktopAttention::ShowTaskbarProgress(const TaskbarProgress& progress) {
    if (!bus_) {
        return;
    }
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kLauncherObjectPath),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    const bool visible = progress.state != TaskbarState::None;
    properties.insert(QStringLiteral("progress-visible"), visible);
    properties.insert(QStringLiteral("progress"), visible ? progress.percent / 100.0 : 0.0);
    // A failed download asks for the user, as a notification would when the window is in front.
    properties.insert(QStringLiteral("urgent"), progress.state == TaskbarState::Error);
    signal << QString::fromLatin1(kLauncherAppUri) << properties;
    QDBusConnection::sessionBus().send(signal);
}

void DesktopAttention::ShowNotice(const Notice& notice) {
    if (!bus_) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsService,
                                                       QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("morvel"));
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(static_cast<uchar>(notice.kind == NoticeKind::Failed ? 2 : 1)));
    call << QStringLiteral("Morvel下载器") << noticeId_ << QStringLiteral("morvel")
         << QString::fromStdString(notice.title) << QString::fromStdString(notice.text)
         << QStringList{kDefaultAction, QStringLiteral("打开")} << hints << -1;
    // Asynchronous: a missing or slow notification service must not hold up the window (nor the box that follows).
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isValid()) {
            noticeId_ = reply.value();
        }
        finished->deleteLater();
    });
}

void DesktopAttention::OnActionInvoked(uint id, const QString& action) {
    if (noticeId_ == 0 || id != noticeId_ || action != kDefaultAction) {
        return;
    }
    Raise();
    emit noticeClicked();
}

void DesktopAttention::Raise() {
    QWidget* top = window_->window();
    top->showNormal();
    top->raise();
    top->activateWindow();
}

} // namespace morvel::ui
