#pragma once

#include "session/Components.h"
#include "slots/ImageMemoryTable.h"
#include "slots/SessionState.h"
#include "slots/SlotTable.h"

#include <QWidget>
#include <array>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class DropDownList;
class ImageListView;
class UpDown;
class CameraSettings;
class ContinuousGrab;
class DeviceSession;
class FrameDisplay;
class MemoryLocks;
class OneShot;
class RecordWindows;
class FrameExport;
class SerialExchange;
class ZoomControls;

// The main window: it builds the controls at their places, owns the components, the memories,
// the slot table and the shared state, and hands each control event to the subsystem that owns
// it. Start-up, resize, shutdown and the input-enable group live here.
class frmMain : public QWidget {
    Q_OBJECT
  public:
    // Raises std::invalid_argument when a component is missing.
    explicit frmMain(Components components, QWidget* parent = nullptr);
    ~frmMain() override;

    // Start-up, when the window loads: shows the window and, at its end, opens the device.
    void onFormLoad();

    // Switches the 13 acquisition-side input controls together.
    void SetInputEnabled(bool enabled);

    // The tick of Timer1; a test calls it directly instead of waiting 10 ms.
    void onTimer1Timer();

    SessionState& state() { return state_; }
    SlotTable& tImgInfo() { return tImgInfo_; }
    ImageMemoryTable& objImageMemory() { return objImageMemory_; }
    QTimer& timer1() { return *Timer1; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildControls();
    void nameControls();
    void buildSubsystems();
    void connectControls();
    void onFormResize();
    void onFormUnload();

    // Declared before the components, so the memories outlive the board that fills them.
    ImageMemoryTable objImageMemory_;
    Components components_;
    SlotTable tImgInfo_;
    SessionState state_;

    QLineEdit* txtGrabTime = nullptr;
    QPushButton* cmd1Shot = nullptr;
    QPushButton* cmdContinuousGrabEx = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtNum = nullptr;
    UpDown* udNum = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lbTotalCount = nullptr;

    QGroupBox* Frame5 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* txtImageNum = nullptr;
    UpDown* udImageNum = nullptr;
    QPushButton* cmdImageLock = nullptr;
    ImageListView* lsvImageData = nullptr;

    QGroupBox* Frame1 = nullptr;
    QLabel* Label2 = nullptr;
    DropDownList* cmbTriggerMode = nullptr;
    QLabel* Label4 = nullptr;
    QSlider* sldExpTime = nullptr;
    QLabel* lbExpTime = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* txtRetryMode = nullptr;
    QPushButton* cmdSetRetryTime = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* txtCycleTimeMode = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* txtCycleTime = nullptr;

    QGroupBox* Frame2 = nullptr;
    QLabel* Label15 = nullptr;
    QLineEdit* txtSendSio = nullptr;
    QLabel* Label14 = nullptr;
    QLineEdit* txtReceive = nullptr;
    QLabel* Label16 = nullptr;
    QLineEdit* txtSioOption = nullptr;
    QPushButton* cmdSendSio = nullptr;

    QPushButton* cmdResetVideoConfFile = nullptr;
    QPushButton* cmdSaveImage = nullptr;

    QGroupBox* Frame4 = nullptr;
    QPushButton* cmdDispMinus = nullptr;
    QPushButton* cmdDispPlus = nullptr;
    QPushButton* cmdDisp1 = nullptr;
    QPushButton* cmdDispFull = nullptr;

    QCheckBox* chkAScope = nullptr;
    std::array<QPushButton*, 2> cmdDisp{};
    QLineEdit* txtDispNo = nullptr;
    QCheckBox* chkNotDisp = nullptr;

    QTimer* Timer1 = nullptr;

    std::array<QWidget*, 13> inputEnableGroup_{};

    std::unique_ptr<FrameDisplay> frames_;
    std::unique_ptr<MemoryLocks> locks_;
    std::unique_ptr<OneShot> oneShot_;
    std::unique_ptr<ContinuousGrab> continuous_;
    std::unique_ptr<CameraSettings> settings_;
    std::unique_ptr<ZoomControls> zoom_;
    std::unique_ptr<SerialExchange> serial_;
    std::unique_ptr<FrameExport> export_;
    std::unique_ptr<DeviceSession> session_;
    std::unique_ptr<RecordWindows> recordWindows_;  // with the real components only
};
