/*
 * Checks a serial transfer against the link's state and its option, and puts the line ending on
 * answers.
 */
#include "device/SerialLink.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"

void SerialLink::checkTransfer(qint32 option) const {
    // Tested first, so a closed link is reported even when the option is bad too.
    if (!open_) {
        throw ZelError(
            ZelCode::kSerialClosed,
            QStringLiteral("シリアルポートがオープンされていません (OpenSerial が必要です)"));
    }
    if (option != 0 && option != 1) {
        throw ZelError(
            ZelCode::kBadArgument,
            QStringLiteral(
                "シリアルオプション %1 は指定できません (0: 応答の後に CR LF、1: 終端なし)")
                .arg(option));
    }
}

QString SerialLink::terminated(const QString& answer, qint32 option) {
    return option == 0 ? answer + QStringLiteral("\r\n") : answer;
}
