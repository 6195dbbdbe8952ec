#pragma once

#include "device/FrameImage.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <stdexcept>

class ImageMemory;

// Where a recording goes: one multi-page BigTIFF and its per-frame table beside it (for
// "run.tif", "run.csv").
struct RecordingTarget {
    QString tiffPath;
    bool overwrite = false;  // replace files that are there; otherwise their presence is refused

    // The per-frame table beside the TIFF: its path with the suffix .tif or .tiff (any case)
    // replaced by .csv, or .csv added when it has neither.
    QString tablePath() const;
};

// The live figures of a recording; safe to read from any thread at any time.
struct RecordingFigures {
    qint64 framesWritten = 0;  // pages in the file
    // Frames the board overwrote, or was about to overwrite, before the writer took them: the
    // frame numbers missing from the table.
    qint64 framesDropped = 0;
    qint64 bytesWritten = 0;  // bytes of the TIFF on disk so far
    double seconds = 0;       // since start()
    double megabytesPerSecond = 0;
    double framesPerSecond = 0;
    double ringFill = 0;  // how much of the ring is captured and not yet written, 0 to 1
    // The writer has ended: by finish() or abort(), after its own frame count, or on a failure.
    bool finished = false;
    // The processor time the recording's threads took, once it has finished (0 before).
    double cpuSeconds = 0;
    // Set when the recording ended on a failure: the system's reason ("No space left on
    // device"); what was written before stays readable.
    QString failure;
};

// The recording engine: follows a run through the slots of its ring (a locked memory) and
// appends each frame to the file on a writer thread of its own, so the board never waits for the
// disk. A frame the board overwrote before it was written is dropped and counted, never written
// torn.
//
// The thread that drives the board makes the recorder, starts it once the run is started (with
// the run's first frame number) and finishes it when the run has ended; the ring must stay
// locked from start() until finish() has returned.
class Recorder {
  public:
    // Creates the two files for frames of `ring`'s format; raises RecordingFailure (the
    // system's reason) when they cannot be made or exist without `overwrite`.
    Recorder(const ImageMemory& ring, const RecordingTarget& target);
    ~Recorder();  // as abort() when not yet finished
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts the writer on the run whose first frame carries the board's running number
    // `firstNumber`; it writes frames firstNumber, firstNumber + 1, ... until finish(), or until
    // `frames` have been taken (written or dropped) when `frames` is above 0. Raises
    // RecordingFailure when the ring is not locked.
    void start(qint64 firstNumber, qint64 frames = 0);
    // The run has ended after `captured` frames: writes what is still in the ring, makes the
    // file's index final, closes both files and joins the writer. Returns the final figures.
    RecordingFigures finish(qint64 captured);
    // Ends at once: what was written stays readable (the board's run is the caller's).
    RecordingFigures abort();

    RecordingFigures figures() const;
    const RecordingTarget& target() const;
    // Whether the TIFF takes direct I/O (false: buffered writes, as on tmpfs).
    bool isDirect() const;

  private:
    class Writer;
    std::unique_ptr<Writer> writer_;
};

// A recording that could not be made or could not go on.
class RecordingFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    QString reason() const { return QString::fromUtf8(what()); }
};
