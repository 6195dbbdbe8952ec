#pragma once

#include "device/ZelError.h"

#include <QHash>
#include <QString>

// Which operations of a fake fail, and with which code: fail("StartGrab", 5) makes every later
// StartGrab raise ZelError(5); fail("Open", 3, 1) makes only the next one fail.
class FailureScript {
  public:
    void fail(const QString& operation, qint32 code = 1, int times = -1) {
        entries_[operation] = {code, times};
    }
    void clear(const QString& operation) { entries_.remove(operation); }
    void clearAll() { entries_.clear(); }

    // Raises when the operation is told to fail; `onFail` sees the code first.
    template <class OnFail>
    void check(const QString& operation, OnFail&& onFail) {
        auto it = entries_.find(operation);
        if (it == entries_.end() || it->times == 0) {
            return;
        }
        if (it->times > 0) {
            --it->times;
        }
        const qint32 code = it->code;
        onFail(code);
        throw ZelError(code, QStringLiteral("%1 failed (fake)").arg(operation));
    }
    void check(const QString& operation) {
        check(operation, [](qint32) {});
    }

  private:
    struct Entry {
        qint32 code = 1;
        int times = -1;
    };
    QHash<QString, Entry> entries_;
};
