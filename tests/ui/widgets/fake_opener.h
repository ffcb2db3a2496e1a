// A fake xdg-open first on PATH for the rest of the test process: it records its argument in a file.
#pragma once

#include <QFile>
#include <QTemporaryDir>

class FakeOpener {
public:
    FakeOpener() {
        QFile opener(dir_.filePath(QStringLiteral("xdg-open")));
        if (opener.open(QIODevice::WriteOnly)) {
            opener.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(RecordPath()).toUtf8());
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", dir_.path().toUtf8() + ':' + qgetenv("PATH"));
    }

    bool Valid() const { return dir_.isValid(); }
    QString RecordPath() const { return dir_.filePath(QStringLiteral("opened.txt")); }
    // The argument of the last call, or empty.
    QString Opened() const {
        QFile record(RecordPath());
        return record.open(QIODevice::ReadOnly) ? QString::fromUtf8(record.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
};
