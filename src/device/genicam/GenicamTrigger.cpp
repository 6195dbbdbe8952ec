/*
 * Checks whether a camera can run a trigger mode or a frame rate, and writes the features that put
 * it into that mode. The checks only query the camera and raise with a message that names what is
 * missing. applyTrigger does the writing through Writer, which turns the first failed write into
 * an exception. It writes the trigger features of modes 2 and 3 without asking for them again, so
 * the mode should have passed checkTriggerMode first.
 */
#include <arv.h>

#include "device/genicam/GenicamTrigger.h"

#include "device/ErrorCodes.h"
#include "device/genicam/GenicamErrors.h"

#include <QStringList>

namespace genicam {
namespace {

// No error is collected here, so callers see a yes or a no and cannot tell why a query failed.
bool has(ArvCamera* camera, const char* feature) {
    return arv_camera_is_feature_available(camera, feature, nullptr);
}

// The feature is asked for first, so the entry query runs only on a feature the camera has.
bool offers(ArvCamera* camera, const char* feature, const char* entry) {
    return has(camera, feature) &&
           arv_camera_is_enumeration_entry_available(camera, feature, entry, nullptr);
}

[[noreturn]] void missing(qint32 mode, const QString& what) {
    throw ZelError(ZelCode::kFeatureMissing,
                   QStringLiteral("SetTriggerMode: trigger mode %1 needs %2, which the camera "
                                  "does not offer")
                       .arg(mode)
                       .arg(what));
}

QStringList selectors(ArvCamera* camera) {
    QStringList names;
    if (!has(camera, "TriggerSelector")) {
        return names;
    }
    guint count = 0;
    const char** entries = arv_camera_dup_available_enumerations_as_strings(
        camera, "TriggerSelector", &count, nullptr);
    for (guint i = 0; entries && i < count; ++i) {
        names << QString::fromUtf8(entries[i]);
    }
    // Only the array is freed: the strings in it belong to Aravis and have been copied into the
    // list by now. A null array skips the loop, and g_free accepts null.
    g_free(entries);
    return names;
}

// Performs feature writes that share one operation name for their error texts. GLib needs the
// error pointer to be null before each call, and raiseIfFailed keeps it so by clearing it before
// it throws. A failure ends the sequence, but values already written stay in the camera. The
// camera and the operation text are borrowed and must outlive the object.
class Writer {
  public:
    Writer(ArvCamera* camera, const char* operation) : camera_(camera), operation_(operation) {}
    void string(const char* feature, const QByteArray& value) {
        arv_camera_set_string(camera_, feature, value.constData(), &error_);
        raiseIfFailed(operation_, error_);
    }
    void integer(const char* feature, gint64 value) {
        arv_camera_set_integer(camera_, feature, value, &error_);
        raiseIfFailed(operation_, error_);
    }
    void boolean(const char* feature, bool value) {
        arv_camera_set_boolean(camera_, feature, value, &error_);
        raiseIfFailed(operation_, error_);
    }
    void frameRate(double value) {
        arv_camera_set_frame_rate(camera_, value, &error_);
        raiseIfFailed(operation_, error_);
    }

  private:
    ArvCamera* camera_;
    const char* operation_;
    GError* error_ = nullptr;
};

}  // namespace

// Mode 1 needs a settable frame rate. Modes 2 and 3 need their selector entry, TriggerMode and the
// configured source line, and mode 3 also the burst count. Other modes pass without a query.
// TriggerActivation is not demanded, because applyTrigger writes it only where the camera offers
// it.
void checkTriggerMode(ArvCamera* camera, qint32 mode, const QString& source) {
    const QByteArray line = source.toUtf8();
    switch (mode) {
        case 1:
            if (!arv_camera_is_frame_rate_available(camera, nullptr)) {
                missing(mode, QStringLiteral("AcquisitionFrameRate"));
            }
            return;
        case 2:
        case 3: {
            const char* selector = mode == 2 ? "FrameStart" : "FrameBurstStart";
            if (!offers(camera, "TriggerSelector", selector)) {
                missing(mode, QStringLiteral("TriggerSelector %1").arg(QLatin1String(selector)));
            }
            if (!has(camera, "TriggerMode")) {
                missing(mode, QStringLiteral("TriggerMode"));
            }
            if (!offers(camera, "TriggerSource", line.constData())) {
                missing(mode, QStringLiteral("TriggerSource %1").arg(source));
            }
            if (mode == 3 && !has(camera, "AcquisitionBurstFrameCount")) {
                missing(mode, QStringLiteral("AcquisitionBurstFrameCount"));
            }
            return;
        }
        default:
            return;
    }
}

void checkFrameRate(ArvCamera* camera, double frameRate) {
    double low = 0;
    double high = 0;
    GError* error = nullptr;
    // The bounds are meaningful only once the error has been ruled out. Both ends are allowed:
    // with bounds of 1 and 60, a rate of 60 passes and 60.5 raises kBadArgument.
    arv_camera_get_frame_rate_bounds(camera, &low, &high, &error);
    raiseIfFailed("SetCycleTime", error);
    if (frameRate < low || frameRate > high) {
        throw ZelError(ZelCode::kBadArgument,
                       QStringLiteral("SetCycleTime: %1 frames/s is outside the camera's %2 to "
                                      "%3 frames/s")
                           .arg(frameRate)
                           .arg(low)
                           .arg(high));
    }
}

void applyTrigger(ArvCamera* camera, const TriggerSetup& setup, const char* operation) {
    Writer write(camera, operation);
    const QStringList all = selectors(camera);
    // TriggerMode belongs to the selector chosen just before it, so each one is visited and
    // switched off. Otherwise a trigger left on by an earlier mode, such as FrameBurstStart before
    // a change to FrameStart, would still hold frames back.
    for (const QString& selector : all) {
        write.string("TriggerSelector", selector.toUtf8());
        write.string("TriggerMode", "Off");
    }
    // A camera without selectors can still have a single TriggerMode, which is then switched off
    // directly.
    if (all.isEmpty() && has(camera, "TriggerMode")) {
        write.string("TriggerMode", "Off");
    }
    if (has(camera, "AcquisitionMode")) {
        write.string("AcquisitionMode", "Continuous");
    }
    switch (setup.mode) {
        case 0:
        case 1:
            // With an enable switch, a missing frameRate turns the limit off, and a given one is
            // written only after the switch is on. Without the switch the limit cannot be lifted,
            // so freeRunRate is written instead: with no frameRate and a freeRunRate of 30, such a
            // camera gets 30. If neither is set, its rate is left alone.
            if (has(camera, "AcquisitionFrameRateEnable")) {
                write.boolean("AcquisitionFrameRateEnable", setup.frameRate.has_value());
                if (setup.frameRate) {
                    write.frameRate(*setup.frameRate);
                }
            } else if (const std::optional<double> rate =
                           setup.frameRate ? setup.frameRate : setup.freeRunRate) {
                write.frameRate(*rate);
            }
            return;
        default:
            // The selector must be written first, because the mode, source and activation that
            // follow apply to the selected trigger. The loop above has left the selector on its
            // last entry, which need not be this one.
            write.string("TriggerSelector", setup.mode == 2 ? "FrameStart" : "FrameBurstStart");
            write.string("TriggerMode", "On");
            write.string("TriggerSource", setup.source.toUtf8());
            if (offers(camera, "TriggerActivation", "RisingEdge")) {
                write.string("TriggerActivation", "RisingEdge");
            }
            // The burst count matters only to FrameBurstStart, and a camera used in mode 2 was not
            // checked for it.
            if (setup.mode == 3) {
                write.integer("AcquisitionBurstFrameCount", setup.burstFrames);
            }
            return;
    }
}

}  // namespace genicam
