// A fake xdg-open first on PATH for the rest of the test process: it records the argument of every call, one
// line each, in a file.
#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

class FakeOpener {
public:
    FakeOpener() {
        QFile opener(dir_.filePath(QStringLiteral("xdg-open")));
        if (opener.open(QIODevice::WriteOnly)) {
            opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(RecordPath()).toUtf8());
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", dir_.path().toUtf8() + ':' + qgetenv("PATH"));
    }

    bool Valid() const { return dir_.isValid(); }
    QString RecordPath() const { return dir_.filePath(QStringLiteral("opened.txt")); }
    // The arguments of every call so far, in order.
    QStringList AllOpened() const {
        QFile record(RecordPath());
        if (!record.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList calls = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'));
        calls.removeLast(); // after the last line break
        return calls;
    }
    // The argument of the last call, or empty.
    QString Opened() const {
        const QStringList calls = AllOpened();
        return calls.isEmpty() ? QString() : calls.last();
    }

private:
    QTemporaryDir dir_;
};
