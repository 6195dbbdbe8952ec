#pragma once

#include "toolkit/RaisedError.h"

// A failure reported by a component of the capture library. Its number is the device's error
// code, the one GetLastError reports afterwards.
class ZelError : public RaisedError {
  public:
    ZelError(qint32 code, const QString& description) : RaisedError(code, description) {}
    qint32 code() const noexcept { return number(); }
};
