/*
 * Presents a simulated camera to the board core. open() turns a parsed configuration into
 * settings_, which the other calls read. startRun() merges those settings with the core's own
 * BoardSettings into a PatternPlan and hands it to a new PatternSource, which borrows the pattern
 * and the frame counter from this object, so the backend must outlive its sources. Configured
 * faults surface as ZelError with the code from the configuration.
 */
#include "device/sim/SimBackend.h"

#include "device/BackendRegistry.h"
#include "device/ImageMemory.h"
#include "device/ZelError.h"
#include "device/sim/PatternSource.h"
#include "device/sim/SimIni.h"

namespace {
// Constructed during static initialization. kName, which info() reads, is an inline variable
// defined in the header included above, so it is initialized first.
const BackendRegistration registration{SimBackend::info()};

// How the camera paces a run in the board's trigger mode.
PatternPlan patternPlan(const SimSettings& sim, const BoardSettings& board) {
    PatternPlan plan;
    switch (board.triggerMode) {
        // A cycle time counts in mode 1 and above zero: mode 1 with 100 gives 100 ms, while mode 1
        // with 0 falls back to the frame period.
        case TriggerMode::kInternal:
            plan.periodMs = board.cycleTimeMode == 1 && board.cycleTime > 0 ? board.cycleTime
                                                                            : sim.framePeriodMs;
            break;
        case TriggerMode::kExternal1:
            plan.periodMs = sim.externalPeriodMs;
            break;
        case TriggerMode::kExternal2:
            plan.periodMs = sim.framePeriodMs;
            plan.burst = sim.externalBurst;
            plan.pauseMs = sim.externalPeriodMs;
            break;
        default:
            plan.periodMs = sim.framePeriodMs;
            break;
    }
    plan.exposureUs = sim.exposure;
    plan.failAt = sim.faults.grabFailAfter;
    plan.failAttempts = sim.faults.grabFailAttempts;
    plan.failCode = sim.faults.grabFailCode;
    plan.retries = board.retryMode;
    plan.loseEvery = sim.faults.loseEvery;
    plan.spoilEvery = sim.faults.spoilEvery;
    // Modes below kExternal1 do not wait for an outside pulse, so the noTrigger fault leaves them
    // running.
    plan.silent = sim.faults.noTrigger && board.triggerMode >= TriggerMode::kExternal1;
    plan.lostAfter = sim.faults.lostAfter;
    return plan;
}

// The text needs a %1 marker, which arg() replaces with the code.
[[noreturn]] void raiseFault(qint32 code, const QString& text) {
    throw ZelError(code, text.arg(code));
}
}  // namespace

BoardSettings SimBackend::open(const IniDocument& document) {
    SimSettings settings = bindSimIni(document);
    // Checked before any member is assigned, so a refused open leaves the previous settings,
    // camera and counter as they were.
    if (settings.faults.openError) {
        raiseFault(*settings.faults.openError,
                   QStringLiteral("ビデオデバイスをオープンできませんでした (OpenError=%1)"));
    }
    settings_ = std::move(settings);
    // Reads settings_ because the local copy has just been moved from.
    camera_ = SerialCamera(settings_.serial);
    deviceFrames_.store(0, std::memory_order_relaxed);
    // The core keeps these five from here on; the copies in settings_ stay at the file's values
    // until settingsWith() overlays them.
    return {settings_.triggerMode, settings_.retryMode, settings_.cycleTimeMode,
            settings_.cycleTime, settings_.triggerWaitMs};
}

void SimBackend::bind(ImageMemory& memory, const FrameFormat& format) {
    memory.bind(format, settings_.faults.frameCountRefused);
}

void SimBackend::setExposure(qint32 value) {
    if (value < 0 || value > SimLimits::kMaxExposure) {
        throw ZelError(ZelCode::kBadArgument,
                       QStringLiteral("SetExposureTime: 露光値 %1 は範囲外です (0 から %2)")
                           .arg(value)
                           .arg(SimLimits::kMaxExposure));
    }
    settings_.exposure = value;
}

// The running flag is ignored, so the fault refuses a lock during a run as well as outside one.
void SimBackend::prepareLock(bool, ImageMemory&) {
    if (settings_.faults.lockRefused) {
        raiseFault(*settings_.faults.lockRefused,
                   QStringLiteral("イメージメモリのロックが拒否されました (LockRefused=%1)"));
    }
}

RunStart SimBackend::startRun(const BoardSettings& board, ImageMemory&) {
    // The prepared bytes depend on these four values, so a repeated run with the same ones skips
    // the rebuild. prepare() rewrites pattern_ in place, so no earlier source may still be
    // rendering from it.
    if (!pattern_.isPreparedFor(settings_.format, settings_.patternKind, settings_.patternSpeed,
                                settings_.exposure)) {
        pattern_.prepare(settings_.format, settings_.patternKind, settings_.patternSpeed,
                         settings_.exposure);
    }
    PatternPlan plan = patternPlan(settings_, board);
    plan.pattern = &pattern_;
    plan.deviceFrames = &deviceFrames_;
    return {std::make_unique<PatternSource>(plan), 0};
}

void SimBackend::checkStop() {
    if (settings_.faults.stopGrabFails) {
        raiseFault(*settings_.faults.stopGrabFails,
                   QStringLiteral("取り込みを終了できませんでした (StopGrabFails=%1)"));
    }
}

std::optional<QString> SimBackend::answer(const QString& send, const BoardSettings& board,
                                          const RunTotals&) {
    if (settings_.faults.serialError) {
        raiseFault(*settings_.faults.serialError,
                   QStringLiteral("カメラとのシリアル通信に失敗しました (SerialError=%1)"));
    }
    // The exposure travels both ways: the camera sees the present value, and whatever it leaves in
    // state becomes the new one. Changes to the other fields are dropped.
    CameraState state{settings_.boardType, settings_.format, board.triggerMode, settings_.exposure};
    const std::optional<QString> reply = camera_.answer(send, state);
    settings_.exposure = state.exposure;
    return reply;
}

BackendInfo SimBackend::info() {
    return {kName, [] { return std::make_unique<SimBackend>(); },
            []() -> const std::vector<IniRule>& { return simIniTable().rules(); }};
}

// Works on a copy, so settings_ keeps the values that were read from the file.
SimSettings SimBackend::settingsWith(const BoardSettings& board) const {
    SimSettings settings = settings_;
    settings.triggerMode = board.triggerMode;
    settings.retryMode = board.retryMode;
    settings.cycleTimeMode = board.cycleTimeMode;
    settings.cycleTime = board.cycleTime;
    settings.triggerWaitMs = board.triggerWaitMs;
    return settings;
}
