#pragma once

#include <QDir>
#include <QFile>

// How many worker threads of the simulated board this process has, read from the threads'
// names in /proc: the test of "no thread left behind" after a stop, a close or the end.
inline int boardThreadCount() {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "hld42-grab") {
            ++count;
        }
    }
    return count;
}
