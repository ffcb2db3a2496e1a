// What the Qt window's display tests share: a private world for the program (its folders, the mirror's endpoints,
// a recording desktop opener, the stored download folder) and where pictures and dumps go. Test thread only.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

#include "app/string_table.h"
#include "support/mirror_process.h"

namespace morvel::test {

// The build tree's artifacts folder (MORVEL_ARTIFACT_DIR), made on first use.
inline QString ArtifactDir() {
    const QString dir = QStringLiteral(MORVEL_ARTIFACT_DIR);
    QDir().mkpath(dir);
    return dir;
}

// A private world for the program: settings, runtime, temporary and log folders, the endpoints of the mirror and a
// desktop opener that records what it was asked to open. A failed test prints the diagnostic log's last lines.
struct World {
    QTemporaryDir dir;
    QString downloads;
    QString opened;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    World() {
        const QString root = dir.path();
        for (const char* sub : {"config", "run", "tmp", "bin", "downloads"}) {
            QDir(root).mkpath(QString::fromLatin1(sub));
        }
        QFile(root + QStringLiteral("/run")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        downloads = root + QStringLiteral("/downloads");
        opened = root + QStringLiteral("/opened.txt");
        QFile opener(root + QStringLiteral("/bin/xdg-open"));
        if (opener.open(QIODevice::WriteOnly)) {
            opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.toUtf8() + "'\nexit 0\n");
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("PATH"), root + QStringLiteral("/bin:") + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
        env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
        env.insert(QStringLiteral("MORVEL_TRACE_STATUS"), QStringLiteral("1"));
        if (!env.contains(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"))) {
            env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox"));
        }
        // Nothing listens here: reports fail fast and silently.
        env.insert(QStringLiteral("MORVEL_REPORT_ADDRESS"), QStringLiteral("127.0.0.1"));
    }

    ~World() {
        if (!QTest::currentTestFailed()) {
            return;
        }
        QFile log(dir.path() + QStringLiteral("/state/morvel/morvel.log"));
        if (!log.open(QIODevice::ReadOnly)) {
            return;
        }
        const QList<QByteArray> lines = log.readAll().split('\n');
        std::fprintf(stderr, "--- the diagnostic log's last lines:\n");
        for (qsizetype i = std::max<qsizetype>(0, lines.size() - 60); i < lines.size(); ++i) {
            std::fprintf(stderr, "    %s\n", lines[i].constData());
        }
    }

    void PointAt(const morvel::test::MirrorProcess& mirror) {
        const QString base = QString::fromStdString(mirror.baseUrl());
        env.insert(QStringLiteral("MORVEL_PACKAGE_LIST_URL"), QString::fromStdString(mirror.packageListUrl()));
        env.insert(QStringLiteral("MORVEL_PLAN_SERVER"), base);
        env.insert(QStringLiteral("MORVEL_STATISTICS_HOST"), QStringLiteral("127.0.0.1:%1").arg(mirror.port()));
        env.insert(QStringLiteral("MORVEL_GIFT_PAGE_BASE"), base);
        env.insert(QStringLiteral("MORVEL_ALT_DOWNLOADS_URL"), base + QStringLiteral("/download/"));
    }

    // The stored download folder, as a previous run would have left it.
    bool StoreTargetDir() const {
        const QString folder = dir.path() + QStringLiteral("/config/Kestrune/") +
                               QString::fromStdString(morvel::LoadResourceString(morvel::IDS_VERSION_FOLDER)) +
                               QStringLiteral("/p2pupdater");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/kestrune-morvel.exe"));
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write("[Setting]\r\nTargetDir=" + downloads.toUtf8() + "\r\n");
        return true;
    }
};

} // namespace morvel::test
