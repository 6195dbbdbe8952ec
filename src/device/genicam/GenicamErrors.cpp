/*
 * Translates Aravis's GError values and buffer statuses into the tool's codes and texts. codeFor
 * is the single mapping, and both the refusal test and the raising helper build on it, so moving a
 * case there also changes which failures the console answers and which it throws. Callers make an
 * Aravis call with a null error pointer and then pass that pointer on, whether or not it was set.
 */
#include <arv.h>

#include "device/genicam/GenicamErrors.h"

#include "device/ErrorCodes.h"
#include "device/IniFile.h"

namespace genicam {

qint32 codeFor(const GError& error) {
    // The domain is tested before the code because GLib error codes are numbered per domain: the
    // same number means different things in the device and the GenICam domain. Errors from other
    // domains fall through to kTransferError.
    if (error.domain == ARV_DEVICE_ERROR) {
        switch (ArvDeviceError(error.code)) {
            case ARV_DEVICE_ERROR_NOT_FOUND:
                return ZelCode::kCameraNotFound;
            case ARV_DEVICE_ERROR_NOT_CONTROLLER:
            case ARV_DEVICE_ERROR_PROTOCOL_ERROR_ACCESS_DENIED:
            case ARV_DEVICE_ERROR_PROTOCOL_ERROR_BUSY:
                return ZelCode::kCameraInUse;
            case ARV_DEVICE_ERROR_FEATURE_NOT_FOUND:
            case ARV_DEVICE_ERROR_WRONG_FEATURE:
            case ARV_DEVICE_ERROR_PROTOCOL_ERROR_NOT_IMPLEMENTED:
                return ZelCode::kFeatureMissing;
            case ARV_DEVICE_ERROR_TIMEOUT:
                // The control channel went unanswered through Aravis's retries.
                return ZelCode::kCameraLost;
            case ARV_DEVICE_ERROR_INVALID_PARAMETER:
            case ARV_DEVICE_ERROR_PROTOCOL_ERROR_INVALID_PARAMETER:
                return ZelCode::kBadArgument;
            default:
                return ZelCode::kTransferError;
        }
    }
    if (error.domain == ARV_GC_ERROR) {
        switch (ArvGcError(error.code)) {
            case ARV_GC_ERROR_OUT_OF_RANGE:
            case ARV_GC_ERROR_ENUM_ENTRY_NOT_FOUND:
            case ARV_GC_ERROR_INVALID_LENGTH:
            case ARV_GC_ERROR_READ_ONLY:
                return ZelCode::kBadArgument;
            case ARV_GC_ERROR_NODE_NOT_FOUND:
            case ARV_GC_ERROR_PROPERTY_NOT_DEFINED:
            case ARV_GC_ERROR_PVALUE_NOT_DEFINED:
            case ARV_GC_ERROR_EMPTY_ENUMERATION:
                return ZelCode::kFeatureMissing;
            default:
                return ZelCode::kTransferError;
        }
    }
    return ZelCode::kTransferError;
}

// The GenICam domain counts as a refusal as a whole, even for codes that codeFor turns into
// kTransferError. A device error is one only when it maps to a missing feature or a bad argument,
// so ARV_DEVICE_ERROR_TIMEOUT, which becomes kCameraLost, is not.
bool isRefusal(const GError& error) {
    const qint32 code = codeFor(error);
    return error.domain == ARV_GC_ERROR || code == ZelCode::kFeatureMissing ||
           code == ZelCode::kBadArgument;
}

// A null error returns at once, so this can follow each Aravis call without a test. Code and
// description are taken while the error still exists; it is then freed and the pointer nulled
// before the throw, so the caller has nothing to clean up.
void raiseIfFailed(const char* operation, GError*& error) {
    if (!error) {
        return;
    }
    const qint32 code = codeFor(*error);
    const QString description = QStringLiteral("%1: %2").arg(
        QLatin1String(operation), Ini::visible(QByteArrayView(error->message)));
    g_clear_error(&error);
    throw ZelError(code, description);
}

// The status comes in as an int, so the header needs no Aravis enum. A status not listed keeps its
// number in the text.
QString bufferStatusText(int status) {
    switch (ArvBufferStatus(status)) {
        case ARV_BUFFER_STATUS_SUCCESS:
            return QStringLiteral("complete");
        case ARV_BUFFER_STATUS_CLEARED:
            return QStringLiteral("cleared");
        case ARV_BUFFER_STATUS_TIMEOUT:
            return QStringLiteral("timeout");
        case ARV_BUFFER_STATUS_MISSING_PACKETS:
            return QStringLiteral("missing packets");
        case ARV_BUFFER_STATUS_WRONG_PACKET_ID:
            return QStringLiteral("wrong packet id");
        case ARV_BUFFER_STATUS_SIZE_MISMATCH:
            return QStringLiteral("size mismatch");
        case ARV_BUFFER_STATUS_FILLING:
            return QStringLiteral("still filling");
        case ARV_BUFFER_STATUS_ABORTED:
            return QStringLiteral("aborted");
        default:
            return QStringLiteral("unknown status %1").arg(status);
    }
}

}  // namespace genicam
