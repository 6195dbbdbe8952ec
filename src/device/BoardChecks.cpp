/*
 * Guards that a capture board calls before it acts: they look only at the flags and numbers passed
 * in, return quietly when the operation may go ahead, and otherwise throw a ZelError with a code
 * and a message for the user.
 */
#include "device/BoardChecks.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"

#include <algorithm>
#include <limits>

namespace board {
// Clamps before narrowing, so 3000000000 becomes 2147483647 instead of wrapping to a negative
// count. Only the upper end is held.
qint32 saturated(qint64 value) {
    return qint32(std::min<qint64>(value, std::numeric_limits<qint32>::max()));
}

void requireOpen(bool open) {
    if (!open) {
        throw ZelError(ZelCode::kNotOpen, QStringLiteral("ビデオデバイスがオープンされていません"));
    }
}

void requireClosed(bool open) {
    if (open) {
        throw ZelError(
            ZelCode::kAlreadyOpen,
            QStringLiteral("ビデオデバイスは既にオープンされています。先にクローズしてください"));
    }
}

void requireRebindable(bool filling) {
    if (filling) {
        throw ZelError(ZelCode::kMemoryBusy,
                       QStringLiteral("取り込み中のイメージメモリはバインドし直せません"));
    }
}

void requireUnlockable(bool filling, qint32 handle) {
    if (filling) {
        throw ZelError(
            ZelCode::kMemoryBusy,
            QStringLiteral("ハンドル %1 のメモリは取り込み中です。先に取り込みを終了してください")
                .arg(handle));
    }
}

void requireIdle(bool running) {
    if (running) {
        throw ZelError(ZelCode::kGrabBusy, QStringLiteral("取り込みが既に実行中です"));
    }
}

// The lowest count depends on the kind of run: 0 passes for a continuous run, which then goes on
// until stopped, but throws for a one-shot.
void checkFrameCount(qint32 frameCount, bool continuous) {
    if (continuous ? frameCount < 0 : frameCount < 1) {
        throw ZelError(
            ZelCode::kBadArgument,
            QStringLiteral("取り込み枚数 %1 は指定できません (1枚取り込みは1以上、連続取り込みは"
                           "0以上、0は終了を指示するまで)")
                .arg(frameCount));
    }
}

void requireRunOver(bool running) {
    if (running) {
        throw ZelError(ZelCode::kGrabBusy,
                       QStringLiteral("取り込みはまだ実行中です。StopGrab で終了してください"));
    }
}
}  // namespace board
