/*
 * Builds the main window and routes its events to the subsystems. The constructor checks the
 * components, then makes the controls, the subsystems and the connections in that order, since the
 * subsystems take references to finished widgets and the handlers call the subsystems. onFormLoad
 * then fills the memory and slot tables, shows the window and starts the open sequence. The
 * subsystems share objImageMemory_, tImgInfo_ and state_, so what one handler changes the next one
 * sees. Closing the window stops the timer first and closes the device last.
 */
#include "session/frmMain.h"

#include "acquisition/ContinuousGrab.h"
#include "acquisition/OneShot.h"
#include "display/FrameDisplay.h"
#include "display/ZoomControls.h"
#include "export/FrameExport.h"
#include "recordwindow/RecordWindows.h"
#include "session/DeviceSession.h"
#include "settings/CameraSettings.h"
#include "settings/SerialExchange.h"
#include "slots/ImageList.h"
#include "slots/MemoryLocks.h"
#include "toolkit/AccessibleNames.h"
#include "toolkit/DropDownList.h"
#include "toolkit/Failure.h"
#include "toolkit/Keyboard.h"
#include "toolkit/ReleaseFilter.h"
#include "toolkit/Twips.h"
#include "toolkit/UpDown.h"
#include "toolkit/WindowFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Returns the same pointer with its own type, so a widget can be created, named and stored in one
// expression. Qt finds a child by this name, for example with findChild.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The four measures are twips, counted from the parent's corner. Enter is handled for each button
// by Keyboard::pressOnEnter, so Qt's auto-default, which picks a button for Enter in a dialog, is
// switched off.
QPushButton* button(QWidget* parent, const char* name, const QString& caption, int left, int top,
                    int width, int height) {
    auto* b = named(new QPushButton(caption, parent), name);
    b->setAutoDefault(false);
    Keyboard::pressOnEnter(*b);
    Twips::place(b, left, top, width, height);
    return b;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption, int left, int top,
              int width, int height) {
    auto* l = named(new QLabel(caption, parent), name);
    l->setTextFormat(Qt::PlainText);  // counts and device values are text, never markup
    Twips::place(l, left, top, width, height);
    return l;
}

// A label with a single-line border whose text the code writes, right-aligned.
QLabel* valueLabel(QWidget* parent, const char* name, int left, int top, int width, int height) {
    QLabel* l = label(parent, name, QString(), left, top, width, height);
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// The horizontal side is the only choice; textBox adds the vertical centring itself.
enum class Align { Left, Right };

QLineEdit* textBox(QWidget* parent, const char* name, const QString& text, Align align, int left,
                   int top, int width, int height) {
    auto* t = named(new QLineEdit(text, parent), name);
    t->setAlignment((align == Align::Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    t->setTextMargins(0, 0, 0, 0);
    Twips::place(t, left, top, width, height);
    return t;
}

QGroupBox* frame(QWidget* parent, const char* name, const QString& caption, int left, int top,
                 int width, int height) {
    auto* f = named(new QGroupBox(caption, parent), name);
    Twips::place(f, left, top, width, height);
    return f;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption, int left, int top,
                    int width, int height) {
    auto* c = named(new QCheckBox(caption, parent), name);
    Twips::place(c, left, top, width, height);
    return c;
}

// The buddy is the text box this control belongs to and must be built before it. The start value
// is passed apart from the buddy's text, so a caller has to keep the two equal, as with 10 for
// txtImageNum and udImageNum.
UpDown* upDown(QWidget* parent, const char* name, QLineEdit* buddy, int minimum, int maximum,
               int value, int left, int top, int width, int height) {
    auto* u = named(new UpDown(buddy, minimum, maximum, value, parent), name);
    Twips::place(u, left, top, width, height);
    return u;
}

// Twips, 1440 to the inch. At 96 dpi 15 twips make one pixel, so the client area of 11145 by 10110
// comes to 743 by 674 pixels.
constexpr int kClientWidth = 11145;
constexpr int kClientHeight = 10110;
constexpr int kDisplayLeft = 4440;
constexpr int kDisplayTop = 360;
// What onFormResize takes off the outer window size to get the display's size. The two margins
// exceed the display's left and top by 90 and 195 twips; when the display is moved, they have to
// follow.
constexpr int kDisplayWidthMargin = 4530;
constexpr int kDisplayHeightMargin = 555;

// Every component is required: a window built without one is a wiring mistake, reported here
// rather than at the first click that needs it.
Components required(Components components) {
    // A null unique_ptr and an empty std::function both convert to false. The optional
    // runStatistics and recording are left out, because the window is built without them too.
    const std::pair<const char*, bool> parts[] = {
        {"video", bool(components.video)},
        {"display", bool(components.display)},
        {"fileAccess", bool(components.fileAccess)},
        {"counter", bool(components.counter)},
        {"createImageMemory", bool(components.createImageMemory)},
        {"prompter", bool(components.prompter)},
        {"sleeper", bool(components.sleeper)},
        {"confFileDialog", bool(components.confFileDialog)},
        {"saveFileDialog", bool(components.saveFileDialog)},
    };
    for (const auto& [name, present] : parts) {
        if (!present) {
            // The first missing part in the order of the list is the one named; later ones are not
            // looked at.
            throw std::invalid_argument(std::string("frmMain needs the component ") + name);
        }
    }
    // Returning the by-value parameter moves it, which is needed as the unique_ptr members cannot
    // be copied.
    return components;
}

}  // namespace

// The check runs in the initializer list, so a missing component raises before a control or
// subsystem exists. From there on the code dereferences the components without testing them.
frmMain::frmMain(Components components, QWidget* parent)
    : QWidget(parent), components_(required(std::move(components))) {
    setObjectName(QStringLiteral("frmMain"));
    AccessibleNames::readAsFrame(*this);
    setWindowTitle(QStringLiteral("ZELSample - ビデオ連続取込 for HLD42"));
    buildControls();
    buildSubsystems();
    connectControls();
}

// Defined here and not in the header, where the subsystem types are only declared and a unique_ptr
// could not delete them. Members go in reverse order of declaration: the subsystems first, then
// the state and components they refer to.
frmMain::~frmMain() = default;

// Each subsystem gets the components, widgets and state it touches, and nothing else.
void frmMain::buildSubsystems() {
    // Handed to both the continuous acquisition and the device session, so the two switch the same
    // group of controls.
    auto setInputEnabled = [this](bool enabled) { SetInputEnabled(enabled); };
    ZelVideo& video = *components_.video;
    Prompter& prompter = *components_.prompter;

    // Comes before the one-shot and the continuous acquisition, which both take a reference to it.
    frames_ = std::make_unique<FrameDisplay>(*components_.display, objImageMemory_, tImgInfo_,
                                             state_, *lsvImageData, *txtDispNo);
    locks_ = std::make_unique<MemoryLocks>(video, objImageMemory_, tImgInfo_, state_, *lsvImageData,
                                           *txtImageNum, prompter);
    oneShot_ = std::make_unique<OneShot>(video, *components_.counter, tImgInfo_, state_, *frames_,
                                         *lsvImageData, *txtGrabTime, prompter);
    continuous_ = std::make_unique<ContinuousGrab>(
        video, *components_.counter, tImgInfo_, state_, *frames_,
        ContinuousGrab::Controls{*lsvImageData, *txtNum, *chkNotDisp, *lbTotalCount, *txtGrabTime,
                                 *cmdContinuousGrabEx, *Timer1},
        prompter, setInputEnabled, components_.runStatistics);
    settings_ = std::make_unique<CameraSettings>(
        video,
        CameraSettings::Controls{*cmbTriggerMode, *sldExpTime, *lbExpTime, *txtRetryMode,
                                 *txtCycleTimeMode, *txtCycleTime},
        prompter);
    zoom_ = std::make_unique<ZoomControls>(video, *components_.display, state_, *cmdDispMinus,
                                           *cmdDispPlus, *chkAScope);
    serial_ =
        std::make_unique<SerialExchange>(video, *txtSendSio, *txtReceive, *txtSioOption, prompter);
    export_ = std::make_unique<FrameExport>(*components_.fileAccess, objImageMemory_, tImgInfo_,
                                            *lsvImageData, *components_.saveFileDialog, prompter);
    // The steps capture this and look up locks_, settings_ and continuous_ when they are called,
    // so replacing a lambda with a direct reference would tie the session to the order of
    // construction.
    session_ = std::make_unique<DeviceSession>(
        video, objImageMemory_, state_, *components_.confFileDialog, prompter, *components_.sleeper,
        DeviceSession::Steps{[this] { locks_->forgetLockedMemories(); },
                             [this] { settings_->showDeviceSettings(); },
                             [this] {
                                 cmd1Shot->setEnabled(true);
                                 cmdContinuousGrabEx->setEnabled(true);
                             },
                             setInputEnabled, [this] { continuous_->stopWithMessage(); }});
    // Without the recording parts the pointer stays null, so its users have to test it, as
    // onFormUnload does. The record windows refer to the continuous acquisition, which therefore
    // has to exist by now.
    if (components_.recording.available()) {
        recordWindows_ = std::make_unique<RecordWindows>(
            *this, *components_.display->widget(), *continuous_, components_.recording,
            objImageMemory_, tImgInfo_, state_, prompter);
    }
}

// Each control event goes to the one subsystem that owns it.
void frmMain::connectControls() {
    connect(cmdImageLock, &QPushButton::clicked, this, [this] { locks_->onCmdImageLockClick(); });
    lsvImageData->setMouseUpHandler(
        [this](Qt::MouseButton button) { locks_->onLsvImageDataMouseUp(button); });
    // The index is captured by value since the handlers outlive the loop. 0 is the button with the
    // left arrow, 1 the one with the right arrow.
    for (int index = 0; index < 2; ++index) {
        connect(cmdDisp[size_t(index)], &QPushButton::clicked, this,
                [this, index] { frames_->onCmdDispClick(index); });
    }
    connect(cmd1Shot, &QPushButton::clicked, this, [this] { oneShot_->onCmd1ShotClick(); });
    connect(cmdContinuousGrabEx, &QPushButton::clicked, this,
            [this] { continuous_->onCmdContinuousGrabExClick(); });
    connect(Timer1, &QTimer::timeout, this, &frmMain::onTimer1Timer);
    cmbTriggerMode->setClickHandler([this] { settings_->onCmbTriggerModeClick(); });
    // The list gets a second handler for failures, which leads to the settings as well, so a
    // failing mode change is reported by the subsystem that made it.
    cmbTriggerMode->setErrorHandler(
        [this](const RaisedError& failure) { settings_->showSettingFailure(failure); });
    // valueChanged is not used: with Qt's default tracking it fires again and again while the
    // slider is dragged.
    new ReleaseFilter(sldExpTime, [this] { settings_->onSldExpTimeClick(); });
    connect(cmdSetRetryTime, &QPushButton::clicked, this,
            [this] { settings_->onCmdSetRetryTimeClick(); });
    connect(cmdSendSio, &QPushButton::clicked, this, [this] { serial_->onCmdSendSioClick(); });
    // The magnification handlers have no error path of their own: a failing display leaves
    // the magnification and the buttons as they were, and the tool goes on.
    auto zoomed = [this](void (ZoomControls::*handler)()) {
        return [this, handler] { ignoreFailure([&] { (zoom_.get()->*handler)(); }); };
    };
    connect(cmdDisp1, &QPushButton::clicked, this, zoomed(&ZoomControls::onCmdDisp1Click));
    connect(cmdDispFull, &QPushButton::clicked, this, zoomed(&ZoomControls::onCmdDispFullClick));
    connect(cmdDispMinus, &QPushButton::clicked, this, zoomed(&ZoomControls::onCmdDispMinusClick));
    connect(cmdDispPlus, &QPushButton::clicked, this, zoomed(&ZoomControls::onCmdDispPlusClick));
    // clicked comes from the operator, not from setChecked, so code that sets the box does not run
    // the handler.
    connect(chkAScope, &QCheckBox::clicked, this, zoomed(&ZoomControls::onChkAScopeClick));
    connect(cmdSaveImage, &QPushButton::clicked, this, [this] { export_->onCmdSaveImageClick(); });
    connect(cmdResetVideoConfFile, &QPushButton::clicked, this,
            [this] { session_->onCmdResetVideoConfFileClick(); });
}

// Qt owns the controls through their parents, so the raw pointers are never deleted here. Qt's
// default tab order follows the order of creation: moving a line also changes how Tab walks
// through the window.
void frmMain::buildControls() {
    txtGrabTime =
        textBox(this, "txtGrabTime", QStringLiteral("0ms"), Align::Right, 120, 240, 1455, 315);
    {
        // The background of inactive window borders: the window colour of an inactive window.
        QPalette palette = txtGrabTime->palette();
        // setColor without a colour group writes the active, inactive and disabled groups alike,
        // so the box keeps this shade whether or not the window has the focus.
        palette.setColor(QPalette::Base, palette.color(QPalette::Inactive, QPalette::Window));
        txtGrabTime->setPalette(palette);
    }
    cmd1Shot = button(this, "cmd1Shot", QStringLiteral("1Shot"), 1800, 120, 1455, 495);
    cmdContinuousGrabEx = button(this, "cmdContinuousGrabEx", QStringLiteral("連続取り込み開始"),
                                 120, 720, 1575, 495);
    Label1 = label(this, "Label1", QStringLiteral("取り込み枚数"), 1800, 840, 1095, 255);
    txtNum = textBox(this, "txtNum", QStringLiteral("0"), Align::Right, 3000, 840, 840, 270);
    // Stands at the right edge of its text box: 3000 + 840 = 3840. The box starts with the text 0
    // and this control with the value 0.
    udNum = upDown(this, "udNum", txtNum, 0, 10000, 0, 3841, 840, 255, 270);
    Label3 = label(this, "Label3", QStringLiteral("取り込まれた枚数"), 240, 1320, 1455, 255);
    lbTotalCount = valueLabel(this, "lbTotalCount", 1800, 1320, 975, 255);

    Frame5 = frame(this, "Frame5", QStringLiteral("入力"), 120, 1680, 4095, 2535);
    // Children of a frame are placed from the frame's corner: 240, 360 inside Frame5 at 120, 1680
    // is 360, 2040 in the window.
    Label8 = label(Frame5, "Label8", QStringLiteral("画像枚数"), 240, 360, 735, 255);
    txtImageNum =
        textBox(Frame5, "txtImageNum", QStringLiteral("10"), Align::Right, 1080, 360, 720, 270);
    udImageNum = upDown(Frame5, "udImageNum", txtImageNum, 1, 500, 10, 1800, 360, 255, 270);
    cmdImageLock =
        button(Frame5, "cmdImageLock", QStringLiteral("ImageLock"), 2160, 360, 1815, 375);
    lsvImageData = named(new ImageListView(Frame5), "lsvImageData");
    Twips::place(lsvImageData, 120, 840, 3855, 1455);
    // The three widths add up to 3300 of the list's 3855 twips, which leaves 555 beside the
    // columns. The sections must already exist, so the list view has to create its columns itself.
    lsvImageData->header()->resizeSection(0, Twips::toPixelsX(700));
    lsvImageData->header()->resizeSection(1, Twips::toPixelsX(600));
    lsvImageData->header()->resizeSection(2, Twips::toPixelsX(2000));

    Frame1 = frame(this, "Frame1", QStringLiteral("トリガ"), 120, 4200, 4095, 1335);
    Label2 = label(Frame1, "Label2", QStringLiteral("モード"), 240, 360, 615, 255);
    cmbTriggerMode = named(new DropDownList(Frame1), "cmbTriggerMode");
    Twips::place(cmbTriggerMode, 960, 240, 1815, 300);
    Label4 = label(Frame1, "Label4", QStringLiteral("露光時間"), 240, 840, 735, 255);
    sldExpTime = named(new QSlider(Qt::Horizontal, Frame1), "sldExpTime");
    // Set before the value, because a QSlider clamps values to its current range, which ends at 99
    // by default.
    sldExpTime->setRange(0, 10000);
    sldExpTime->setValue(30);
    sldExpTime->setPageStep(50);
    sldExpTime->setSingleStep(10);
    sldExpTime->setTickPosition(QSlider::NoTicks);
    Twips::place(sldExpTime, 1200, 720, 1935, 255);
    lbExpTime = valueLabel(Frame1, "lbExpTime", 3240, 720, 735, 255);
    // The retry and cycle-time rows lie below the frame's edge: the frame clips them.
    Label5 = label(Frame1, "Label5", QStringLiteral("RetryMode"), 240, 1320, 975, 255);
    txtRetryMode = textBox(Frame1, "txtRetryMode", QStringLiteral("Text1"), Align::Right, 1200,
                           1320, 1095, 270);
    cmdSetRetryTime =
        button(Frame1, "cmdSetRetryTime", QStringLiteral("Set"), 2520, 1320, 1575, 180);
    // Frame1 is 1335 high: the row at 1320 has 15 twips inside it, this one at 1680 none. The
    // boxes must exist all the same, because CameraSettings is given references to them.
    Label6 = label(Frame1, "Label6", QStringLiteral("RetryTime"), 240, 1680, 975, 255);
    Label7 = label(Frame1, "Label7", QStringLiteral("Mode"), 1200, 1680, 495, 255);
    txtCycleTimeMode = textBox(Frame1, "txtCycleTimeMode", QStringLiteral("Text1"), Align::Left,
                               1680, 1680, 615, 270);
    Label9 = label(Frame1, "Label9", QStringLiteral("Time"), 2400, 1680, 495, 255);
    txtCycleTime = textBox(Frame1, "txtCycleTime", QStringLiteral("Text2"), Align::Left, 2880, 1680,
                           1095, 270);
    // Tab passes over what the frame hides.
    Keyboard::skipClipped(*Frame1);

    Frame2 = frame(this, "Frame2", QStringLiteral("SIO"), 120, 5640, 4095, 1335);
    Label15 = label(Frame2, "Label15", QStringLiteral("送信データ"), 240, 240, 975, 255);
    txtSendSio = textBox(Frame2, "txtSendSio", QString(), Align::Left, 1200, 240, 1455, 270);
    Label14 = label(Frame2, "Label14", QStringLiteral("受信データ"), 240, 600, 855, 255);
    txtReceive = textBox(Frame2, "txtReceive", QString(), Align::Left, 1200, 600, 1935, 270);
    Label16 = label(Frame2, "Label16", QStringLiteral("オプション"), 240, 960, 855, 255);
    txtSioOption =
        textBox(Frame2, "txtSioOption", QStringLiteral("0"), Align::Right, 1920, 960, 735, 270);
    cmdSendSio = button(Frame2, "cmdSendSio", QStringLiteral("送信"), 2760, 840, 1215, 435);

    cmdResetVideoConfFile =
        button(this, "cmdResetVideoConfFile", QStringLiteral("ビデオ設定ファイル再選択"), 120, 7080,
               2295, 435);
    cmdSaveImage =
        button(this, "cmdSaveImage", QStringLiteral("画像ファイル保存"), 2520, 7080, 1695, 435);

    Frame4 = frame(this, "Frame4", QStringLiteral("表示サイズ"), 120, 7560, 4095, 795);
    cmdDispMinus = button(Frame4, "cmdDispMinus", QStringLiteral("－"), 240, 240, 735, 435);
    cmdDispPlus = button(Frame4, "cmdDispPlus", QStringLiteral("＋"), 1080, 240, 735, 435);
    cmdDisp1 = button(Frame4, "cmdDisp1", QStringLiteral("x1"), 2280, 240, 735, 435);
    cmdDispFull = button(Frame4, "cmdDispFull", QStringLiteral("Full"), 3120, 240, 735, 435);

    chkAScope = checkBox(this, "chkAScope", QStringLiteral("AScope"), 120, 8520, 1695, 255);
    cmdDisp[0] = button(this, "cmdDisp_0", QStringLiteral("←"), 2400, 8520, 495, 375);
    cmdDisp[1] = button(this, "cmdDisp_1", QStringLiteral("→"), 3000, 8520, 495, 375);
    txtDispNo = textBox(this, "txtDispNo", QString(), Align::Left, 3600, 8520, 495, 270);
    chkNotDisp = checkBox(this, "chkNotDisp", QStringLiteral("Not disp"), 120, 8880, 1815, 375);

    // The component makes this widget; here it only becomes a child, so that it moves and shows
    // with the window. setParent leaves a widget hidden, which does no harm before the window
    // itself is first shown.
    QWidget* area = components_.display->widget();
    area->setParent(this);
    area->setObjectName(QStringLiteral("ZelDisplayEx1"));
    // This size holds only until the first resize event, when onFormResize works it out from the
    // window.
    Twips::place(area, kDisplayLeft, kDisplayTop, 6735, 7455);

    // Created but not started here; the continuous acquisition receives it among its controls.
    Timer1 = named(new QTimer(this), "Timer1");
    Timer1->setInterval(10);

    nameControls();

    // Disabling Frame5 and Frame1 also disables their children that are not listed, such as
    // sldExpTime. cmdContinuousGrabEx is left out on purpose of use: it is also the stop button,
    // and it must stay usable while the group is off.
    inputEnableGroup_ = {cmd1Shot,    txtNum,         udNum,        Frame5,       Label8,
                         txtImageNum, udImageNum,     cmdImageLock, lsvImageData, Frame1,
                         Label2,      cmbTriggerMode, Label4};

    // resize sets the client area without the window frame, while onFormResize measures with it.
    resize(Twips::toPixelsX(kClientWidth), Twips::toPixelsY(kClientHeight));
    // Centred by its outer frame, and the display sized again from the outer size once the
    // window manager has framed the window.
    new WindowFrame(*this, [this] { onFormResize(); });
}

// Every control the operator can use has a name for assistive technology: its label's text,
// else its frame's title; buttons and check boxes read their captions by themselves.
void frmMain::nameControls() {
    using AccessibleNames::nameByLabel;
    nameByLabel(*Label1, *txtNum);
    // Copies the name its text box was given on the line before, so the order of the two matters.
    udNum->setAccessibleNames(txtNum->accessibleName());
    nameByLabel(*Label8, *txtImageNum);
    udImageNum->setAccessibleNames(txtImageNum->accessibleName());
    lsvImageData->setAccessibleName(Frame5->title());
    nameByLabel(*Label2, *cmbTriggerMode);
    nameByLabel(*Label4, *sldExpTime);
    nameByLabel(*Label5, *txtRetryMode);
    // The cycle-time row: the row's label before each box's own.
    Label7->setBuddy(txtCycleTimeMode);
    // Gives "RetryTime Mode" here and "RetryTime Time" for the second box. Label7 or Label9 alone
    // would not tell which setting is meant.
    txtCycleTimeMode->setAccessibleName(Label6->text() + QLatin1Char(' ') + Label7->text());
    Label9->setBuddy(txtCycleTime);
    txtCycleTime->setAccessibleName(Label6->text() + QLatin1Char(' ') + Label9->text());
    nameByLabel(*Label15, *txtSendSio);
    nameByLabel(*Label14, *txtReceive);
    nameByLabel(*Label16, *txtSioOption);
    // Three have no label of their own.
    txtGrabTime->setAccessibleName(QStringLiteral("取り込み時間"));
    txtDispNo->setAccessibleName(QStringLiteral("フレーム番号"));
    components_.display->widget()->setAccessibleName(QStringLiteral("画像表示"));
}

void frmMain::onFormLoad() {
    // Cleared before the open sequence at the end, which would otherwise try to close a device
    // first.
    state_.bVideoOpen = kFalse;
    state_.bContinuous = kFalse;
    for (qint32 index = 0; index < SlotTable::kSlots; ++index) {
        // The table must be filled before OpenVideoDevice, which binds one memory per slot. A slot
        // whose memory cannot be made is passed over and the loop goes on with the next.
        ignoreFailure([&] { objImageMemory_.set(index, components_.createImageMemory()); });
        ignoreFailure([&] { tImgInfo_.fnInitImgInfo(index); });
    }
    ignoreFailure([&] { components_.display->Initialize(); });
    // Shown before the device is opened, so the window is already there when the file dialog comes
    // up.
    ignoreFailure([&] { show(); });
    session_->OpenVideoDevice();
}

void frmMain::onTimer1Timer() {
    continuous_->onTimer1Timer();
}

void frmMain::SetInputEnabled(bool enabled) {
    // The array holds null pointers until buildControls has filled it, so no call may come before
    // that.
    for (QWidget* control : inputEnableGroup_) {
        control->setEnabled(enabled);
    }
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The event carries the client size; onFormResize reads the outer size from the window
    // instead.
    onFormResize();
}

void frmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        onFormResize();  // restoring from minimized sizes the display again
    }
}

void frmMain::onFormResize() {
    // A minimized window keeps the display at its last size.
    if (isMinimized()) {
        return;
    }
    const QRect outer = frameGeometry();
    // A window narrower or lower than the margins gives the display a size of 0, never less.
    const double width = std::max(0.0, Twips::fromPixelsX(outer.width()) - kDisplayWidthMargin);
    // At 96 dpi an outer size of 743 by 674 pixels is 11145 by 10110 twips, which leaves 6615 by
    // 9555, or 441 by 637 pixels. An outer width of 300 pixels is 4500 twips, 30 less than the
    // margin, and gives 0.
    const double height = std::max(0.0, Twips::fromPixelsY(outer.height()) - kDisplayHeightMargin);
    components_.display->widget()->resize(Twips::toPixelsX(width), Twips::toPixelsY(height));
}

void frmMain::closeEvent(QCloseEvent* event) {
    onFormUnload();
    // Accepted in every case: closing cannot be refused, whatever the clean-up ran into.
    event->accept();
}

void frmMain::onFormUnload() {
    // The window is going: no tick may poll the device once it is closed.
    Timer1->stop();
    if (recordWindows_) {
        // Told while the device is still open, before the Close below.
        recordWindows_->windowClosing();
    }
    // bVideoOpen is kFalse when no file was chosen or the board failed its test, and then there is
    // nothing to close.
    if (state_.bVideoOpen != kFalse) {
        // A failing Close must not keep the window open.
        ignoreFailure([&] { components_.video->Close(); });
    }
}
