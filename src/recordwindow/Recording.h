#pragma once

#include "acquisition/ContinuousGrab.h"
#include "recording/Recorder.h"
#include "recordwindow/RecordingSources.h"
#include "slots/ImageMemoryTable.h"
#include "slots/SessionState.h"
#include "slots/SlotTable.h"
#include "toolkit/MessageBox.h"

#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

// A recording from the window: a continuous run of the selected memory, started and ended by the
// start/stop button's own steps, with a Recorder following the run through the memory's frames
// into the file. While it records, the window is in the running state of any continuous run, so
// its stop button, the re-select button and a failing tick end the recording too.
class Recording : public RunFollower {
  public:
    Recording(ContinuousGrab& grab, const RecordingSources& sources,
              ImageMemoryTable& objImageMemory, const SlotTable& tImgInfo,
              const SessionState& state, Prompter& prompter);
    ~Recording() override;

    // Records `frames` frames of the selected memory (0: until stopped) into `target`. With an
    // acquisition running, no file name, no memory selected or a file that cannot be made, a
    // message says so and nothing starts.
    void start(const RecordingTarget& target, qint32 frames);
    // Ends the run as the start/stop button does; the recorder writes what the ring still holds.
    void stop();
    // The window closes: the recorder ends at once, before the board is closed.
    void abandon();

    bool isRecording() const { return running_; }
    // The figures of the current recording, or of the last one once it is over.
    RecordingFigures figures() const;
    // Whether `run` (the board's current or last) is the one a recording followed.
    bool followed(const RunStatistics& run) const {
        return followedRun_.has_value() && *followedRun_ == run.firstNumber;
    }
    // Runs whenever a recording starts or ends.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

    bool prepare(qint32 slot) override;
    void started() override;
    void ended() override;

  private:
    // A writer that failed ends its run; ended() then tells the operator why.
    void watch();
    void changed() const;

    ContinuousGrab& grab_;
    const RecordingSources& sources_;
    ImageMemoryTable& objImageMemory_;
    const SlotTable& tImgInfo_;
    const SessionState& state_;
    Prompter& prompter_;
    std::function<void()> changed_;

    RecordingTarget target_;
    qint32 frames_ = 0;
    std::unique_ptr<Recorder> recorder_;
    bool running_ = false;
    bool stopAsked_ = false;  // a failed writer has asked once to end the run
    QString startFailure_;    // the writer could not start on a run that did
    RecordingFigures last_;
    std::optional<qint64> followedRun_;  // the first frame number of the run followed last
    QTimer watch_;
};
