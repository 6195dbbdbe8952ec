/*
 * Checks the main window of the application against a table of its controls and then drives it
 * through start-up, resizing, minimizing, closing and the switching of its inputs. Each test works
 * on a fresh MainRig, whose log records the calls that the window makes, so a test compares the
 * whole list of calls and notices an extra one as well as a missing one. The layout and
 * initial-state tests look at the window as constructed; the later ones first call load() or
 * loadOpen(), and often clear the log after it so that only the step under test is counted.
 */
#include "MainRig.h"
#include "ModalDriver.h"

#include "slots/ImageList.h"
#include "toolkit/Twips.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {
// Takes left, top, width and height, not two corners, and converts each on its own, so an expected
// width is the converted width and not the difference of two converted edges.
QRect twips(int left, int top, int width, int height) {
    return {Twips::toPixelsX(left), Twips::toPixelsY(top), Twips::toPixelsX(width),
            Twips::toPixelsY(height)};
}

// Gives the text by which the controls table knows a widget. For a line edit that is its content,
// so the "0ms" of txtGrabTime is compared as a caption.
QString captionOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* t = qobject_cast<QLineEdit*>(w))
        return t->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    // Spin controls, the list, the combo box, the slider and the display have no caption; their
    // rows hold "", which compares equal to this null string.
    return {};
}

// Controls that SetInputEnabled must turn off and on. Those lying inside Frame5 or Frame1 would
// read as disabled through their frame alone, while cmd1Shot, txtNum and udNum sit directly on the
// form and have to be switched themselves. The exposure slider is left out on purpose of the check
// that follows the two loops.
const QStringList kInputEnableGroup = {
    "cmd1Shot",    "txtNum",         "udNum",        "Frame5",       "Label8",
    "txtImageNum", "udImageNum",     "cmdImageLock", "lsvImageData", "Frame1",
    "Label2",      "cmbTriggerMode", "Label4"};

// Controls outside the group that must stay usable while it is off.
const QStringList kOutsideGroup = {
    "cmdContinuousGrabEx", "txtGrabTime",  "lbTotalCount", "cmdResetVideoConfFile",
    "cmdSaveImage",        "txtSendSio",   "txtReceive",   "txtSioOption",
    "cmdSendSio",          "cmdDispMinus", "cmdDispPlus",  "cmdDisp1",
    "cmdDispFull",         "chkAScope",    "chkNotDisp",   "cmdDisp_0",
    "cmdDisp_1",           "txtDispNo",    "ZelDisplayEx1"};
}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this before every test and every data row, so no row sees the window state or
    // the log of the one before it.
    void init() { rig = std::make_unique<MainRig>(); }
    // Runs after every test, failed ones included. The prompter is reached through the rig, so it
    // is checked before the reset; the check for shown windows comes after it, when the rig's own
    // window is gone.
    void cleanup() {
        if (rig) {
            HLD_VERIFY_NO_MESSAGE_LEFT(*rig->prompter);
        }
        rig.reset();
        HLD_VERIFY_NO_WINDOW_SHOWN();
    }

    void window() {
        QCOMPARE(rig->window->windowTitle(),
                 QStringLiteral("ZELSample - ビデオ連続取込 for HLD42"));
        QCOMPARE(rig->window->size(), QSize(Twips::toPixelsX(11145), Twips::toPixelsY(10110)));
        QVERIFY(rig->window->isWindow());
        // The available geometry leaves out task bars and the like, so the window is centred in
        // the space that it can really use.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // One pixel of slack covers an odd remainder. On a screen 800 wide, with centre 399, a
        // window 101 wide leaves 699 pixels: at x = 349 its centre is 399, at x = 350 it is 400,
        // and both pass.
        QVERIFY(qAbs(rig->window->geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(rig->window->geometry().center().y() - screen.center().y()) <= 1);
    }

    // One row for each control: object name, class, parent, caption and place. The place is in
    // twips relative to the parent, so a control in a frame counts from the frame's corner and not
    // from the form's.
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("place");
        // The control's name is also the row's tag, so a failure report names the control.
        auto row = [](const char* name, const char* cls, const char* parent, const QString& caption,
                      QRect place) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls)
                                << QString::fromLatin1(parent) << caption << place;
        };
        row("txtGrabTime", "QLineEdit", "frmMain", "0ms", twips(120, 240, 1455, 315));
        row("cmd1Shot", "QPushButton", "frmMain", "1Shot", twips(1800, 120, 1455, 495));
        row("cmdContinuousGrabEx", "QPushButton", "frmMain", "連続取り込み開始",
            twips(120, 720, 1575, 495));
        row("Label1", "QLabel", "frmMain", "取り込み枚数", twips(1800, 840, 1095, 255));
        row("txtNum", "QLineEdit", "frmMain", "0", twips(3000, 840, 840, 270));
        row("udNum", "UpDown", "frmMain", "", twips(3841, 840, 255, 270));
        row("Label3", "QLabel", "frmMain", "取り込まれた枚数", twips(240, 1320, 1455, 255));
        row("lbTotalCount", "QLabel", "frmMain", "", twips(1800, 1320, 975, 255));
        row("Frame5", "QGroupBox", "frmMain", "入力", twips(120, 1680, 4095, 2535));
        row("Frame1", "QGroupBox", "frmMain", "トリガ", twips(120, 4200, 4095, 1335));
        row("Frame2", "QGroupBox", "frmMain", "SIO", twips(120, 5640, 4095, 1335));
        row("cmdResetVideoConfFile", "QPushButton", "frmMain", "ビデオ設定ファイル再選択",
            twips(120, 7080, 2295, 435));
        row("cmdSaveImage", "QPushButton", "frmMain", "画像ファイル保存",
            twips(2520, 7080, 1695, 435));
        row("Frame4", "QGroupBox", "frmMain", "表示サイズ", twips(120, 7560, 4095, 795));
        row("chkAScope", "QCheckBox", "frmMain", "AScope", twips(120, 8520, 1695, 255));
        row("cmdDisp_0", "QPushButton", "frmMain", "←", twips(2400, 8520, 495, 375));
        row("cmdDisp_1", "QPushButton", "frmMain", "→", twips(3000, 8520, 495, 375));
        row("txtDispNo", "QLineEdit", "frmMain", "", twips(3600, 8520, 495, 270));
        row("chkNotDisp", "QCheckBox", "frmMain", "Not disp", twips(120, 8880, 1815, 375));
        // This is the size before the window is loaded. Once it is shown, the resize rule takes
        // over: the "designed" row of resize_data expects 6615 by 9555 twips instead of 6735 by
        // 7455.
        row("ZelDisplayEx1", "QWidget", "frmMain", "", twips(4440, 360, 6735, 7455));

        row("Label8", "QLabel", "Frame5", "画像枚数", twips(240, 360, 735, 255));
        row("txtImageNum", "QLineEdit", "Frame5", "10", twips(1080, 360, 720, 270));
        row("udImageNum", "UpDown", "Frame5", "", twips(1800, 360, 255, 270));
        row("cmdImageLock", "QPushButton", "Frame5", "ImageLock", twips(2160, 360, 1815, 375));
        row("lsvImageData", "QTreeWidget", "Frame5", "", twips(120, 840, 3855, 1455));

        row("Label2", "QLabel", "Frame1", "モード", twips(240, 360, 615, 255));
        row("cmbTriggerMode", "QComboBox", "Frame1", "", twips(960, 240, 1815, 300));
        row("Label4", "QLabel", "Frame1", "露光時間", twips(240, 840, 735, 255));
        row("sldExpTime", "QSlider", "Frame1", "", twips(1200, 720, 1935, 255));
        row("lbExpTime", "QLabel", "Frame1", "", twips(3240, 720, 735, 255));
        // From here to txtCycleTime the controls start at 1320 or lower in a frame only 1335 high,
        // so the frame clips all but a sliver of them. They exist, are enabled and are not hidden
        // in Qt's sense, which is what controls() checks.
        row("Label5", "QLabel", "Frame1", "RetryMode", twips(240, 1320, 975, 255));
        row("txtRetryMode", "QLineEdit", "Frame1", "Text1", twips(1200, 1320, 1095, 270));
        row("cmdSetRetryTime", "QPushButton", "Frame1", "Set", twips(2520, 1320, 1575, 180));
        row("Label6", "QLabel", "Frame1", "RetryTime", twips(240, 1680, 975, 255));
        row("Label7", "QLabel", "Frame1", "Mode", twips(1200, 1680, 495, 255));
        row("txtCycleTimeMode", "QLineEdit", "Frame1", "Text1", twips(1680, 1680, 615, 270));
        row("Label9", "QLabel", "Frame1", "Time", twips(2400, 1680, 495, 255));
        row("txtCycleTime", "QLineEdit", "Frame1", "Text2", twips(2880, 1680, 1095, 270));

        row("Label15", "QLabel", "Frame2", "送信データ", twips(240, 240, 975, 255));
        row("txtSendSio", "QLineEdit", "Frame2", "", twips(1200, 240, 1455, 270));
        row("Label14", "QLabel", "Frame2", "受信データ", twips(240, 600, 855, 255));
        row("txtReceive", "QLineEdit", "Frame2", "", twips(1200, 600, 1935, 270));
        row("Label16", "QLabel", "Frame2", "オプション", twips(240, 960, 855, 255));
        row("txtSioOption", "QLineEdit", "Frame2", "0", twips(1920, 960, 735, 270));
        row("cmdSendSio", "QPushButton", "Frame2", "送信", twips(2760, 840, 1215, 435));

        row("cmdDispMinus", "QPushButton", "Frame4", "－", twips(240, 240, 735, 435));
        row("cmdDispPlus", "QPushButton", "Frame4", "＋", twips(1080, 240, 735, 435));
        row("cmdDisp1", "QPushButton", "Frame4", "x1", twips(2280, 240, 735, 435));
        row("cmdDispFull", "QPushButton", "Frame4", "Full", twips(3120, 240, 735, 435));
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QString, caption);
        QFETCH(QRect, place);
        auto* w = rig->window->findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        // inherits() accepts derived classes too, so a row may name a base class, as the one for
        // ZelDisplayEx1 does with QWidget.
        QVERIFY2(w->inherits(className.toLatin1()), w->metaObject()->className());
        QCOMPARE(w->parentWidget()->objectName(), parentName);
        QCOMPARE(captionOf(w), caption);
        QCOMPARE(w->geometry(), place);
        if (auto* l = qobject_cast<QLabel*>(w)) {
            QCOMPARE(l->textFormat(), Qt::PlainText);  // a value is never read as markup
        }
        QVERIFY(w->isEnabled());
        // isHidden() tells whether the widget itself was hidden, whereas isVisible() would also
        // depend on the window being shown.
        QVERIFY(!w->isHidden());
    }

    void alignments_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("right");
        for (const char* n : {"txtGrabTime", "txtNum", "txtImageNum", "txtRetryMode",
                              "txtSioOption", "lbTotalCount", "lbExpTime"}) {
            QTest::newRow(n) << QString::fromLatin1(n) << true;
        }
        for (const char* n :
             {"txtCycleTimeMode", "txtCycleTime", "txtSendSio", "txtReceive", "txtDispNo"}) {
            QTest::newRow(n) << QString::fromLatin1(n) << false;
        }
    }
    // The two labels in the table must also have a box frame, which makes them look like fields;
    // line edits are checked for alignment only.
    void alignments() {
        QFETCH(QString, name);
        QFETCH(bool, right);
        auto* w = rig->window->findChild<QWidget*>(name);
        QVERIFY(w);
        Qt::Alignment a;
        if (auto* t = qobject_cast<QLineEdit*>(w))
            a = t->alignment();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            a = l->alignment();
            QCOMPARE(l->frameShape(), QFrame::Box);
        }
        // Only the right-hand bit counts. The value usually carries a vertical flag as well, so
        // comparing the whole of it with AlignRight would fail.
        QCOMPARE(bool(a & Qt::AlignRight), right);
    }

    // Looks at the window before load(), so these values come from its construction and not from a
    // device or a configuration file.
    void initialStates() {
        QTimer& timer = rig->window->timer1();
        QVERIFY(!timer.isActive());
        // In milliseconds; the timer has its interval from the start but does not run yet.
        QCOMPARE(timer.interval(), 10);
        QVERIFY(!rig->find<QCheckBox>("chkAScope")->isChecked());
        QVERIFY(!rig->find<QCheckBox>("chkNotDisp")->isChecked());
        auto* slider = rig->find<QSlider>("sldExpTime");
        QCOMPARE(slider->maximum(), 10000);
        QCOMPARE(slider->value(), 30);
        // Page Up and Page Down move by 50, the arrow keys by 10.
        QCOMPARE(slider->pageStep(), 50);
        QCOMPARE(slider->singleStep(), 10);
        auto* list = rig->find<QTreeWidget>("lsvImageData");
        QCOMPARE(list->columnCount(), 3);
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("Handle"));
        QCOMPARE(list->headerItem()->text(1), QStringLiteral("Num"));
        QCOMPARE(list->headerItem()->text(2), QStringLiteral("Info"));
        // The three columns take 700 + 600 + 2000 = 3300 twips, which fits in the list's width of
        // 3855.
        QCOMPARE(list->header()->sectionSize(0), Twips::toPixelsX(700));
        QCOMPARE(list->header()->sectionSize(1), Twips::toPixelsX(600));
        QCOMPARE(list->header()->sectionSize(2), Twips::toPixelsX(2000));
        QCOMPARE(list->topLevelItemCount(), 0);
        QCOMPARE(rig->find<QComboBox>("cmbTriggerMode")->count(), 0);
        const SessionState& s = rig->window->state();
        QCOMPARE(s.bVideoOpen, kFalse);
        QCOMPARE(s.bContinuous, kFalse);
        QCOMPARE(s.lGrabSlot, 0);
        QCOMPARE(s.lDispFrame, 0);
        QVERIFY(s.strVideoConfFile.isEmpty());
    }

    void startUp() {
        rig->load();
        QVERIFY(rig->window->isVisible());
        // The display is initialized before the configuration dialog is asked for. The exact list
        // also shows that no device is opened here, in line with bVideoOpen staying false below.
        QCOMPARE(rig->log.calls(), (QStringList{"Initialize", "ShowConfDialog"}));
        QCOMPARE(rig->memories.size(), 16);
        for (int slot = 0; slot < 16; ++slot) {
            // The cast gives both sides the same pointer type, so the comparison is one of
            // identity: the slot holds the very object that the rig made for it.
            QCOMPARE(&rig->window->objImageMemory()(slot),
                     static_cast<ZelImageMemory*>(rig->memory(slot)));
            QCOMPARE(rig->window->tImgInfo()(slot), ImgInfo{});
        }
        // Slots run from 0 to 15; index 16, one past the last that start-up fills, may be asked
        // about and is empty.
        QVERIFY(rig->window->objImageMemory().isEmpty(16));
        QCOMPARE(rig->window->tImgInfo().FindFreeSlot(), 0);
        QCOMPARE(rig->window->state().bVideoOpen, kFalse);
        QCOMPARE(rig->window->state().bContinuous, kFalse);
    }

    // A failed memory or display does not stop start-up: the window still appears and the dialog
    // is still asked for.
    void startUpSkipsFailures() {
        // The failures have to be set before load(), because that is when the memories are created
        // and the display is initialized.
        rig->failMemoryCreation = {3};
        rig->display->failures().fail("Initialize");
        rig->window->tImgInfo()(3).lHandle = 77;  // reset even though its memory failed
        rig->load();
        QVERIFY(rig->window->isVisible());
        QCOMPARE(rig->log.calls(), (QStringList{"Initialize", "ShowConfDialog"}));
        QVERIFY(rig->window->objImageMemory().isEmpty(3));
        // Slot 4 is filled although slot 3 failed, so creation goes on past the gap and 16 - 1 =
        // 15 memories exist.
        QVERIFY(!rig->window->objImageMemory().isEmpty(4));
        QCOMPARE(rig->memories.size(), 15);
        QCOMPARE(rig->window->tImgInfo()(3), ImgInfo{});
    }

    // The display gets the outer size less 4530 twips across and 555 down, never below zero. At a
    // width of exactly 4530 it is 0 wide but still 6000 - 555 = 5445 high; at 3000 by 450 both
    // differences are negative, -1530 and -105, and both become 0.
    void resize_data() {
        QTest::addColumn<int>("outerWidth");
        QTest::addColumn<int>("outerHeight");
        QTest::addColumn<QSize>("display");
        QTest::newRow("designed") << 11145 << 10110
                                  << QSize(Twips::toPixelsX(11145 - 4530),
                                           Twips::toPixelsY(10110 - 555));
        QTest::newRow("wider") << 15000 << 9000
                               << QSize(Twips::toPixelsX(15000 - 4530),
                                        Twips::toPixelsY(9000 - 555));
        QTest::newRow("margin wide") << 4530 << 6000 << QSize(0, Twips::toPixelsY(6000 - 555));
        QTest::newRow("narrower than margins") << 3000 << 450 << QSize(0, 0);
    }
    void resize() {
        QFETCH(int, outerWidth);
        QFETCH(int, outerHeight);
        QFETCH(QSize, display);
        rig->load();
        setOuterSize(Twips::toPixelsX(outerWidth), Twips::toPixelsY(outerHeight));
        QCOMPARE(rig->display->size(), display);
        // Only the size follows the window; the top left corner stays where the form puts it.
        QCOMPARE(rig->display->pos(), QPoint(Twips::toPixelsX(4440), Twips::toPixelsY(360)));
    }

    void minimizedKeepsTheDisplaySize() {
        rig->load();
        const QSize designed = rig->display->size();
        rig->window->showMinimized();
        QTRY_VERIFY(rig->window->isMinimized());
        // A resize that arrives while minimized leaves the display as it is.
        const QSize marker(10, 10);
        // 10 by 10 is a size that the resize rule would not give for this window, so finding it
        // unchanged shows that the event was ignored and not that it happened to give the same
        // result.
        rig->display->resize(marker);
        QResizeEvent resize(QSize(300, 300), rig->window->size());
        // sendEvent delivers at once, so the display can be compared on the next line without
        // waiting.
        QApplication::sendEvent(rig->window.get(), &resize);
        QCOMPARE(rig->display->size(), marker);
        // Restoring sizes it again from the window's outer size.
        rig->window->showNormal();
        // The window system may apply the change of state later, hence the waiting forms here and
        // below.
        QTRY_VERIFY(!rig->window->isMinimized());
        QTRY_COMPARE(rig->display->size(), designed);
    }

    void closingWithoutADeviceCallsNothing() {
        rig->load();
        // Drops the start-up calls, so that the empty log below speaks for close() alone.
        rig->log.clear();
        QVERIFY(rig->window->close());
        QVERIFY(rig->log.calls().isEmpty());
    }

    void closingWithTheDeviceOpenClosesItOnce_data() {
        QTest::addColumn<bool>("closeFails");
        QTest::newRow("Close succeeds") << false;
        QTest::newRow("Close fails") << true;
    }
    // A failing Close neither keeps the window open nor is tried again: in both rows the log holds
    // one "Close" and the window disappears.
    void closingWithTheDeviceOpenClosesItOnce() {
        QFETCH(bool, closeFails);
        rig->loadOpen();
        QCOMPARE(rig->window->state().bVideoOpen, kTrue);
        if (closeFails) {
            rig->video->failures().fail("Close", 9);
        }
        rig->log.clear();
        QVERIFY(rig->window->close());
        QVERIFY(!rig->window->isVisible());
        QCOMPARE(rig->log.calls(), QStringList{"Close"});
    }

    void inputEnableGroup() {
        rig->load();
        rig->window->SetInputEnabled(false);
        for (const QString& name : kInputEnableGroup) {
            auto* w = rig->window->findChild<QWidget*>(name);
            QVERIFY2(!w->isEnabled(), qPrintable(name));
        }
        for (const QString& name : kOutsideGroup) {
            auto* w = rig->window->findChild<QWidget*>(name);
            QVERIFY2(w->isEnabled(), qPrintable(name));
        }
        // Inside a disabled frame the slider cannot be operated, though it was not switched.
        auto* slider = rig->find<QSlider>("sldExpTime");
        QVERIFY(!slider->isEnabled());
        // Qt sets WA_ForceDisabled on a widget disabled by its own setEnabled(false). Without it
        // the slider is off only through Frame1, and comes back by itself when the frame is
        // enabled.
        QVERIFY(!slider->testAttribute(Qt::WA_ForceDisabled));
        const int position = slider->value();
        QTest::mouseClick(slider, Qt::LeftButton, {}, slider->rect().center());
        // On an enabled slider Page Up would add the page step of 50, so an unchanged value shows
        // that the key had no effect.
        QTest::keyClick(slider, Qt::Key_PageUp);
        QCOMPARE(slider->value(), position);

        rig->window->SetInputEnabled(true);
        for (const QString& name : kInputEnableGroup + kOutsideGroup) {
            QVERIFY2(rig->window->findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
        }
        QVERIFY(slider->isEnabled());
        // Still just the two start-up calls: switching the inputs off and on touches neither the
        // device nor the display.
        QCOMPARE(rig->log.calls(), (QStringList{"Initialize", "ShowConfDialog"}));
    }

  private:
    // Resizes the shown window so that its outer size, border and title included, is as given.
    void setOuterSize(int width, int height) {
        // resize() sets the size without the border, so the border is measured and taken off
        // first. With a border of 10 by 30 in all, an outer size of 700 by 600 asks for 690 by
        // 570.
        const QSize border = rig->window->frameGeometry().size() - rig->window->size();
        rig->window->resize(width - border.width(), height - border.height());
        QTRY_COMPARE(rig->window->frameGeometry().size(), QSize(width, height));
    }

    std::unique_ptr<MainRig> rig;
};

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
