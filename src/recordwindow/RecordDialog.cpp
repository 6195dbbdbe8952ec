/*
 * Lays out the recording controls and keeps them in step with the Recording it is given. The
 * button stops a running recording or starts one from the values in the fields. The dialog keeps
 * no recording state of its own: showFigures() reads it back from recording_ and sets captions,
 * enabled states and figures from it. That refresh runs from the constructor, after a click, on
 * each show and on the ticks of a timer that runs only between the show and hide events.
 */
#include "recordwindow/RecordDialog.h"

#include "recordwindow/FigureRows.h"
#include "recordwindow/Recording.h"
#include "toolkit/AccessibleNames.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

namespace {
const QString kCaptionStart = QStringLiteral("記録開始");
const QString kCaptionStop = QStringLiteral("記録停止");
// A few times a second: the figures read as live without costing the tick anything.
constexpr int kRefreshMs = 200;

// Gives the widget its object name and returns the same pointer with its own type, so creating,
// naming and assigning fit in one expression.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}
}  // namespace

RecordDialog::RecordDialog(Recording& recording, QWidget* parent)
    : QWidget(parent, Qt::Window), recording_(recording) {
    setObjectName(QStringLiteral("frmRecord"));
    setWindowTitle(QStringLiteral("記録"));
    setWindowModality(Qt::NonModal);

    // The widgets start without a parent; they become children of the dialog, which then deletes
    // them, once their layouts are installed below.
    auto* fileLabel = new QLabel(QStringLiteral("記録するファイル"));
    txtRecordFile = named(new QLineEdit, "txtRecordFile");
    cmdBrowse = named(new QPushButton(QStringLiteral("参照...")), "cmdBrowse");
    cmdBrowse->setAutoDefault(false);
    chkOverwrite =
        named(new QCheckBox(QStringLiteral("既存のファイルを上書きする")), "chkOverwrite");
    auto* framesLabel = new QLabel(QStringLiteral("記録枚数 (0 = 停止まで)"));
    spnRecordFrames = named(new QSpinBox, "spnRecordFrames");
    // A spin box stops at 99 unless told otherwise; the upper end here is the largest count the
    // qint32 of Recording::start() holds.
    spnRecordFrames->setRange(0, std::numeric_limits<qint32>::max());
    spnRecordFrames->setAlignment(Qt::AlignRight);
    cmdRecord = named(new QPushButton(kCaptionStart), "cmdRecord");
    cmdRecord->setAutoDefault(false);
    lbRecordState = named(new QLabel, "lbRecordState");
    AccessibleNames::nameByLabel(*fileLabel, *txtRecordFile);
    AccessibleNames::nameByLabel(*framesLabel, *spnRecordFrames);
    lbRecordState->setAccessibleName(QStringLiteral("記録の状態"));

    auto* settings = new QGridLayout;
    settings->addWidget(fileLabel, 0, 0);
    settings->addWidget(txtRecordFile, 0, 1);
    settings->addWidget(cmdBrowse, 0, 2);
    settings->addWidget(chkOverwrite, 1, 1, 1, 2);
    settings->addWidget(framesLabel, 2, 0);
    settings->addWidget(spnRecordFrames, 2, 1);
    txtRecordFile->setMinimumWidth(
        txtRecordFile->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 40);

    auto* figures = named(new QGroupBox(QStringLiteral("記録の状況")), "fraRecordFigures");
    auto* grid = new QGridLayout(figures);
    lbFramesWritten =
        FigureRows::add(*grid, 0, "lbFramesWritten", QStringLiteral("書き込んだ枚数"));
    lbFramesDropped = FigureRows::add(*grid, 1, "lbFramesDropped", QStringLiteral("落とした枚数"));
    lbMegabytesPerSecond =
        FigureRows::add(*grid, 2, "lbMegabytesPerSecond", QStringLiteral("書き込み速度 (MB/s)"));
    lbFramesPerSecond =
        FigureRows::add(*grid, 3, "lbFramesPerSecond", QStringLiteral("書き込み速度 (枚/s)"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lbRecordState, 1);
    buttons->addWidget(cmdRecord);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(settings);
    layout->addWidget(figures);
    layout->addLayout(buttons);

    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &RecordDialog::showFigures);
    connect(cmdRecord, &QPushButton::clicked, this, &RecordDialog::onCmdRecordClick);
    connect(cmdBrowse, &QPushButton::clicked, this, &RecordDialog::onCmdBrowseClick);
    // Sets the caption, state text and figures before the first show; the timer is not running
    // yet, showEvent() starts it.
    showFigures();
}

void RecordDialog::onCmdRecordClick() {
    if (recording_.isRecording()) {
        recording_.stop();
    } else {
        // A path of spaces only is trimmed to an empty one, which start() refuses with a message.
        recording_.start(
            RecordingTarget{txtRecordFile->text().trimmed(), chkOverwrite->isChecked()},
            spnRecordFrames->value());
    }
    // start() can return without running the change handler, for example when the file name is
    // missing or the board did not start, so the dialog refreshes itself.
    showFigures();
}

void RecordDialog::onCmdBrowseClick() {
    QFileDialog chooser(this, QStringLiteral("記録するファイル"));
    chooser.setObjectName(QStringLiteral("dlgRecordFile"));
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    // Replacing a file is the check box's decision, not a question of the chooser.
    chooser.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    chooser.setNameFilter(QStringLiteral("TIFF (*.tif *.tiff)"));
    // A name typed without a suffix gets one: "run" comes back as "run.tif".
    chooser.setDefaultSuffix(QStringLiteral("tif"));
    if (!txtRecordFile->text().isEmpty()) {
        chooser.selectFile(txtRecordFile->text());
    }
    if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty()) {
        txtRecordFile->setText(chooser.selectedFiles().first());
    }
}

void RecordDialog::showFigures() {
    const bool recording = recording_.isRecording();
    const RecordingFigures figures = recording_.figures();
    cmdRecord->setText(recording ? kCaptionStop : kCaptionStart);
    // What names the recording cannot change while it runs.
    txtRecordFile->setEnabled(!recording);
    cmdBrowse->setEnabled(!recording);
    chkOverwrite->setEnabled(!recording);
    spnRecordFrames->setEnabled(!recording);
    // The order of the tests matters. A writer that failed mid-run still shows as recording until
    // the run has ended, and a failed recording also counts as finished, so the failure must be
    // tested before finished. Default figures, with no failure and not finished, give the waiting
    // text.
    if (recording) {
        lbRecordState->setText(QStringLiteral("記録中"));
    } else if (!figures.failure.isEmpty()) {
        lbRecordState->setText(QStringLiteral("失敗: ") + figures.failure);
    } else if (figures.finished) {
        lbRecordState->setText(QStringLiteral("記録を終えました"));
    } else {
        lbRecordState->setText(QStringLiteral("待機中"));
    }
    lbFramesWritten->setText(QString::number(figures.framesWritten));
    lbFramesDropped->setText(QString::number(figures.framesDropped));
    lbMegabytesPerSecond->setText(FigureRows::rate(figures.megabytesPerSecond));
    lbFramesPerSecond->setText(FigureRows::rate(figures.framesPerSecond));
}

void RecordDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Fills the figures at once; otherwise old values would stand until the first tick 200 ms
    // later.
    showFigures();
    refresh_->start();
}

void RecordDialog::hideEvent(QHideEvent* event) {
    refresh_->stop();
    QWidget::hideEvent(event);
}
