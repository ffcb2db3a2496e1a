// DesktopAttention: the Qt window's AttentionSink on a Linux desktop, over the session bus. The progress goes
// out as the launcher-entry signal docks and task managers read ("com.canonical.Unity.LauncherEntry", Update,
// for the desktop file "morvel.desktop"); a notice becomes a desktop notification ("org.freedesktop.Notifications",
// Notify) whose click raises the window. Without a session bus, or without a notification service on it, both
// are silently nothing. GUI thread only; `window` outlives it.
#pragma once

#include <QObject>
#include <QString>

#include "ui/common/attention.h"

class QDBusMessage;
class QWidget;

namespace morvel::ui {

// The desktop file the launcher entry names.
inline constexpr const char* kLauncherAppUri = "application://morvel.desktop";
inline constexpr const char* kLauncherObjectPath = "/com/kestrune/morvel/LauncherEntry";

class DesktopAttention : public QObject, public AttentionSink {
    Q_OBJECT

public:
    explicit DesktopAttention(QWidget* window);

    bool IsWindowActive() const override;
    void ShowTaskbarProgress(const TaskbarProgress& progress) override;
    void ShowNotice(const Notice& notice) override;

signals:
    // The notification was clicked and the window raised (for tests and the trace).
    void noticeClicked();

private slots:
    void OnActionInvoked(uint id, const QString& action);

private:
    void Raise();

    QWidget* window_;
    bool bus_ = false;
    // The notification shown last: a new one replaces it, and only its click counts.
    uint noticeId_ = 0;
};

} // namespace morvel::ui
