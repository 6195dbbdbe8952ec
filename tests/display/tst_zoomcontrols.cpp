/*
 * Clicks the magnification and AScope controls and checks three things together: what is written
 * to the display, what it then holds, and which step buttons remain enabled. Most tests run on the
 * opened rig and replay short strings of clicks, one character per click. A test that needs the
 * device closed replaces the rig with a new one, and the read-back test wires the controls by hand
 * to a display that limits its values. Results depend on the order of clicks, since a step starts
 * from the value the display holds and a button switched off ignores later clicks.
 */
#include "MainRig.h"
#include "RigActions.h"

#include "display/ZoomControls.h"
#include "toolkit/Messages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace {
// Filter for usableInAnySituation, where a running acquisition may add other entries to the log.
const QStringList kZoomCalls = {"Zoom=", "AScope=", "GetImageInfo"};

// A display that keeps its magnification within 0.75 to 10.0, whatever it is told: what it
// reports afterwards is not what was written.
class ClampingDisplay : public QWidget, public ZelDisplayEx {
  public:
    double zoom = 1.0;
    double Zoom() override { return zoom; }
    // A request for 0.5 is held as 0.75 and one for 10.5 as 10.0, so a caller that trusted its own
    // request would set the buttons differently.
    void setZoom(double value) override { zoom = std::clamp(value, 0.75, 10.0); }
    void setAScope(qint32) override {}
    void Initialize() override {}
    void Display(ZelImageMemory&) override {}
    // The object is both the display and its widget, so it returns itself.
    QWidget* widget() override { return this; }
};

// The situations in which the zoom controls must stay usable.
enum class Situation { Open, Closed, FailedOpen, Continuous };
}  // namespace

// Makes the enum known to Qt's meta-type system so that it can be a test data column. The macro
// must stand outside any namespace, hence its place after the closing brace.
Q_DECLARE_METATYPE(Situation)

class TestZoomControls : public OpenedRigTest {
    Q_OBJECT
  private slots:
    // Stepping from x1: the buttons follow the ends of the range 0.5 to 10.5. "-" and "+" are
    // the step buttons, "1" is x1; a disabled button takes no click.
    void stepping_data() {
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("minusEnabled");
        QTest::addColumn<bool>("plusEnabled");

        // Builds the writes for x1 followed by 18 plus clicks: 1, 1.5, 2 and so on up to 1.0 + 0.5
        // * 18 = 10, which is 19 entries.
        QStringList upTo10{"Zoom=1"};
        for (int i = 1; i <= 18; ++i) {
            upTo10 << QStringLiteral("Zoom=%1").arg(1.0 + 0.5 * i);
        }
        const QString plus18(18, QLatin1Char('+'));

        QTest::newRow("x1") << "1" << QStringList{"Zoom=1"} << 1.0 << true << true;
        QTest::newRow("x1, minus")
            << "1-" << QStringList{"Zoom=1", "Zoom=0.5"} << 0.5 << false << true;
        // The second minus meets a disabled button, so there are two writes for three clicks.
        QTest::newRow("x1, minus, minus again (disabled)")
            << "1--" << QStringList{"Zoom=1", "Zoom=0.5"} << 0.5 << false << true;
        QTest::newRow("x1, minus, plus re-enables minus")
            << "1-+" << QStringList{"Zoom=1", "Zoom=0.5", "Zoom=1"} << 1.0 << true << true;
        QTest::newRow("x1, minus, x1 re-enables minus")
            << "1-1" << QStringList{"Zoom=1", "Zoom=0.5", "Zoom=1"} << 1.0 << true << true;
        // Plus goes off only above 10, so at exactly 10.0 one more step is allowed and 10.5 is the
        // highest value that steps from x1 can reach.
        QTest::newRow("x1, plus x18: 10.0 keeps plus")
            << "1" + plus18 << upTo10 << 10.0 << true << true;
        QTest::newRow("x1, plus x19: 10.5 disables plus")
            << "1" + plus18 + "+" << upTo10 + QStringList{"Zoom=10.5"} << 10.5 << true << false;
        // The 19th plus reaches 10.5 and switches the button off; the 20th adds no write.
        QTest::newRow("x1, plus x20 (the last one disabled)")
            << "1" + plus18 + "++" << upTo10 + QStringList{"Zoom=10.5"} << 10.5 << true << false;
        QTest::newRow("x1, plus x19, minus re-enables plus")
            << "1" + plus18 + "+-" << upTo10 + QStringList{"Zoom=10.5", "Zoom=10"} << 10.0 << true
            << true;
        QTest::newRow("x1, plus x19, x1 re-enables plus")
            << "1" + plus18 + "+1" << upTo10 + QStringList{"Zoom=10.5", "Zoom=1"} << 1.0 << true
            << true;
    }
    // The log is not cleared before the clicks, so this also relies on it being empty after init.
    // Reads of the magnification leave no entry, which is why the list holds writes alone.
    void stepping() {
        QFETCH(QString, clicks);
        QFETCH(QStringList, writes);
        QFETCH(double, zoom);
        QFETCH(bool, minusEnabled);
        QFETCH(bool, plusEnabled);
        play(clicks);
        QCOMPARE(rig->log.calls(), writes);
        QCOMPARE(rig->display->zoom, zoom);
        QCOMPARE(minus()->isEnabled(), minusEnabled);
        QCOMPARE(plus()->isEnabled(), plusEnabled);
    }

    // The step starts from what the display holds, not from a value the tool remembers.
    void stepStartsFromTheDisplaysValue() {
        // Setting the field directly bypasses the controls and the log, as if the display had
        // changed by itself. A remembered 1.0 would give 1.5 here instead of 3.75.
        rig->display->zoom = 3.25;
        click(plus());
        QCOMPARE(rig->log.calls(), QStringList{"Zoom=3.75"});
        // 0.75 - 0.5 gives 0.25, which is not above 0.5, so minus goes off. The value is not
        // raised to 0.5.
        rig->display->zoom = 0.75;
        click(minus());
        QCOMPARE(rig->display->zoom, 0.25);
        QVERIFY(!minus()->isEnabled());
    }

    // The enabled tests read the magnification back from the display after writing it.
    void buttonsFollowTheValueReadBack_data() {
        QTest::addColumn<int>("plusClicks");
        QTest::addColumn<QString>("button");
        QTest::addColumn<double>("held");
        QTest::addColumn<bool>("minusEnabled");
        QTest::addColumn<bool>("plusEnabled");
        // 0.5 is asked for, 0.75 is held: more than 0.5, so minus stays usable.
        QTest::newRow("minus from 1.0") << 0 << "minus" << 0.75 << true << true;
        // 10.5 is asked for, 10.0 is held: not more than 10, so plus stays usable.
        QTest::newRow("plus from 10.0") << 18 << "plus" << 10.0 << true << true;
    }
    void buttonsFollowTheValueReadBack() {
        QFETCH(int, plusClicks);
        QFETCH(QString, button);
        QFETCH(double, held);
        QFETCH(bool, minusEnabled);
        QFETCH(bool, plusEnabled);
        // Builds its own set of controls because the rig's display holds exactly what it is told.
        // Locals are destroyed in reverse order, so zoom goes before the panel that owns the
        // buttons it was given.
        CallLog log;
        FakeZelVideo video(log);
        ClampingDisplay display;
        SessionState state;
        QWidget panel;
        // The panel is the parent of all three controls and deletes them, so they need no delete
        // here.
        auto* cmdMinus = new QPushButton(QStringLiteral("－"), &panel);
        auto* cmdPlus = new QPushButton(QStringLiteral("＋"), &panel);
        cmdPlus->move(0, 40);
        auto* chk = new QCheckBox(QStringLiteral("AScope"), &panel);
        chk->move(0, 80);
        ZoomControls zoom(video, display, state, *cmdMinus, *cmdPlus, *chk);
        // No window connects these buttons, so the test does it. The panel as context object ends
        // the connections when it is destroyed.
        connect(cmdMinus, &QPushButton::clicked, &panel, [&] { zoom.onCmdDispMinusClick(); });
        connect(cmdPlus, &QPushButton::clicked, &panel, [&] { zoom.onCmdDispPlusClick(); });
        panel.show();
        // Called directly, as there is no x1 button on this panel; it brings the display to 1.0
        // before the steps.
        zoom.onCmdDisp1Click();
        // 18 clicks go from 1.0 to 10.0, the upper limit of this display, so the measured plus
        // click asks for 10.5 and gets 10.0.
        for (int i = 0; i < plusClicks; ++i) {
            QTest::mouseClick(cmdPlus, Qt::LeftButton);
        }
        QTest::mouseClick(button == QLatin1String("plus") ? cmdPlus : cmdMinus, Qt::LeftButton);
        QCOMPARE(display.zoom, held);
        QCOMPARE(cmdMinus->isEnabled(), minusEnabled);
        QCOMPARE(cmdPlus->isEnabled(), plusEnabled);
    }

    // Full fits the image into the display area: the smaller of the two ratios wins.
    void fullFitsTheImage_data() {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<double>("zoom");
        // 320 / 640 = 0.5 across and 240 / 240 = 1.0 down, so 0.5 is used; the larger ratio would
        // cut off the width.
        QTest::newRow("ratios 0.5 and 1.0") << QSize(320, 240) << QSizeF(640, 240) << 0.5;
        QTest::newRow("ratios 1.0 and 0.5") << QSize(320, 240) << QSizeF(320, 480) << 0.5;
        QTest::newRow("equal ratios 1.0") << QSize(320, 240) << QSizeF(320, 240) << 1.0;
        QTest::newRow("equal ratios 2.0") << QSize(320, 240) << QSizeF(160, 120) << 2.0;
        // The fitted value is not rounded to a multiple of 0.5.
        QTest::newRow("ratios 0.73 and 1.0") << QSize(73, 100) << QSizeF(100, 100) << 0.73;
        // The fitted value may lie far above 10.5, the end of the range for stepping.
        QTest::newRow("ratios 32 and 24") << QSize(320, 240) << QSizeF(10, 10) << 24.0;
    }
    void fullFitsTheImage() {
        QFETCH(QSize, area);
        QFETCH(QSizeF, image);
        QFETCH(double, zoom);
        rig->display->resize(area);
        rig->video->imageWidth = image.width();
        rig->video->imageHeight = image.height();
        click(full());
        // The expected ratios hold only if the area really has the requested size, so this
        // confirms that neither a layout nor the click has changed it.
        QCOMPARE(rig->display->size(), area);
        // Exactly two calls in this order: the size has to be known before the magnification can
        // be written.
        QCOMPARE(rig->log.calls().size(), 2);
        QCOMPARE(rig->log.calls().first(), QStringLiteral("GetImageInfo"));
        QVERIFY(rig->log.calls().last().startsWith(QLatin1String("Zoom=")));
        QCOMPARE(rig->display->zoom, zoom);
        QVERIFY(minus()->isEnabled());
        QVERIFY(plus()->isEnabled());
    }

    // The size is asked for anew at every click.
    void fullAsksForTheSizeEveryTime() {
        rig->display->resize(320, 240);
        rig->video->imageWidth = 640;
        rig->video->imageHeight = 240;
        click(full());
        // The first click fitted 320 / 640 = 0.5. The new size gives 320 / 160 = 2.0, while a size
        // kept from the first click would give 0.5 again.
        rig->video->imageWidth = 160;
        rig->video->imageHeight = 120;
        click(full());
        QCOMPARE(rig->log.count("GetImageInfo"), 2);
        QCOMPARE(rig->display->zoom, 2.0);
    }

    // Stepping after Full keeps the fitted value's fractional offset.
    void stepsAfterAFittedValue() {
        // 73 / 100 = 0.73 is the smaller ratio. Minus leads to 0.23 and goes off, and plus leads
        // back to 0.73 and switches it on again. QCOMPARE compares doubles with a small relative
        // tolerance, so rounding in these sums does no harm.
        rig->display->resize(73, 100);
        rig->video->imageWidth = 100;
        rig->video->imageHeight = 100;
        click(full());
        QCOMPARE(rig->display->zoom, 0.73);
        click(minus());
        QCOMPARE(rig->display->zoom, 0.73 - 0.5);
        QVERIFY(!minus()->isEnabled());
        QVERIFY(plus()->isEnabled());
        click(plus());
        QCOMPARE(rig->display->zoom, 0.73);
        QVERIFY(minus()->isEnabled());
        QVERIFY(plus()->isEnabled());
    }

    // Full enables both buttons whatever it fits, so one more step is possible past either end;
    // a step below 0 is passed on to the display.
    void fullEnablesBothButtons_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QSizeF>("image");  // on a 320x240 area
        QTest::addColumn<double>("fitted");
        QTest::addColumn<QString>("after");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("minusEnabled");
        QTest::addColumn<bool>("plusEnabled");
        // x1 and 19 steps of 0.5 end at 10.5, where plus is off.
        const QString to10_5 = "1" + QString(19, QLatin1Char('+'));
        // 320 / 800 and 240 / 600 both give 0.4, and one step down gives about -0.1.
        QTest::newRow("minus was off, fits 0.4, minus once")
            << "1-" << QSizeF(800, 600) << 0.4 << "-" << 0.4 - 0.5 << false << true;
        // 0.5 - 0.5 is exactly 0 in binary floating point. That matters because the relative
        // tolerance of QCOMPARE leaves no room around 0.
        QTest::newRow("minus was off, fits 0.5, minus once")
            << "1-" << QSizeF(640, 480) << 0.5 << "-" << 0.0 << false << true;
        // 24 + 0.5 = 24.5 is above 10, so this one step switches plus off again.
        QTest::newRow("plus was off, fits 24, plus once")
            << to10_5 << QSizeF(10, 10) << 24.0 << "+" << 24.5 << true << false;
        QTest::newRow("plus was off, fits 10.0, plus once")
            << to10_5 << QSizeF(32, 24) << 10.0 << "+" << 10.5 << true << false;
        // At 23.5 plus is still on although the value is above 10: the step down does not switch
        // it off.
        QTest::newRow("plus was off, fits 24, minus once")
            << to10_5 << QSizeF(10, 10) << 24.0 << "-" << 23.5 << true << true;
    }
    void fullEnablesBothButtons() {
        QFETCH(QString, before);
        QFETCH(QSizeF, image);
        QFETCH(double, fitted);
        QFETCH(QString, after);
        QFETCH(double, zoom);
        QFETCH(bool, minusEnabled);
        QFETCH(bool, plusEnabled);
        play(before);
        // Guards the setup: one button must be off, or the later check that Full enables both
        // would prove nothing.
        QVERIFY(!minus()->isEnabled() || !plus()->isEnabled());
        rig->display->resize(320, 240);
        rig->video->imageWidth = image.width();
        rig->video->imageHeight = image.height();
        click(full());
        QCOMPARE(rig->display->zoom, fitted);
        QVERIFY(minus()->isEnabled());
        QVERIFY(plus()->isEnabled());
        // Leaves only the step after Full in the log, so the count of 1 below shows that the step
        // was a single write, even for a value below 0.
        rig->log.clear();
        play(after);
        QCOMPARE(rig->log.calls().size(), 1);
        QCOMPARE(rig->display->zoom, zoom);
        QCOMPARE(minus()->isEnabled(), minusEnabled);
        QCOMPARE(plus()->isEnabled(), plusEnabled);
    }

    // No size to fit: the magnification and both buttons stay as they were.
    void fullWithoutAnImageSize_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        // A zero would be a divisor in the ratio, and a negative size would give a negative
        // magnification; both count as no size.
        QTest::newRow("width 0") << 0.0 << 480.0;
        QTest::newRow("height 0") << 640.0 << 0.0;
        QTest::newRow("both 0") << 0.0 << 0.0;
        QTest::newRow("negative width") << -640.0 << 480.0;
        QTest::newRow("negative height") << 640.0 << -1.0;
    }
    void fullWithoutAnImageSize() {
        QFETCH(double, width);
        QFETCH(double, height);
        // Starts at 0.5 with minus off. A Full that went through would enable minus, so the
        // unchanged button shows that it stopped.
        play("1-");
        rig->log.clear();
        rig->video->imageWidth = width;
        rig->video->imageHeight = height;
        click(full());
        // The size is asked for, and then nothing is written.
        QCOMPARE(rig->log.calls(), QStringList{"GetImageInfo"});
        QCOMPARE(rig->display->zoom, 0.5);
        QVERIFY(!minus()->isEnabled());
        QVERIFY(plus()->isEnabled());
    }

    // Full needs an open device; without one it asks the device nothing.
    void fullWithoutAnOpenDevice_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("dialog closed") << "closed";
        QTest::newRow("open failed") << "open fails";
        QTest::newRow("another board") << "board";
    }
    void fullWithoutAnOpenDevice() {
        QFETCH(QString, how);
        // Replaces the rig that init has already opened, since these cases need one whose device
        // never opened. The assignment builds the new rig before it destroys the old one.
        rig = std::make_unique<MainRig>();
        if (how == QLatin1String("closed")) {
            rig->load();
        } else if (how == QLatin1String("open fails")) {
            // The failure has to be set before loadOpen, because the open call happens in there.
            rig->video->failures().fail(QStringLiteral("Open"), 3);
            rig->loadOpen();
            QCOMPARE(rig->prompter->take(), Messages::openFailed(3));
        } else {
            // The open is made with a different board type, which ends in its own message and also
            // leaves bVideoOpen false.
            rig->video->boardType = 3;
            rig->loadOpen();
            QCOMPARE(rig->prompter->take(), Messages::notHld42());
        }
        QCOMPARE(rig->window->state().bVideoOpen, kFalse);
        // x1 and minus work without a device, so the test can still reach 0.5 with minus off.
        play("1-");
        rig->log.clear();
        click(full());
        // Neither the size query nor a write appears, unlike the case of an open device that
        // reports no size.
        QVERIFY(rig->log.calls().isEmpty());
        QCOMPARE(rig->display->zoom, 0.5);
        QVERIFY(!minus()->isEnabled());
        QVERIFY(plus()->isEnabled());
    }

    // A failing display or device leaves the magnification and both buttons as they were, and
    // the tool says nothing.
    void failureChangesNothing_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("failing");  // display member, or "GetImageInfo"
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<double>("zoom");
        // Each click would change a button if it went through: minus is off at 0.5, plus at 10.5.
        const QString to10_5 = "1" + QString(19, QLatin1Char('+'));
        // The log records the attempted write of 1 even though it fails, while the display keeps
        // 0.5.
        QTest::newRow("x1, write fails") << "1-"
                                         << "1"
                                         << "setZoom" << QStringList{"Zoom=1"} << 0.5;
        QTest::newRow("plus, write fails") << "1-"
                                           << "+"
                                           << "setZoom" << QStringList{"Zoom=1"} << 0.5;
        // A step reads the magnification before it writes. When the read fails there is nothing to
        // write, so the expected list is empty.
        QTest::newRow("plus, read fails") << "1-"
                                          << "+"
                                          << "Zoom" << QStringList{} << 0.5;
        QTest::newRow("minus, write fails") << to10_5 << "-"
                                            << "setZoom" << QStringList{"Zoom=10"} << 10.5;
        QTest::newRow("minus, read fails") << to10_5 << "-"
                                           << "Zoom" << QStringList{} << 10.5;
        // The area and the image are both 320x240 in this test, so Full tries to write 1.
        QTest::newRow("Full, write fails")
            << "1-"
            << "F"
            << "setZoom" << QStringList{"GetImageInfo", "Zoom=1"} << 0.5;
        // Without an answer from the device no write is attempted.
        QTest::newRow("Full, GetImageInfo fails")
            << "1-"
            << "F"
            << "GetImageInfo" << QStringList{"GetImageInfo"} << 0.5;
    }
    void failureChangesNothing() {
        QFETCH(QString, before);
        QFETCH(QString, button);
        QFETCH(QString, failing);
        QFETCH(QStringList, calls);
        QFETCH(double, zoom);
        play(before);
        const bool minusBefore = minus()->isEnabled();
        const bool plusBefore = plus()->isEnabled();
        // Exactly one button is off, so switching either of them wrongly would show in the
        // comparison at the end.
        QVERIFY(minusBefore != plusBefore);
        rig->display->resize(320, 240);
        rig->video->imageWidth = 320;
        rig->video->imageHeight = 240;
        // GetImageInfo belongs to the video device and the other two names to the display, so the
        // failure is set on the matching object.
        if (failing == QLatin1String("GetImageInfo")) {
            rig->video->failures().fail(failing, 4);
        } else {
            rig->display->failures().fail(failing, 4);
        }
        rig->log.clear();
        play(button);
        QCOMPARE(rig->log.calls(), calls);
        // Reads the field and not Zoom(), so a failure set for reading does not affect the check.
        QCOMPARE(rig->display->zoom, zoom);
        QCOMPARE(minus()->isEnabled(), minusBefore);
        QCOMPARE(plus()->isEnabled(), plusBefore);
        // The failed click must not have closed the window.
        QVERIFY(rig->window->isVisible());
    }

    void aScope_data() {
        QTest::addColumn<bool>("tristate");
        QTest::addColumn<QStringList>("writes");  // one click after another
        QTest::newRow("check, uncheck, check")
            << false << QStringList{"AScope=1", "AScope=0", "AScope=1"};
        // Unchecked, grayed, checked, unchecked: the grayed state writes 0.
        QTest::newRow("through the grayed state")
            << true << QStringList{"AScope=0", "AScope=1", "AScope=0"};
    }
    void aScope() {
        QFETCH(bool, tristate);
        QFETCH(QStringList, writes);
        // The expected writes start from an unchecked box; a checked one would shift the whole
        // sequence by a click.
        QVERIFY(!aScopeBox()->isChecked());
        aScopeBox()->setTristate(tristate);
        for (qsizetype i = 0; i < writes.size(); ++i) {
            clickAScope();
            // The log is kept over the whole loop, so entry i belongs to click i. value() returns
            // an empty string for a missing entry, which makes the comparison fail without an
            // index out of range.
            QCOMPARE(rig->log.calls().value(i), writes[i]);
            QCOMPARE(rig->display->aScope, writes[i].endsWith(QLatin1Char('1')) ? 1 : 0);
        }
        // One write per click and nothing extra, which the loop alone would not notice.
        QCOMPARE(rig->log.calls().size(), writes.size());
    }

    // The controls are outside the input-enable group: they work with the device closed and
    // while a continuous acquisition runs; Full alone needs the open device.
    void usableInAnySituation_data() {
        QTest::addColumn<Situation>("situation");
        QTest::newRow("device open") << Situation::Open;
        QTest::newRow("device closed") << Situation::Closed;
        QTest::newRow("open failed") << Situation::FailedOpen;
        QTest::newRow("continuous acquisition") << Situation::Continuous;
    }
    void usableInAnySituation() {
        QFETCH(Situation, situation);
        enter(situation);
        rig->display->resize(320, 240);
        rig->video->imageWidth = 640;
        rig->video->imageHeight = 240;
        rig->log.clear();
        for (QWidget* w :
             QList<QWidget*>{minus(), plus(), rig->find("cmdDisp1"), full(), aScopeBox()}) {
            // The message names the control, since a plain failure inside the loop would not tell
            // which one was disabled.
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        }
        // Returns to 1.0, so the fitted 320 / 640 = 0.5 that follows is a real change.
        play("1-+");
        clickAScope();
        click(full());
        QStringList expected{"Zoom=1", "Zoom=0.5", "Zoom=1", "AScope=1"};
        // Full adds its query and write only where the device is open, and a continuous run counts
        // as open.
        if (situation == Situation::Open || situation == Situation::Continuous) {
            expected << "GetImageInfo"
                     << "Zoom=0.5";
        }
        QCOMPARE(rig->log.only(kZoomCalls), expected);
        // Using the controls must neither stop a running acquisition nor start one.
        QCOMPARE(rig->window->state().bContinuous,
                 situation == Situation::Continuous ? kTrue : kFalse);
    }

  private:
    // The controls are looked up anew at each use, so these stay valid after a test has replaced
    // rig.
    QPushButton* minus() const { return rig->find<QPushButton>("cmdDispMinus"); }
    QPushButton* plus() const { return rig->find<QPushButton>("cmdDispPlus"); }
    QPushButton* full() const { return rig->find<QPushButton>("cmdDispFull"); }
    QCheckBox* aScopeBox() const { return rig->find<QCheckBox>("chkAScope"); }
    void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void clickAScope() {
        // Clicks near the left edge at half height, where the check mark is. A checkbox reacts
        // only over its mark and label, so the centre of a wide one could miss.
        QTest::mouseClick(aScopeBox(), Qt::LeftButton, {}, QPoint(8, aScopeBox()->height() / 2));
    }

    // "1" x1, "F" Full, "-" minus, "+" plus, one real click each.
    void play(const QString& clicks) {
        // Any character other than "1", "F" and "-" counts as plus, so a typing error in a data
        // row would become a plus click.
        for (const QChar c : clicks) {
            if (c == QLatin1Char('1')) {
                clickButton(*rig, "cmdDisp1");
            } else if (c == QLatin1Char('F')) {
                click(full());
            } else {
                click(c == QLatin1Char('-') ? minus() : plus());
            }
        }
    }

    // Brings the rig into the given situation. Open needs no work, since the rig is already open
    // after init. A failed check in here returns only from this helper: the test is marked as
    // failed, but its caller goes on.
    void enter(Situation situation) {
        if (situation == Situation::Closed || situation == Situation::FailedOpen) {
            rig = std::make_unique<MainRig>();
            if (situation == Situation::FailedOpen) {
                rig->video->failures().fail(QStringLiteral("Open"), 3);
                rig->loadOpen();
                // Takes the message about the failed open, so it does not stay with the prompter.
                QVERIFY(!rig->prompter->take().text.isEmpty());
            } else {
                rig->load();
            }
        } else if (situation == Situation::Continuous) {
            startContinuousRun(*rig);
            QCOMPARE(rig->window->state().bContinuous, kTrue);
            // Confirms that the run has disabled the input group, so controls found enabled
            // afterwards must lie outside it.
            QVERIFY(!rig->find("Frame1")->isEnabled());
        }
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so its generated moc
// code has to be included after it.
QTEST_MAIN(TestZoomControls)
#include "tst_zoomcontrols.moc"
