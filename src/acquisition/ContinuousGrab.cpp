/*
 * Drives a continuous acquisition from one button and a timer. A start times the run, hands it to
 * the board and marks it as on in the shared session state; each tick then shows the latest frame
 * and the count until the board reports that no grab is active. An end by the button, by
 * completion or by a failed tick goes through backToIdle, which puts the flag, inputs, timer,
 * caption and follower back together. The follower pointer is set only while a followed run is on.
 */
#include "acquisition/ContinuousGrab.h"

#include "display/FrameDisplay.h"
#include "slots/ImageList.h"
#include "toolkit/Conversions.h"
#include "toolkit/Failure.h"
#include "toolkit/Messages.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <utility>

namespace {
const QString kCaptionIdle = QStringLiteral("連続取り込み開始");
const QString kCaptionRunning = QStringLiteral("連続取り込み終了");
}  // namespace

ContinuousGrab::ContinuousGrab(ZelVideo& video, ZelPerformanceCounter& counter,
                               const SlotTable& tImgInfo, SessionState& state, FrameDisplay& frames,
                               Controls controls, Prompter& prompter,
                               std::function<void(bool)> setInputEnabled,
                               const RunStatisticsSource* statistics)
    : video_(video),
      counter_(counter),
      tImgInfo_(tImgInfo),
      state_(state),
      frames_(frames),
      c_(controls),
      prompter_(prompter),
      setInputEnabled_(std::move(setInputEnabled)),
      statistics_(statistics) {}

void ContinuousGrab::onCmdContinuousGrabExClick() {
    reportFailure(prompter_, Messages::notLocked(), [&] {
        if (state_.bContinuous != kFalse) {
            stopBranch();
            reportMissedFrames();
        } else {
            startBranch();
        }
    });
}

// While a run is on this does nothing: the follower gets no call and the running one keeps its
// own.
void ContinuousGrab::startFollowed(qint32 frameCount, RunFollower& follower) {
    reportFailure(prompter_, Messages::notLocked(), [&] {
        if (state_.bContinuous == kFalse) {
            startBranch(&follower, frameCount);
        }
    });
}

// Window and session state change only after StartGrab returns, so a throw from it leaves
// everything idle and follower_ unset, and backToIdle has nothing to undo.
void ContinuousGrab::startBranch(RunFollower* follower, qint32 frameCount) {
    qint32 handle = selectedHandle(c_.lsvImageData);
    if (handle < 1) {
        prompter_.show(Messages::noImageSelected());
        return;
    }
    if (follower && !follower->prepare(tImgInfo_.FindSlotByHandle(handle))) {
        return;
    }
    // Started ahead of StartGrab, so the time poll() reads covers that call too.
    counter_.Start();
    if (!follower) {
        frameCount = Conv::toInt32(c_.txtNum.text());
    }
    video_.StartGrab(handle, frameCount, true);
    // StartGrab takes the handle by non-const reference, so this lookup uses the value it left
    // there.
    state_.lGrabSlot = tImgInfo_.FindSlotByHandle(handle);
    state_.bContinuous = kTrue;
    setInputEnabled_(false);
    c_.Timer1.start();
    c_.cmdContinuousGrabEx.setText(kCaptionRunning);
    // Stored before started() runs: if that throws, the run stays on and its end still calls
    // ended().
    follower_ = follower;
    if (follower_) {
        follower_->started();
    }
}

void ContinuousGrab::stopBranch() {
    // Comes first because a throw here must leave the running state intact: the button still means
    // stop and the tick goes on polling.
    video_.StopGrab(0);
    backToIdle();
}

void ContinuousGrab::backToIdle() {
    state_.bContinuous = kFalse;
    setInputEnabled_(true);
    c_.Timer1.stop();
    c_.cmdContinuousGrabEx.setText(kCaptionIdle);
    // The pointer is cleared before ended() runs, so a second backToIdle does not call it again,
    // and a run started from inside ended() keeps its own follower.
    if (RunFollower* follower = std::exchange(follower_, nullptr)) {
        follower->ended();
    }
}

void ContinuousGrab::stopWithMessage() {
    reportFailure(prompter_, Messages::notLocked(), [&] { stopBranch(); });
}

void ContinuousGrab::onTimer1Timer() {
    endOnFailure([&] { poll(); },
                 [&](const RaisedError& failure) {
                     // Polling stops before the operator reads the message. A failing
                     // GetLastError or StopGrab here is skipped: the code stays 0 and the window
                     // returns to idle all the same.
                     qint32 code = 0;
                     ignoreFailure([&] { video_.GetLastError(code); });
                     ignoreFailure([&] { video_.StopGrab(0); });
                     backToIdle();
                     prompter_.show(Messages::grabFailed(code));
                     if (const std::optional<Message> detail = Messages::deviceDetail(failure)) {
                         prompter_.show(*detail);
                     }
                 });
}

void ContinuousGrab::poll() {
    qint32 captured = 0;
    qint32 second = 0;
    qint32 latest = 0;
    video_.GetGrabStatus(captured, second, latest);
    if (!c_.chkNotDisp.isChecked()) {
        frames_.DisplayFrame(state_.lGrabSlot, latest);
    }
    c_.lbTotalCount.setText(Conv::decimalText(captured));
    // Tested after the display steps, so the tick that finds the run over still updates the frame
    // and the count.
    if (video_.GrabActive() != 0) {
        return;
    }
    double elapsed = 0;
    // Read before the closing steps to keep them out of the time, which runs up to this tick and
    // not to the last frame.
    counter_.GetElapsedTime(elapsed);
    video_.CompleteGrab();
    backToIdle();
    c_.txtGrabTime.setText(Conv::formatMilliseconds(elapsed));
    reportMissedFrames();
}

void ContinuousGrab::reportMissedFrames() {
    if (!statistics_) {
        return;
    }
    const RunStatistics run = statistics_->runStatistics();
    if (run.missed() > 0) {
        prompter_.show(Messages::framesMissed(run.captured, run.incomplete, run.lost));
    }
}
