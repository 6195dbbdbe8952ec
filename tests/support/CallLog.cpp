/*
 * Keeps a call at its first matching prefix, so one that matches several is listed once.
 */
#include "CallLog.h"

QStringList CallLog::only(const QStringList& prefixes) const {
    QStringList result;
    for (const QString& call : calls_) {
        for (const QString& prefix : prefixes) {
            if (call.startsWith(prefix)) {
                result.append(call);
                break;
            }
        }
    }
    return result;
}
