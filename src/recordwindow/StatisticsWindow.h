#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <utility>

class QLabel;
class QTimer;
class Recording;
class RunStatisticsSource;

// The statistics window 統計, non-modal: the device's and the display's frame rates, the counts
// of the current or last run, and the recording's rate and how full its ring is; refreshed a few
// times a second while shown.
class StatisticsWindow : public QWidget {
    Q_OBJECT
  public:
    StatisticsWindow(const RunStatisticsSource& board, const Recording& recording,
                     std::function<qint64()> framesShown, QWidget* parent = nullptr);

    void showFigures();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // Frames the display showed per second over about the last second.
    double displayedFrameRate();

    const RunStatisticsSource& board_;
    const Recording& recording_;
    std::function<qint64()> framesShown_;
    QElapsedTimer clock_;
    std::deque<std::pair<qint64, qint64>> shown_;  // (ms on clock_, frames shown)

    QLabel* lbDeviceFrameRate = nullptr;
    QLabel* lbDisplayFrameRate = nullptr;
    QLabel* lbFramesCaptured = nullptr;
    QLabel* lbFramesIncomplete = nullptr;
    QLabel* lbFramesLost = nullptr;
    QLabel* lbFramesDropped = nullptr;
    QLabel* lbRecordingRate = nullptr;
    QLabel* lbRingFill = nullptr;
    QTimer* refresh_ = nullptr;
};
