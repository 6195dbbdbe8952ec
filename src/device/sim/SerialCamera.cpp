/*
 * Answers one serial command by trying the configured replies, then the built-in commands, then
 * the configured default. The queries read the caller's CameraState, and a valid EXP setting
 * writes the new exposure back into it.
 */
#include "device/sim/SerialCamera.h"

std::optional<QString> SerialCamera::answer(const QString& send, CameraState& state) const {
    const QString command = send.trimmed();
    // The first match wins and hides a built-in of the same name: a configured reply for "EXP 100"
    // leaves the exposure as it is.
    for (const auto& [name, reply] : settings_.replies) {
        if (command.compare(name, Qt::CaseInsensitive) == 0) {
            return reply;
        }
    }
    const auto is = [&](const char* name) {
        return command.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (is("VER?")) {
        return kVersion;
    }
    if (is("EXP?")) {
        return QString::number(state.exposure);
    }
    if (is("TRG?")) {
        return QString::number(state.triggerMode);
    }
    if (is("SIZE?")) {
        return QStringLiteral("%1x%2").arg(state.format.width).arg(state.format.height);
    }
    if (is("FMT?")) {
        return QLatin1String(kPixelFormatNames[int(state.format.pixelFormat)]);
    }
    // The command is already trimmed, so a bare "EXP" lacks the blank and gets the default
    // behaviour, while "EXP abc" gets NG.
    if (command.startsWith(QLatin1String("EXP "), Qt::CaseInsensitive)) {
        bool ok = false;
        const int value = command.mid(4).trimmed().toInt(&ok);
        if (!ok || value < 0 || value > SimLimits::kMaxExposure) {
            return QStringLiteral("NG");
        }
        state.exposure = value;
        return QStringLiteral("OK");
    }
    switch (settings_.unknownCommand) {
        case SerialDefault::Echo:
            return command;
        case SerialDefault::None:
            return std::nullopt;
        case SerialDefault::Fixed:
            return settings_.fixedReply;
    }
    return std::nullopt;
}
