#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class Recording;

// The record dialog 記録, non-modal: the file to record into, the number of frames (0: until
// stopped), the start/stop button and the recording's live figures. It only reads and drives
// `recording`; the run itself is the main window's.
class RecordDialog : public QWidget {
    Q_OBJECT
  public:
    explicit RecordDialog(Recording& recording, QWidget* parent = nullptr);

    // Shows the recording's state and figures now; the dialog does so a few times a second
    // while shown, and whenever a recording starts or ends.
    void showFigures();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void onCmdRecordClick();
    void onCmdBrowseClick();

    Recording& recording_;
    QLineEdit* txtRecordFile = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QCheckBox* chkOverwrite = nullptr;
    QSpinBox* spnRecordFrames = nullptr;
    QPushButton* cmdRecord = nullptr;
    QLabel* lbRecordState = nullptr;
    QLabel* lbFramesWritten = nullptr;
    QLabel* lbFramesDropped = nullptr;
    QLabel* lbMegabytesPerSecond = nullptr;
    QLabel* lbFramesPerSecond = nullptr;
    QTimer* refresh_ = nullptr;
};
