/*
 * Drives the trigger list, the exposure slider and the retry and cycle-time boxes of the main
 * window with simulated mouse and key events, then compares the calls recorded in the rig's log
 * with the expected ones. Device calls and message boxes share that log, so one comparison covers
 * values, order and absence of extra calls. Tests that take the inherited rig as it stands count
 * on exposure 30, list entry 0 and an empty log. Those that need other device settings build a new
 * rig, configure its fake video device and then open the window, because the open sequence reads
 * the settings.
 */
#include "MainRig.h"
#include "RigActions.h"

#include "device/ZelError.h"
#include "toolkit/DropDownList.h"
#include "toolkit/Messages.h"
#include "toolkit/RaisedError.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>

namespace {
// The filter for tests whose log may also hold calls unrelated to the settings, such as those of
// opening or of a continuous run. MsgBox is among the names so that an unexpected error message
// breaks the comparison instead of being filtered out.
const QStringList kSettingCalls = {"SetTriggerMode", "SetExposureTime", "SetRetryMode",
                                   "SetCycleTime", "MsgBox"};

// Builds the expected message from the same error type and formatter as a failed conversion, with
// the offending text as typed. The tests thus compare whole messages without repeating their
// wording.
Message conversionRefused(const QString& text) {
    return Messages::settingFailed(ConversionError(text));
}

// A refusal of the capture control, shown with the description it came with.
Message deviceRefused(qint32 code, const QString& description) {
    return Messages::settingFailed(ZelError(code, description));
}

// Where the slider's handle is drawn now, as its own paint code would place it.
QRect handleRect(const QSlider* slider) {
    // QSlider's own initStyleOption is protected, so the option is filled here by hand from the
    // public properties. The result is in the slider's coordinates and holds for the current
    // position; after a move it has to be computed again.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.subControls = QStyle::SC_None;
    opt.activeSubControls = QStyle::SC_None;
    opt.orientation = slider->orientation();
    opt.maximum = slider->maximum();
    opt.minimum = slider->minimum();
    opt.tickPosition = slider->tickPosition();
    opt.tickInterval = slider->tickInterval();
    opt.direction = slider->layoutDirection();
    // This is the rule for a horizontal slider: the direction flips when exactly one of inverted
    // appearance and right-to-left layout applies. A vertical slider would need a different rule,
    // and the state flag set below is for horizontal ones too.
    opt.upsideDown = slider->invertedAppearance() != (opt.direction == Qt::RightToLeft);
    // The style places the handle by sliderPosition, which can differ from value during a drag
    // when tracking is off.
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.state |= QStyle::State_Horizontal;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle,
                                           slider);
}
}  // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name with _data
// exists. The helpers therefore stand under plain private, where they are not taken for tests.
class TestCameraSettings : public OpenedRigTest {
    Q_OBJECT
  private slots:
    // The open sequence fills every control from the device; of them only the list sends,
    // once, the mode it selected.
    void openSequenceSendsOnlyTheTriggerModeBack() {
        // A new rig replaces the inherited one because the device values must be in place before
        // loadOpen reads them.
        rig = std::make_unique<MainRig>();
        rig->video->triggerMode = 3;
        rig->video->exposure = 1200;
        rig->video->retryMode = 1;
        rig->video->cycleTimeMode = 2;
        rig->video->cycleTime = 33.5;
        rig->loadOpen();
        // The filter leaves out the other calls of opening. A control that sent its value back
        // while being filled would show up here as an extra entry, and so would a message box.
        QCOMPARE(rig->log.only(kSettingCalls), QStringList{"SetTriggerMode(3)"});
        QCOMPARE(triggerList()->currentText(), QStringLiteral("外部トリガ2"));
        QCOMPARE(slider()->value(), 1200);
        QCOMPARE(expLabel()->text(), QStringLiteral("1200"));
        // The box shows the fraction as the device gave it; rounding takes place when Set is
        // clicked.
        QCOMPARE(text("txtCycleTime")->text(), QStringLiteral("33.5"));
    }

    // The operator's choice of an entry, from the keyboard or from the open list, sends its
    // index; choosing the entry already shown sends it again.
    void triggerModeChosen_data() {
        // Opening with this mode selects the matching entry and sends it once, which is why
        // reopenWith clears the log before the choice is made. In all rows but the last it differs
        // from the entry chosen.
        QTest::addColumn<qint32>("deviceMode");  // what the open sequence selected
        QTest::addColumn<QString>("how");        // "home", "end" or "popup"
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("shown");
        QTest::newRow("外部トリガ1 from the list") << 0 << "popup" << 2 << "外部トリガ1";
        QTest::newRow("ノーマル from the keyboard") << 3 << "home" << 0 << "ノーマル";
        QTest::newRow("ノーマル from the list") << 2 << "popup" << 0 << "ノーマル";
        QTest::newRow("内部トリガ from the list") << 0 << "popup" << 1 << "内部トリガ";
        QTest::newRow("外部トリガ2 from the keyboard") << 0 << "end" << 3 << "外部トリガ2";
        // Entry 1 is already current, so the index does not change. A send tied to a change of
        // index would miss this choice and leave the log empty.
        QTest::newRow("the shown entry again") << 1 << "popup" << 1 << "内部トリガ";
    }
    void triggerModeChosen() {
        QFETCH(qint32, deviceMode);
        QFETCH(QString, how);
        QFETCH(int, entry);
        QFETCH(QString, shown);
        reopenWith([&](FakeZelVideo& video) { video.triggerMode = deviceMode; });
        if (how == QLatin1String("popup")) {
            chooseFromTheList(entry);
        } else {
            // Home and End act on the closed list: from entry 3 Home goes straight to 0, and from
            // entry 0 End goes straight to 3, with one send and none for the entries passed over.
            QTest::keyClick(triggerList(),
                            how == QLatin1String("home") ? Qt::Key_Home : Qt::Key_End);
        }
        // The whole log is compared, unfiltered, so a second send or any other recorded call fails
        // the row.
        QCOMPARE(rig->log.calls(), QStringList{QStringLiteral("SetTriggerMode(%1)").arg(entry)});
        QCOMPARE(triggerList()->currentText(), shown);
    }

    // The fake records a call before it refuses it, so the log holds the attempt followed by the
    // message box. The message must carry the code 6 given here and the fake's own description.
    void failingTriggerModeIsReported() {
        rig->video->failures().fail(QStringLiteral("SetTriggerMode"), 6);
        chooseFromTheList(2);
        const Message refused = deviceRefused(6, "SetTriggerMode failed (fake)");
        QCOMPARE(rig->log.calls(), (QStringList{"SetTriggerMode(2)", msgBoxCall(refused)}));
        QCOMPARE(rig->prompter->take(), refused);
    }

    // A press and release of the mouse on the slider sends the position it left; the label
    // shows that position.
    void sliderClick_data() {
        // A click on the groove moves by one page step of 50 towards the pointer: 1150 becomes
        // 1200 and 10000 becomes 9950. A click on the handle moves nothing, yet its release still
        // sends the position.
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("where");  // "right of"/"left of" the handle, "on" it
        QTest::addColumn<int>("sent");
        QTest::newRow("page step up to 1200") << 1150 << "right of" << 1200;
        QTest::newRow("page step down to 1200") << 1250 << "left of" << 1200;
        QTest::newRow("on the handle at 1200") << 1200 << "on" << 1200;
        QTest::newRow("on the handle at 30") << 30 << "on" << 30;
        QTest::newRow("page step down from the maximum") << 10000 << "left of" << 9950;
    }
    void sliderClick() {
        QFETCH(int, start);
        QFETCH(QString, where);
        QFETCH(int, sent);
        slider()->setValue(start);
        // Setting the start value in code leaves the label at 30, so a different text after the
        // click can come only from the click.
        QCOMPARE(expLabel()->text(), QStringLiteral("30"));
        const QRect handle = handleRect(slider());
        const int y = slider()->height() / 2;
        QPoint at = handle.center();
        if (where == QLatin1String("right of")) {
            // Halfway between the handle and the slider's right edge, which is on the groove; the
            // branch below does the same on the left. The handle must be measured after setValue,
            // since its place depends on the start value.
            at = QPoint((handle.right() + slider()->width()) / 2, y);
        } else if (where == QLatin1String("left of")) {
            at = QPoint(handle.left() / 2, y);
        }
        QVERIFY(slider()->rect().contains(at));
        // Guards the geometry of the row: a groove click that landed on the handle would grab it
        // instead of making a page step, and the row would then test something else.
        QVERIFY(where == QLatin1String("on") || !handle.contains(at));
        QVERIFY(rig->log.calls().isEmpty());
        QTest::mouseClick(slider(), Qt::LeftButton, {}, at);
        QCOMPARE(rig->log.calls(), QStringList{QStringLiteral("SetExposureTime(%1)").arg(sent)});
        QCOMPARE(slider()->value(), sent);
        QCOMPARE(expLabel()->text(), QString::number(sent));
    }

    // Dragging the handle past either end and letting go sends the end it reached, once.
    void sliderDrag_data() {
        // The sign picks the end and the size is the overshoot: 40 gives x = width + 40, and -40
        // is used as x directly. The position must stop at 10000 or 0 however far the pointer
        // goes.
        QTest::addColumn<int>("beyond");  // pixels past the right end (negative: left end)
        QTest::addColumn<int>("sent");
        QTest::newRow("to the right end") << 40 << 10000;
        QTest::newRow("to the left end") << -40 << 0;
    }
    void sliderDrag() {
        QFETCH(int, beyond);
        QFETCH(int, sent);
        slider()->setValue(5000);
        const QPoint grip = handleRect(slider()).center();
        const int x = beyond > 0 ? slider()->width() + beyond : beyond;
        QTest::mousePress(slider(), Qt::LeftButton, {}, grip);
        // The pointer travels in two moves, first halfway and then past the end, so the slider
        // passes through an intermediate position. The empty log checked afterwards shows that
        // neither move sends; the release does.
        QTest::mouseMove(slider(), QPoint((grip.x() + x) / 2, grip.y()));
        QTest::mouseMove(slider(), QPoint(x, grip.y()));
        QVERIFY(rig->log.calls().isEmpty());
        QTest::mouseRelease(slider(), Qt::LeftButton, {}, QPoint(x, grip.y()));
        QCOMPARE(rig->log.calls(), QStringList{QStringLiteral("SetExposureTime(%1)").arg(sent)});
        QCOMPARE(expLabel()->text(), QString::number(sent));
    }

    // A key that moves the slider sends its position when it is let go and shows it, as the
    // mouse's release does (also where it cannot move further); a click afterwards sends again.
    void keyboardSendsAtEachRelease_data() {
        QTest::addColumn<QList<int>>("keys");
        // Arrow keys step by 10 and page keys by 50, limited to 0 to 10000. From 30, Left gives 20
        // and Page Up then gives 70; the first Page Down stops at 0 and the second stays there but
        // still sends.
        QTest::addColumn<QList<int>>("positions");  // after each key, from 30
        QTest::newRow("Page Up") << QList<int>{Qt::Key_PageUp} << QList<int>{80};
        QTest::newRow("Page Down twice")
            << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown} << QList<int>{0, 0};
        QTest::newRow("Right arrow") << QList<int>{Qt::Key_Right} << QList<int>{40};
        QTest::newRow("Up arrow") << QList<int>{Qt::Key_Up} << QList<int>{40};
        QTest::newRow("Down arrow") << QList<int>{Qt::Key_Down} << QList<int>{20};
        QTest::newRow("Left arrow, Page Up")
            << QList<int>{Qt::Key_Left, Qt::Key_PageUp} << QList<int>{20, 70};
        QTest::newRow("Home") << QList<int>{Qt::Key_Home} << QList<int>{0};
        QTest::newRow("End") << QList<int>{Qt::Key_End} << QList<int>{10000};
    }
    void keyboardSendsAtEachRelease() {
        QFETCH(QList<int>, keys);
        QFETCH(QList<int>, positions);
        QCOMPARE(slider()->value(), 30);
        slider()->setFocus();
        // The expected calls pile up along with the log, which is not cleared between keys. Each
        // round therefore also checks that the earlier keys have sent nothing more in the
        // meantime.
        QStringList sent;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            QTest::keyClick(slider(), Qt::Key(keys[i]));
            sent << QStringLiteral("SetExposureTime(%1)").arg(positions[i]);
            QCOMPARE(slider()->value(), positions[i]);
            QCOMPARE(rig->log.calls(), sent);
            QCOMPARE(expLabel()->text(), QString::number(positions[i]));
        }
        // The click lands on the handle where the last key left it, so the same position goes out
        // a second time. A send suppressed for an unchanged value would fail here.
        QTest::mouseClick(slider(), Qt::LeftButton, {}, handleRect(slider()).center());
        sent << QStringLiteral("SetExposureTime(%1)").arg(positions.last());
        QCOMPARE(rig->log.calls(), sent);
    }
    // A held key moves the slider at each repeat and sends once, when it is let go; a key that
    // does not move the slider sends nothing.
    void heldKeySendsOnceAndOtherKeysNothing() {
        slider()->setFocus();
        QTest::sendKeyEvent(QTest::Press, slider(), Qt::Key_Right, QString(), Qt::NoModifier);
        // Key repeat arrives as pairs of release and press flagged as auto-repeat, and the flagged
        // releases must not count as letting go. The first press and these four presses make five
        // steps of 10, from 30 to 80.
        for (int i = 0; i < 4; ++i) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(slider(), &release);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(slider(), &press);
        }
        QCOMPARE(slider()->value(), 80);
        QVERIFY(rig->log.calls().isEmpty());
        QCOMPARE(expLabel()->text(), QStringLiteral("30"));
        // This release carries no repeat flag, so it is the one that sends the final position and
        // updates the label.
        QTest::sendKeyEvent(QTest::Release, slider(), Qt::Key_Right, QString(), Qt::NoModifier);
        QCOMPARE(rig->log.calls(), QStringList{"SetExposureTime(80)"});
        QCOMPARE(expLabel()->text(), QStringLiteral("80"));
        rig->log.clear();
        // The log was cleared just before, so these two keys are judged alone: they are pressed
        // and released on the slider but leave its position as it is.
        QTest::keyClick(slider(), Qt::Key_A);
        QTest::keyClick(slider(), Qt::Key_Space);
        QVERIFY(rig->log.calls().isEmpty());
    }
    // The slider inside the switched-off group takes no key (it cannot have the focus).
    void keyboardInTheSwitchedOffGroupSendsNothing() {
        slider()->setFocus();
        rig->window->SetInputEnabled(false);
        QTest::keyClick(slider(), Qt::Key_Right);
        QVERIFY(rig->log.calls().isEmpty());
        QCOMPARE(expLabel()->text(), QStringLiteral("30"));
    }

    // Both calls change the slider's value without any operator input. A send hooked to the value
    // change, rather than to the release of mouse or key, would fail here.
    void positionSetInCodeSendsNothing() {
        slider()->setValue(1200);
        slider()->setSliderPosition(1300);
        QVERIFY(rig->log.calls().isEmpty());
        QCOMPARE(expLabel()->text(), QStringLiteral("30"));
    }

    // A refused exposure keeps the label's text and is reported.
    void failingExposureKeepsTheLabel() {
        rig->video->failures().fail(QStringLiteral("SetExposureTime"), 4);
        // A page step from 1150 asks for 1200, which the device refuses.
        slider()->setValue(1150);
        QTest::mouseClick(
            slider(), Qt::LeftButton, {},
            QPoint((handleRect(slider()).right() + slider()->width()) / 2, slider()->height() / 2));
        const Message refused = deviceRefused(4, "SetExposureTime failed (fake)");
        QCOMPARE(rig->log.calls(), (QStringList{"SetExposureTime(1200)", msgBoxCall(refused)}));
        QCOMPARE(rig->prompter->take(), refused);
        // The slider stays where the operator put it while the label keeps the last text, so after
        // a refusal the two differ on purpose: 1200 against 30.
        QCOMPARE(slider()->value(), 1200);
        QCOMPARE(expLabel()->text(), QStringLiteral("30"));
        QVERIFY(rig->window->isVisible());
    }

    // Set sends the retry mode, then the cycle-time mode and the cycle time brought to a whole
    // number first (an exact half to the even neighbour).
    void setRetryTime_data() {
        // The three texts go into the boxes as typed. The fake writes the cycle time with one
        // decimal, so "50" is expected back as 50.0.
        QTest::addColumn<QString>("retry");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("1, 2, 50") << "1"
                                  << "2"
                                  << "50" << QStringList{"SetRetryMode(1)", "SetCycleTime(2,50.0)"};
        QTest::newRow("cycle time 33.3")
            << "1"
            << "2"
            << "33.3" << QStringList{"SetRetryMode(1)", "SetCycleTime(2,33.0)"};
        QTest::newRow("cycle time 33.5")
            << "1"
            << "2"
            << "33.5" << QStringList{"SetRetryMode(1)", "SetCycleTime(2,34.0)"};
        // Together with 33.5 this row pins down the rounding: both give 34, whereas rounding
        // halves upwards would turn 34.5 into 35.
        QTest::newRow("cycle time 34.5")
            << "1"
            << "2"
            << "34.5" << QStringList{"SetRetryMode(1)", "SetCycleTime(2,34.0)"};
        QTest::newRow("cycle time 100")
            << "1"
            << "2"
            << "100" << QStringList{"SetRetryMode(1)", "SetCycleTime(2,100.0)"};
        // Blanks around a number are accepted and signs are kept; -2.5 lies halfway between -3 and
        // -2 and goes to the even -2.
        QTest::newRow("negative values, blanks")
            << " -1 "
            << "-3"
            << " -2.5" << QStringList{"SetRetryMode(-1)", "SetCycleTime(-3,-2.0)"};
        // The modes round in the same way as the time: 0.5 becomes 0 and 1.5 becomes 2.
        QTest::newRow("fractional modes")
            << "0.5"
            << "1.5"
            << "0" << QStringList{"SetRetryMode(0)", "SetCycleTime(2,0.0)"};
    }
    void setRetryTime() {
        QFETCH(QString, retry);
        QFETCH(QString, mode);
        QFETCH(QString, time);
        QFETCH(QStringList, calls);
        typeInto(text("txtRetryMode"), retry);
        typeInto(text("txtCycleTimeMode"), mode);
        typeInto(text("txtCycleTime"), time);
        clickSet();
        QCOMPARE(rig->log.calls(), calls);
        // Nothing is read back into the boxes.
        QCOMPARE(text("txtCycleTime")->text(), time);
    }

    // What the open sequence wrote goes back as a whole number.
    void fractionalCycleTimeFromTheDevice_data() {
        QTest::addColumn<double>("deviceTime");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("sent");
        QTest::newRow("33.5") << 33.5 << "33.5"
                              << "SetCycleTime(2,34.0)";
        QTest::newRow("34.5") << 34.5 << "34.5"
                              << "SetCycleTime(2,34.0)";
        QTest::newRow("16.667") << 16.667 << "16.667"
                                << "SetCycleTime(2,17.0)";
    }
    // Nothing is typed here: the click on Set sends the texts that opening wrote into the boxes.
    // The box must still show the fraction, for example 16.667, while 17.0 is sent.
    void fractionalCycleTimeFromTheDevice() {
        QFETCH(double, deviceTime);
        QFETCH(QString, shown);
        QFETCH(QString, sent);
        reopenWith([&](FakeZelVideo& video) {
            video.retryMode = 1;
            video.cycleTimeMode = 2;
            video.cycleTime = deviceTime;
        });
        QCOMPARE(text("txtCycleTime")->text(), shown);
        clickSet();
        QCOMPARE(rig->log.calls(), (QStringList{"SetRetryMode(1)", sent}));
    }

    // A failure ends the click at that statement: what was sent stays sent, nothing after it
    // is sent, and the failure's description is shown.
    void setRetryTimeFails_data() {
        QTest::addColumn<QString>("retry");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("time");
        // Names the device call to refuse, or is empty when one of the typed texts is what fails.
        // The calls column lists what is logged before the message box, a refused device call
        // included.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<Message>("message");
        // The retry text is converted before anything is sent, so a bad one leaves no device call
        // at all. A bad cycle text comes to light after SetRetryMode(1) has gone out, and that
        // call is not undone.
        QTest::newRow("retry text abc") << "abc"
                                        << "2"
                                        << "50"
                                        << "" << QStringList{} << conversionRefused("abc");
        QTest::newRow("retry text empty") << ""
                                          << "2"
                                          << "50"
                                          << "" << QStringList{} << conversionRefused("");
        QTest::newRow("cycle-time text abc")
            << "1"
            << "2"
            << "abc"
            << "" << QStringList{"SetRetryMode(1)"} << conversionRefused("abc");
        QTest::newRow("cycle-time mode text abc")
            << "1"
            << "abc"
            << "50"
            << "" << QStringList{"SetRetryMode(1)"} << conversionRefused("abc");
        // The value is one more than 2147483647, the largest signed 32-bit number, so it is a
        // valid number but fails as a whole one. The message quotes the text as for abc.
        QTest::newRow("cycle time beyond 32 bits")
            << "1"
            << "2"
            << "2147483648"
            << "" << QStringList{"SetRetryMode(1)"} << conversionRefused("2147483648");
        QTest::newRow("SetRetryMode fails") << "1"
                                            << "2"
                                            << "50"
                                            << "SetRetryMode" << QStringList{"SetRetryMode(1)"}
                                            << deviceRefused(7, "SetRetryMode failed (fake)");
        QTest::newRow("SetCycleTime fails")
            << "1"
            << "2"
            << "50"
            << "SetCycleTime" << QStringList{"SetRetryMode(1)", "SetCycleTime(2,50.0)"}
            << deviceRefused(7, "SetCycleTime failed (fake)");
    }
    void setRetryTimeFails() {
        QFETCH(QString, retry);
        QFETCH(QString, mode);
        QFETCH(QString, time);
        QFETCH(QString, failing);
        QFETCH(QStringList, calls);
        QFETCH(Message, message);
        if (!failing.isEmpty()) {
            rig->video->failures().fail(failing, 7);
        }
        typeInto(text("txtRetryMode"), retry);
        typeInto(text("txtCycleTimeMode"), mode);
        typeInto(text("txtCycleTime"), time);
        clickSet();
        QCOMPARE(rig->log.calls(), calls + QStringList{msgBoxCall(message)});
        QCOMPARE(rig->prompter->take(), message);
        // The tool goes on: the next click sends again.
        rig->video->failures().clearAll();
        // Without this the second click would be compared together with the calls and the message
        // of the failed one.
        rig->log.clear();
        typeInto(text("txtRetryMode"), QStringLiteral("1"));
        typeInto(text("txtCycleTimeMode"), QStringLiteral("2"));
        typeInto(text("txtCycleTime"), QStringLiteral("50"));
        clickSet();
        QCOMPARE(rig->log.calls(), (QStringList{"SetRetryMode(1)", "SetCycleTime(2,50.0)"}));
    }

    // The retry rows lie below the frame's edge, yet they are neither hidden nor disabled.
    void hiddenRetryRowStillWorks() {
        auto* frame = rig->find<QGroupBox>("Frame1");
        for (const char* name :
             {"txtRetryMode", "cmdSetRetryTime", "txtCycleTimeMode", "txtCycleTime"}) {
            QWidget* w = rig->find(name);
            // A widget's geometry is in its parent's coordinates, so the comparison is meaningful
            // for direct children of the frame. It asks that the widget is not wholly inside;
            // isVisible still holds for a clipped widget, since it reports the shown state and not
            // what can be seen.
            QVERIFY2(!frame->rect().contains(w->geometry()), name);
            QVERIFY2(w->isVisible() && w->isEnabled(), name);
        }
        text("txtRetryMode")->setText(QStringLiteral("3"));
        text("txtCycleTimeMode")->setText(QStringLiteral("1"));
        text("txtCycleTime")->setText(QStringLiteral("20"));
        clickSet();
        QCOMPARE(rig->log.calls(), (QStringList{"SetRetryMode(3)", "SetCycleTime(1,20.0)"}));
    }

    // While the input-enable group is off, the list and the slider, and the Set button inside
    // the disabled frame, take no input and send nothing.
    void groupOffSendsNothing_data() {
        QTest::addColumn<bool>("continuous");
        QTest::newRow("SetInputEnabled(false)") << false;
        QTest::newRow("continuous acquisition") << true;
    }
    void groupOffSendsNothing() {
        // The group is switched off in two ways: directly, or by a running continuous acquisition,
        // whose state is checked first so that the row cannot pass without the run.
        QFETCH(bool, continuous);
        if (continuous) {
            startContinuousRun(*rig);
            QCOMPARE(rig->window->state().bContinuous, kTrue);
        } else {
            rig->window->SetInputEnabled(false);
        }
        // Starting the run may have logged calls of its own. The comparison further down is
        // filtered as well, since a run in progress can go on logging.
        rig->log.clear();
        // Text can be set in code while the frame is disabled. Valid values are needed so that an
        // empty log means the click was ignored and not that there was nothing valid to send.
        text("txtRetryMode")->setText(QStringLiteral("1"));
        text("txtCycleTimeMode")->setText(QStringLiteral("2"));
        text("txtCycleTime")->setText(QStringLiteral("50"));
        QTest::mouseClick(triggerList(), Qt::LeftButton);
        QVERIFY(!triggerList()->view()->isVisible());
        QTest::keyClick(triggerList(), Qt::Key_End);
        QTest::mouseClick(slider(), Qt::LeftButton, {}, handleRect(slider()).center());
        // Two pixels from the right edge is on the groove, far from the handle at 30; with the
        // group on, this click would move the slider a page step to 80.
        QTest::mouseClick(slider(), Qt::LeftButton, {},
                          QPoint(slider()->width() - 2, slider()->height() / 2));
        clickSet();
        QCOMPARE(rig->log.only(kSettingCalls), QStringList{});
        QCOMPARE(triggerList()->currentIndex(), 0);
        QCOMPARE(slider()->value(), 30);
        QCOMPARE(expLabel()->text(), QStringLiteral("30"));
        if (!continuous) {
            // Switched back on, the same input sends again.
            rig->window->SetInputEnabled(true);
            QTest::keyClick(triggerList(), Qt::Key_End);
            QTest::mouseClick(slider(), Qt::LeftButton, {}, handleRect(slider()).center());
            clickSet();
            // The boxes still hold 1, 2 and 50 from above, the End key picks entry 3, and the
            // click on the handle sends the unchanged 30.
            QCOMPARE(rig->log.only(kSettingCalls),
                     (QStringList{"SetTriggerMode(3)", "SetExposureTime(30)", "SetRetryMode(1)",
                                  "SetCycleTime(2,50.0)"}));
        }
    }

  private:
    // These lookups search the current rig at each call. A pointer kept across reopenWith would
    // dangle, because the old window is destroyed with its rig.
    DropDownList* triggerList() const { return rig->find<DropDownList>("cmbTriggerMode"); }
    QSlider* slider() const { return rig->find<QSlider>("sldExpTime"); }
    QLabel* expLabel() const { return rig->find<QLabel>("lbExpTime"); }
    QLineEdit* text(const char* name) const { return rig->find<QLineEdit>(name); }
    // Clipped by its frame, yet a real click on its own area.
    void clickSet() { clickButton(*rig, "cmdSetRetryTime"); }

    // A window opened on a device with other settings, the log cleared.
    template <class Configure>
    void reopenWith(Configure&& configure) {
        // The new rig is built before the assignment destroys the old one, so two exist for a
        // moment. The order below matters: configure before opening, which reads the device, and
        // clear afterwards, because opening sends the trigger mode.
        rig = std::make_unique<MainRig>();
        configure(*rig->video);
        rig->loadOpen();
        rig->log.clear();
    }

    // Opens the list, moves to the entry with the arrow keys and takes it with Return.
    void chooseFromTheList(int entry) {
        // The entry must be a row of the list: the arrow keys stop at the last row, so a larger
        // number would keep the loop below from ending.
        DropDownList* list = triggerList();
        QTest::mouseClick(list, Qt::LeftButton);
        QAbstractItemView* view = list->view();
        QVERIFY(view->isVisible());
        // The open list starts on the entry shown, so at most one of the two loops runs: from 0 to
        // 2 takes two Down keys, and choosing the shown entry takes none.
        QCOMPARE(view->currentIndex().row(), list->currentIndex());
        while (view->currentIndex().row() < entry) {
            QTest::keyClick(view, Qt::Key_Down);
        }
        while (view->currentIndex().row() > entry) {
            QTest::keyClick(view, Qt::Key_Up);
        }
        // Moving the highlight must not send; Return is what makes the choice.
        QVERIFY(rig->log.only(kSettingCalls).isEmpty());
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(!view->isVisible());
    }
};

// The test class has Q_OBJECT and is defined in a source file, so its generated meta-object code
// has to be included after it, or the program does not link.
QTEST_MAIN(TestCameraSettings)
#include "tst_camerasettings.moc"
