/*
 * Answers one line of the camera console by turning it into a read, a write or a command on a
 * single camera feature. The line is parsed once, the backend's own counters are tried for reads,
 * and then the named node is looked up in the camera's feature tree and acted on. Each path ends
 * in a value, "OK" or an "NG" text, unless the link itself fails, which leaves as an exception.
 * Nothing is kept between calls.
 */
#include <arv.h>

#include "device/genicam/GenicamConsole.h"

#include "device/genicam/GenicamErrors.h"

#include <optional>

namespace genicam {
namespace {

const QString kOk = QStringLiteral("OK");

QString refused(const QString& why) {
    return QStringLiteral("NG ") + why;
}

// The reply for a failed feature access: a refusal is an answer, a broken link raises.
QString answerFor(GError*& error) {
    // The message is copied before the error is freed, because the text belongs to the GError. In
    // the other case raiseIfFailed throws, since callers come here only with an error set, so the
    // empty return is never reached.
    if (isRefusal(*error)) {
        const QString message = QString::fromUtf8(error->message);
        g_clear_error(&error);
        return refused(message);
    }
    raiseIfFailed("SerialTransfer", error);
    return {};
}

std::optional<QString> streamCounter(const QString& name, const RunTotals& counters) {
    if (name == QStringLiteral("Stream.Frames")) {
        return QString::number(counters.frames);
    }
    if (name == QStringLiteral("Stream.Incomplete")) {
        return QString::number(counters.incomplete);
    }
    if (name == QStringLiteral("Stream.FrameRate")) {
        return QString::number(counters.frameRate, 'f', 1);
    }
    return std::nullopt;
}

}  // namespace

QString consoleAnswer(ArvCamera* camera, const QString& line, const RunTotals& counters) {
    // A NUL would end the name or value Aravis is handed, so the camera would get less than
    // the line says.
    if (line.contains(QChar(0))) {
        return refused(QStringLiteral("a line must not hold a NUL character"));
    }
    const QString command = line.trimmed();
    // The first '=' decides: with one present the line is a write, whatever it ends in.
    // "Name=a=b?" writes "a=b?" to Name, while " Width ? " reads Width because the name is trimmed
    // again after the mark is cut off.
    const qsizetype eq = command.indexOf(QLatin1Char('='));
    const bool read = eq < 0 && command.endsWith(QLatin1Char('?'));
    const bool execute = eq < 0 && command.endsWith(QLatin1Char('!'));
    const QString name =
        (eq >= 0 ? command.left(eq) : command.chopped(read || execute ? 1 : 0)).trimmed();
    if (name.isEmpty() || (eq < 0 && !read && !execute)) {
        return refused(QStringLiteral("expected Name?, Name=Value or Name!"));
    }
    // Counters answer reads only and come before the camera lookup; a write or command on such a
    // name goes on to the camera's features.
    if (read) {
        if (const std::optional<QString> counter = streamCounter(name, counters)) {
            return *counter;
        }
    }
    const QByteArray feature = name.toUtf8();
    ArvGcNode* node = arv_device_get_feature(arv_camera_get_device(camera), feature.constData());
    if (!node || !ARV_IS_GC_FEATURE_NODE(node)) {
        return refused(QStringLiteral("[%1] Not found").arg(name));
    }
    GError* error = nullptr;
    if (execute) {
        if (!ARV_IS_GC_COMMAND(node)) {
            return refused(QStringLiteral("[%1] is not a command").arg(name));
        }
        arv_gc_command_execute(ARV_GC_COMMAND(node), &error);
        return error ? answerFor(error) : kOk;
    }
    if (read) {
        const char* value =
            arv_gc_feature_node_get_value_as_string(ARV_GC_FEATURE_NODE(node), &error);
        return error ? answerFor(error) : QString::fromUtf8(value ? value : "");
    }
    // "Name=" is accepted and hands the camera an empty string, leaving the node to take or refuse
    // it.
    const QByteArray value = command.mid(eq + 1).trimmed().toUtf8();
    arv_gc_feature_node_set_value_from_string(ARV_GC_FEATURE_NODE(node), value.constData(), &error);
    return error ? answerFor(error) : kOk;
}

}  // namespace genicam
