/*
 * Exercises the serial exchange twice over: the rendering of a reply on its own, and the whole
 * click path from the send and option boxes to the receive box. A click test puts texts into the
 * boxes and a reply or failures into the rig's video device, presses the send button, then
 * compares the logged device calls, the message and the receive box. The order of the log entries
 * is part of what is checked: open, transfer, close, and on failure GetLastError followed by a
 * message box where there is a code. Widgets are looked up through the rig at the moment of use,
 * which lets a test replace the whole rig.
 */
#include "MainRig.h"
#include "RigActions.h"

#include "settings/SerialExchange.h"
#include "toolkit/Messages.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
// Filter for rig->log.only(), for a situation where the log may hold calls that have nothing to do
// with the exchange. GetLastError and MsgBox are in it so that a failed exchange cannot pass as a
// good one.
const QStringList kSerialCalls = {"OpenSerial", "SerialTransfer", "CloseSerial", "GetLastError",
                                  "MsgBox"};

// Builds the log entry expected for one transfer; the middle argument is logged empty.
// transfer("ver", 3) gives "SerialTransfer(ver,,3)". The two arg() calls run one after the other,
// so the send text must hold no place marker such as %2.
QString transfer(const QString& send, qint32 option = 0) {
    return QStringLiteral("SerialTransfer(%1,,%2)").arg(send).arg(option);
}

// Replies and their rendering: control characters as "0x", upper-case hexadecimal and a blank;
// DEL, C1 and the bidirectional controls the same way.
void replyTable() {
    // Two tests take their rows from here, so the column names must match the QFETCH names in
    // both.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("rendered");
    // CR is 13, written 0xD, and LF is 10, written 0xA: no leading zero, and a blank after each
    // code, the last one included.
    QTest::newRow("O K CR LF") << "OK\r\n"
                               << "OK0xD 0xA ";
    QTest::newRow("empty") << ""
                           << "";
    // Built from a QChar because a plain "\0" literal would end at the NUL and arrive as an empty
    // string.
    QTest::newRow("NUL") << QString(QChar(0)) << "0x0 ";
    QTest::newRow("tab") << "\t"
                         << "0x9 ";
    QTest::newRow("ESC") << "\x1b"
                         << "0x1B ";
    // The last code below the blank. The blank itself, 0x20, must come through unchanged, as a
    // later row checks.
    QTest::newRow("unit separator") << "\x1f"
                                    << "0x1F ";
    QTest::newRow("16") << "\x10"
                        << "0x10 ";
    // A run is not merged: three CRs give three codes, each with its own blank.
    QTest::newRow("three CRs") << "\r\r\r"
                               << "0xD 0xD 0xD ";
    QTest::newRow("blank") << " "
                           << " ";
    // Characters that show nothing or reorder what follows are written as codes as well.
    QTest::newRow("DEL") << "\x7f"
                         << "0x7F ";
    QTest::newRow("C1, first and last") << QStringLiteral("a\u0080b\u009f") << "a0x80 b0x9F ";
    QTest::newRow("no-break space, the first after C1")
        << QStringLiteral("\u00a0") << QStringLiteral("\u00a0");
    // The blank after the code keeps it apart from the digit that follows; without it U+200E and
    // "1" would read as 0x200E1.
    QTest::newRow("left-to-right and right-to-left marks")
        << QStringLiteral("\u200e1\u200f") << "0x200E 10x200F ";
    // The whole run from U+202A to U+202E, with letters between to show that ordinary text keeps
    // its place.
    QTest::newRow("embeddings, overrides and their end")
        << QStringLiteral("\u202aA\u202bB\u202cC\u202dD\u202eE")
        << "0x202A A0x202B B0x202C C0x202D D0x202E E";
    QTest::newRow("isolates") << QStringLiteral("\u2066\u2067\u2068\u2069")
                              << "0x2066 0x2067 0x2068 0x2069 ";
    QTest::newRow("Arabic letter mark") << QStringLiteral("x\u061c") << "x0x61C ";
    // Limits of the ranges: U+200D lies just before the marks, U+2029 and U+202F enclose the
    // embeddings and overrides, U+2065 and U+206A enclose the isolates. A range widened by one at
    // one of these ends fails here.
    QTest::newRow("neighbours of the bidi controls kept")
        << QStringLiteral("\u200d\u2029\u202f\u2065\u206a")
        << QStringLiteral("\u200d\u2029\u202f\u2065\u206a");
    QTest::newRow("an override that would reverse the reply")
        << QStringLiteral("OK \u202eGN\r") << "OK 0x202E GN0xD ";
    QTest::newRow("Japanese") << "カメラ応答"
                              << "カメラ応答";
    // QString stores this character as two surrogates, so a renderer that works on single QChars
    // must pass both halves through.
    QTest::newRow("beyond the BMP") << "\U0001F4F7"
                                    << "\U0001F4F7";
    QTest::newRow("NUL inside text")
        << QStringLiteral("A") + QChar(0) + QStringLiteral("B") << "A0x0 B";
    // The escape \x02 ends at H, which is no hexadecimal digit. The reply's own blank after \x03
    // stays, so two blanks follow 0x3.
    QTest::newRow("mixed") << "ID=\x02HLD\x03 ok\r"
                           << "ID=0x2 HLD0x3  ok0xD ";
}
}  // namespace

// Several tests compare the complete log without clearing it first, so they depend on the base
// class handing over an opened rig with an empty log.
class TestSerialExchange : public OpenedRigTest {
    Q_OBJECT
  private slots:
    void renderReply_data() { replyTable(); }
    void renderReply() {
        QFETCH(QString, reply);
        QFETCH(QString, rendered);
        QCOMPARE(SerialExchange::renderReply(reply), rendered);
    }

    // The same replies through a click: open, send, close, then the rendered reply.
    void clickShowsTheRenderedReply_data() { replyTable(); }
    void clickShowsTheRenderedReply() {
        QFETCH(QString, reply);
        QFETCH(QString, rendered);
        // The option box is left alone and still holds its initial "0", which matches the default
        // option of transfer().
        typeInto(sendBox(), QStringLiteral("ver"));
        rig->video->serialReply = reply;
        clickSend();
        QCOMPARE(rig->log.calls(), (QStringList{"OpenSerial", transfer("ver"), "CloseSerial"}));
        QCOMPARE(receiveBox()->text(), rendered);
    }

    // The send text goes out unchanged, the option as a 32-bit integer.
    void sendTextAndOption_data() {
        QTest::addColumn<QString>("send");
        QTest::addColumn<QString>("optionText");
        QTest::addColumn<qint32>("option");
        QTest::newRow("plain") << "ver"
                               << "0" << 0;
        // An empty send text is no reason to skip the exchange: the log still holds
        // "SerialTransfer(,,0)" between open and close.
        QTest::newRow("empty send text") << ""
                                         << "0" << 0;
        QTest::newRow("blanks kept") << "  a b  "
                                     << "3" << 3;
        QTest::newRow("Japanese") << "露光 100"
                                  << "1" << 1;
        QTest::newRow("negative option") << "x"
                                         << "-1" << -1;
        QTest::newRow("option with blanks") << "x"
                                            << " 7 " << 7;
        // A tie goes to the even neighbour: 2.5 becomes 2, where rounding half up would give 3.
        QTest::newRow("option 2.5 to even") << "x"
                                            << "2.5" << 2;
        // The upper limit of the 32-bit option. One more, 2147483648, is a row of failure_data.
        QTest::newRow("largest option") << "x"
                                        << "2147483647" << 2147483647;
    }
    void sendTextAndOption() {
        QFETCH(QString, send);
        QFETCH(QString, optionText);
        QFETCH(qint32, option);
        sendBox()->setText(send);
        typeInto(optionBox(), optionText);
        clickSend();
        QCOMPARE(rig->log.calls(),
                 (QStringList{"OpenSerial", transfer(send, option), "CloseSerial"}));
        // The exchange leaves the send box as it was, so the same text can be sent again.
        QCOMPARE(sendBox()->text(), send);
    }

    void initialTexts() {
        QVERIFY(sendBox()->text().isEmpty());
        QVERIFY(receiveBox()->text().isEmpty());
        QCOMPARE(optionBox()->text(), QStringLiteral("0"));
    }

    // Every exchange starts from an empty box: nothing of the last reply is left.
    void eachExchangeEmptiesTheBox() {
        rig->video->serialReply = QStringLiteral("FIRST\r");
        clickSend();
        QCOMPARE(receiveBox()->text(), QStringLiteral("FIRST0xD "));
        // The second reply is shorter than the first and the third is empty, so text that was
        // appended or left over would show.
        rig->video->serialReply = QStringLiteral("2");
        clickSend();
        QCOMPARE(receiveBox()->text(), QStringLiteral("2"));
        rig->video->serialReply.clear();
        clickSend();
        QVERIFY(receiveBox()->text().isEmpty());
    }

    // A failure after OpenSerial: GetLastError decides whether a message is shown; the link
    // is not closed and the box keeps what the exchange had written by then.
    void failure_data() {
        // Several operations can be named at once, joined by '+', and all of them fail with the
        // same code.
        QTest::addColumn<QString>("failing");  // operation of the device, or "" for none
        QTest::addColumn<qint32>("code");
        QTest::addColumn<QString>("optionText");
        // Since -99 means "leave GetLastError alone", a row cannot use it as a real answer.
        QTest::addColumn<int>("reported");  // what GetLastError answers instead, -99 for none
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<Message>("message");  // no text: no message
        QTest::addColumn<QString>("receive");
        // Must equal the text failure() puts into the receive box before the click. A row
        // expecting it says the box was not touched; a row expecting "" says it had been emptied.
        const QString old = QStringLiteral("OLD0xD ");
        const Message none;
        // The option is converted after OpenSerial and after the box is emptied, so no transfer is
        // logged. With no error on the device there is no code to show, and the bad text goes by
        // without a message.
        QTest::newRow("option abc, no device error")
            << "" << 0 << "abc" << -99 << QStringList{"OpenSerial", "GetLastError"} << none << "";
        // The same bad option, but the message now appears, with the device's code 7: the answer
        // of GetLastError decides, not the cause of the failure.
        QTest::newRow("option abc, GetLastError gives 7")
            << "" << 0 << "abc" << 7 << QStringList{"OpenSerial", "GetLastError"}
            << Messages::serialFailed(7) << "";
        QTest::newRow("option beyond 32 bits")
            << "" << 0 << "2147483648" << -99 << QStringList{"OpenSerial", "GetLastError"} << none
            << "";
        QTest::newRow("SerialTransfer fails with 5")
            << "SerialTransfer" << 5 << "0" << -99
            << QStringList{"OpenSerial", transfer("ver"), "GetLastError"}
            << Messages::serialFailed(5) << "";
        // Negative codes are reported like positive ones, so the test for an error must be "not 0"
        // and not "greater than 0".
        QTest::newRow("negative code") << "SerialTransfer" << -2147220991 << "0" << -99
                                       << QStringList{"OpenSerial", transfer("ver"), "GetLastError"}
                                       << Messages::serialFailed(-2147220991) << "";
        QTest::newRow("SerialTransfer fails, GetLastError gives 0")
            << "SerialTransfer" << 5 << "0" << 0
            << QStringList{"OpenSerial", transfer("ver"), "GetLastError"} << none << "";
        QTest::newRow("OpenSerial fails before the box is emptied")
            << "OpenSerial" << 3 << "0" << -99 << QStringList{"OpenSerial", "GetLastError"}
            << Messages::serialFailed(3) << old;
        // The transfer had already brought a reply, yet the box is empty: the reply is written
        // after CloseSerial succeeds.
        QTest::newRow("CloseSerial fails before the reply is written")
            << "CloseSerial" << 8 << "0" << -99
            << QStringList{"OpenSerial", transfer("ver"), "CloseSerial", "GetLastError"}
            << Messages::serialFailed(8) << "";
        // GetLastError failing as well: no code to show, and the tool goes on.
        QTest::newRow("SerialTransfer and GetLastError fail")
            << "SerialTransfer+GetLastError" << 5 << "0" << -99
            << QStringList{"OpenSerial", transfer("ver"), "GetLastError"} << none << "";
    }
    void failure() {
        QFETCH(QString, failing);
        QFETCH(qint32, code);
        QFETCH(QString, optionText);
        QFETCH(int, reported);
        QFETCH(QStringList, calls);
        QFETCH(Message, message);
        QFETCH(QString, receive);
        // Filled beforehand so that an emptied box can be told from an untouched one.
        receiveBox()->setText(QStringLiteral("OLD0xD "));
        typeInto(sendBox(), QStringLiteral("ver"));
        typeInto(optionBox(), optionText);
        rig->video->serialReply = QStringLiteral("OK\r\n");
        // An empty string yields no parts, so nothing is made to fail;
        // "SerialTransfer+GetLastError" yields two.
        for (const QString& operation : failing.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
            rig->video->failures().fail(operation, code);
        }
        if (reported != -99) {
            rig->video->reportedLastError = reported;
        }
        clickSend();
        QStringList expected = calls;
        // The message box is logged after GetLastError, so it goes at the end. Where no message is
        // expected nothing is appended, and an unwanted one makes the comparison fail.
        if (!message.text.isEmpty()) {
            expected << msgBoxCall(message);
        }
        QCOMPARE(rig->log.calls(), expected);
        if (!message.text.isEmpty()) {
            QCOMPARE(rig->prompter->take(), message);
        }
        QCOMPARE(receiveBox()->text(), receive);
        QVERIFY(rig->window->isVisible());
    }

    // The link left open by a failed exchange is opened again by the next click, which works.
    void nextClickAfterAFailure() {
        // The last argument limits the failure to one call: the second click succeeds although the
        // failure is not cleared.
        rig->video->failures().fail(QStringLiteral("SerialTransfer"), 5, 1);
        rig->video->serialReply = QStringLiteral("OK\r\n");
        clickSend();
        QCOMPARE(rig->prompter->take(), Messages::serialFailed(5));
        rig->log.clear();
        clickSend();
        QCOMPARE(rig->log.calls(), (QStringList{"OpenSerial", transfer(""), "CloseSerial"}));
        QCOMPARE(receiveBox()->text(), QStringLiteral("OK0xD 0xA "));
    }

    // Outside the input-enable group: usable with the device closed and during a run.
    void usableInAnySituation_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("device closed") << "closed";
        QTest::newRow("open failed") << "open fails";
        QTest::newRow("continuous acquisition") << "continuous";
    }
    void usableInAnySituation() {
        QFETCH(QString, situation);
        if (situation == QLatin1String("continuous")) {
            // The run starts on the rig the base class opened. Frame1 must then be disabled, or
            // the later check that the serial controls stay enabled would prove little.
            startContinuousRun(*rig);
            QCOMPARE(rig->window->state().bContinuous, kTrue);
            QVERIFY(!rig->find("Frame1")->isEnabled());
        } else {
            // The other two situations need a device that was not opened, so a new rig replaces
            // the opened one.
            rig = std::make_unique<MainRig>();
            if (situation == QLatin1String("open fails")) {
                rig->video->failures().fail(QStringLiteral("Open"), 3);
                rig->loadOpen();
                QCOMPARE(rig->prompter->take(), Messages::openFailed(3));
                QVERIFY(!rig->find("Frame1")->isEnabled());
            } else {
                rig->load();
            }
            // Holds for both branches above: the window was loaded, with or without an attempt to
            // open, and the device is not open.
            QCOMPARE(rig->window->state().bVideoOpen, kFalse);
        }
        for (const char* name : {"Frame2", "txtSendSio", "txtSioOption", "cmdSendSio"}) {
            // Passing the name as the message shows which control was disabled when the check
            // fails.
            QVERIFY2(rig->find(name)->isEnabled(), name);
        }
        rig->log.clear();
        typeInto(sendBox(), QStringLiteral("ver"));
        rig->video->serialReply = QStringLiteral("V1\r");
        clickSend();
        // Filtered, because the situation set up before may add other calls to the log.
        QCOMPARE(rig->log.only(kSerialCalls),
                 (QStringList{"OpenSerial", transfer("ver"), "CloseSerial"}));
        QCOMPARE(receiveBox()->text(), QStringLiteral("V10xD "));
    }

  private:
    // Looked up on each call and not kept as a pointer: usableInAnySituation replaces the rig, and
    // a stored pointer would then refer to a destroyed widget.
    QLineEdit* sendBox() const { return rig->find<QLineEdit>("txtSendSio"); }
    QLineEdit* receiveBox() const { return rig->find<QLineEdit>("txtReceive"); }
    QLineEdit* optionBox() const { return rig->find<QLineEdit>("txtSioOption"); }
    void clickSend() { clickButton(*rig, "cmdSendSio"); }
};

// A Q_OBJECT class defined in a source file needs its moc output included at the end; without it
// the test does not link.
QTEST_MAIN(TestSerialExchange)
#include "tst_serialexchange.moc"
