#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Writes `content` to a new or emptied file at `path`; the test fails when it cannot.
inline void writeFile(const QString& path, const QByteArray& content = {}) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate),
             qPrintable(path + QStringLiteral(": ") + file.errorString()));
    QCOMPARE(file.write(content), content.size());
}

// Board configurations, each in a file of its own ("board1.ini", "board2.ini", ...) in a
// temporary folder that lives as long as this object.
class IniFiles {
  public:
    bool isValid() const { return dir_.isValid(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    // Writes `ini` to the next file and returns its path. A file that cannot be written stops
    // the run: nothing the board reads after that could be trusted.
    QString write(const QByteArray& ini) {
        const QString path = dir_.filePath(QStringLiteral("board%1.ini").arg(++files_));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size()) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

  private:
    QTemporaryDir dir_;
    int files_ = 0;
};
