/*
 * Shows a table of figures that a timer refreshes while the window is shown. Each refresh takes
 * one snapshot of the board's run and one of the recording, and puts a dash in the recording's
 * rows unless it followed that same run. The display rate is worked out here, from samples of the
 * running frame count that are discarded when the window hides.
 */
#include "recordwindow/StatisticsWindow.h"

#include "device/RunStatistics.h"
#include "recordwindow/FigureRows.h"
#include "recordwindow/Recording.h"

#include <QGridLayout>
#include <QLabel>
#include <QTimer>

namespace {
constexpr int kRefreshMs = 250;
// The displayed frame rate is taken over this much of the past.
constexpr qint64 kRateSpanMs = 1000;
}  // namespace

StatisticsWindow::StatisticsWindow(const RunStatisticsSource& board, const Recording& recording,
                                   std::function<qint64()> framesShown, QWidget* parent)
    : QWidget(parent, Qt::Window),
      board_(board),
      recording_(recording),
      framesShown_(std::move(framesShown)) {
    setObjectName(QStringLiteral("frmStatistics"));
    setWindowTitle(QStringLiteral("統計"));
    setWindowModality(Qt::NonModal);
    auto* grid = new QGridLayout(this);
    int row = 0;
    // The rows appear in the order of these calls, since each one takes the next row number.
    auto add = [&](const char* name, const QString& caption) {
        return FigureRows::add(*grid, row++, name, caption);
    };
    lbDeviceFrameRate = add("lbDeviceFrameRate", QStringLiteral("デバイスのフレームレート (枚/s)"));
    lbDisplayFrameRate = add("lbDisplayFrameRate", QStringLiteral("表示のフレームレート (枚/s)"));
    lbFramesCaptured = add("lbFramesCaptured", QStringLiteral("取り込まれた枚数"));
    lbFramesIncomplete = add("lbFramesIncomplete", QStringLiteral("不完全な枚数"));
    lbFramesLost = add("lbFramesLost", QStringLiteral("失われた枚数"));
    lbFramesDropped = add("lbFramesDropped", QStringLiteral("記録で落とした枚数"));
    lbRecordingRate = add("lbRecordingRate", QStringLiteral("記録の書き込み速度 (MB/s)"));
    lbRingFill = add("lbRingFill", QStringLiteral("リングの使用率"));

    // Must come before showFigures(), which reads the clock for its first sample.
    clock_.start();
    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &StatisticsWindow::showFigures);
    showFigures();
}

void StatisticsWindow::showFigures() {
    const RunStatistics run = board_.runStatistics();
    // The recording's figures belong to the run it followed; another run has none.
    const bool recorded = recording_.followed(run);
    const RecordingFigures figures = recording_.figures();
    const QString none = QStringLiteral("-");
    lbDeviceFrameRate->setText(FigureRows::rate(run.frameRate));
    lbDisplayFrameRate->setText(FigureRows::rate(displayedFrameRate()));
    lbFramesCaptured->setText(QString::number(run.captured));
    lbFramesIncomplete->setText(QString::number(run.incomplete));
    lbFramesLost->setText(QString::number(run.lost));
    lbFramesDropped->setText(recorded ? QString::number(figures.framesDropped) : none);
    lbRecordingRate->setText(recorded ? FigureRows::rate(figures.megabytesPerSecond) : none);
    lbRingFill->setText(recorded ? FigureRows::share(figures.ringFill) : none);
}

// Adds a sample of time and count, then divides the growth since the oldest kept sample by the
// time between them. With samples every 250 ms from 0, the one at 0 goes at 1250 because its
// successor is then 1000 ms old; counts of 10 at 250 and 35 at 1250 give 25.0.
double StatisticsWindow::displayedFrameRate() {
    const qint64 now = clock_.elapsed();
    shown_.emplace_back(now, framesShown_());
    // Testing the second sample, not the first, keeps one that is at least a full second old
    // whenever there is one.
    while (shown_.size() > 2 && now - shown_[1].first >= kRateSpanMs) {
        shown_.pop_front();
    }
    const auto& [since, before] = shown_.front();
    const qint64 span = now - since;
    // A lone sample, or two within the same millisecond, spans no time and gives 0.
    return span > 0 ? double(shown_.back().second - before) * 1000.0 / double(span) : 0.0;
}

void StatisticsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showFigures();
    refresh_->start();
}

void StatisticsWindow::hideEvent(QHideEvent* event) {
    refresh_->stop();
    // Otherwise the first rate after reopening would average over the hidden time.
    shown_.clear();
    QWidget::hideEvent(event);
}
