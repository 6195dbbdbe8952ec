/*
 * Couples one Recorder to one continuous run. start() stores the settings and hands itself to the
 * grab as the run's follower: prepare() makes the files, started() starts the writer at the run's
 * first frame number, and ended() finishes the file and keeps the final figures in last_.
 * Meanwhile a timer polls the writer and stops the run if it failed. recorder_ exists from
 * prepare() on, but running_ becomes true only in started().
 */
#include "recordwindow/Recording.h"

#include "toolkit/Failure.h"
#include "toolkit/Messages.h"

#include <QFile>

namespace {
// How often a running recording looks at its writer: a failed disk ends the run within this.
constexpr int kWatchMs = 100;
}  // namespace

Recording::Recording(ContinuousGrab& grab, const RecordingSources& sources,
                     ImageMemoryTable& objImageMemory, const SlotTable& tImgInfo,
                     const SessionState& state, Prompter& prompter)
    : grab_(grab),
      sources_(sources),
      objImageMemory_(objImageMemory),
      tImgInfo_(tImgInfo),
      state_(state),
      prompter_(prompter) {
    watch_.setInterval(kWatchMs);
    QObject::connect(&watch_, &QTimer::timeout, &watch_, [this] { watch(); });
}

Recording::~Recording() {
    abandon();
}

void Recording::start(const RecordingTarget& target, qint32 frames) {
    if (state_.bContinuous != kFalse) {
        prompter_.show(Messages::recordingWhileRunning());
        return;
    }
    if (target.tiffPath.trimmed().isEmpty()) {
        prompter_.show(Messages::noRecordingFile());
        return;
    }
    // Stored before startFollowed(), because prepare() and started() read them.
    target_ = target;
    frames_ = frames;
    grab_.startFollowed(frames, *this);
    if (recorder_ && !running_) {
        // The files were made but the board did not start: nothing follows them, and the two
        // empty files go again.
        ignoreFailure([&] { last_ = recorder_->abort(); });
        recorder_.reset();
        QFile::remove(target_.tiffPath);
        QFile::remove(target_.tablePath());
    }
}

void Recording::stop() {
    if (running_) {
        grab_.stopWithMessage();
    }
}

// Does no harm when repeated, as when the destructor follows a closed window. With recorder_ gone,
// a later ended() returns early and shows no message.
void Recording::abandon() {
    watch_.stop();
    if (recorder_) {
        ignoreFailure([&] { last_ = recorder_->abort(); });
        recorder_.reset();
    }
    running_ = false;
}

RecordingFigures Recording::figures() const {
    // Between prepare() and started() the recorder exists but follows no run, so the previous
    // figures still answer.
    return recorder_ && running_ ? recorder_->figures() : last_;
}

bool Recording::prepare(qint32 slot) {
    const ImageMemory* ring = nullptr;
    if (slot >= 0 && slot < SlotTable::kSlots && tImgInfo_(slot).bLocked != kFalse) {
        ring = sources_.ring(objImageMemory_(slot));
    }
    if (!ring) {
        prompter_.show(Messages::notLocked());
        return false;
    }
    return endOnFailure([&] { recorder_ = std::make_unique<Recorder>(*ring, target_); },
                        [&](const RaisedError& failure) {
                            prompter_.show(Messages::recordingFailed(failure.description()));
                        });
}

void Recording::started() {
    running_ = true;
    stopAsked_ = false;
    startFailure_.clear();
    last_ = {};
    const qint64 first = sources_.statistics->runStatistics().firstNumber;
    followedRun_ = first;
    // The board already runs, so a failure is only noted here; watch() finds it on a later tick
    // and ends the run, and ended() reports it.
    endOnFailure([&] { recorder_->start(first, frames_); },
                 [&](const RaisedError& failure) { startFailure_ = failure.description(); });
    watch_.start();
    changed();
}

void Recording::watch() {
    if (!running_ || stopAsked_) {
        return;
    }
    if (startFailure_.isEmpty() && recorder_->figures().failure.isEmpty()) {
        return;
    }
    // Set before the stop, so that a tick arriving during that call does not ask again.
    stopAsked_ = true;
    grab_.stopWithMessage();
}

void Recording::ended() {
    watch_.stop();
    if (!recorder_) {
        return;
    }
    running_ = false;
    const qint64 captured = sources_.statistics->runStatistics().captured;
    endOnFailure([&] { last_ = recorder_->finish(captured); },
                 [&](const RaisedError& failure) {
                     last_ = recorder_->figures();
                     last_.failure = failure.description();
                 });
    recorder_.reset();
    // A writer that could not start is the first cause, so its reason replaces whatever finish()
    // left.
    if (!startFailure_.isEmpty()) {
        last_.failure = startFailure_;
    }
    // Runs once last_ is complete and before the message, so the handler already sees the outcome.
    changed();
    if (!last_.failure.isEmpty()) {
        prompter_.show(Messages::recordingFailed(last_.failure));
    }
}

void Recording::changed() const {
    if (changed_) {
        changed_();
    }
}
