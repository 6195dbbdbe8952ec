#pragma once

#include "device/ZelError.h"

// The code a call to the capture library failed with, or 0 when it ran to its end.
template <class F>
qint32 codeOf(F&& call) {
    try {
        call();
    } catch (const ZelError& error) {
        return error.code();
    }
    return 0;
}
