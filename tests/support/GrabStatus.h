#pragma once

#include "device/ZelVideo.h"

#include <QByteArray>
#include <QString>

// What GetGrabStatus reports, read in one call, so a test compares the three values at once and
// QCOMPARE prints them when they differ.
struct GrabStatus {
    qint32 captured = -1;
    qint32 second = -1;
    qint32 latest = -1;
    bool operator==(const GrabStatus&) const = default;
};

inline GrabStatus grabStatusOf(ZelVideo& video) {
    GrabStatus s;
    video.GetGrabStatus(s.captured, s.second, s.latest);
    return s;
}

inline char* toString(const GrabStatus& s) {
    return qstrdup(QStringLiteral("captured %1, second %2, latest %3")
                       .arg(s.captured)
                       .arg(s.second)
                       .arg(s.latest)
                       .toUtf8()
                       .constData());
}
