#include "MainRig.h"
#include "ModalDriver.h"

#include "dialogs/frmSelectVideoConfFile.h"
#include "toolkit/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

// Runs in a real X server under a window manager, which frames each window some time after it
// is shown: what the operator sees, and what the headless platform cannot show.

namespace {
constexpr int kDeadline = 5000;  // ms for the manager to frame and place a window

// The display's size for an outer window size: the outer size less the margins of the layout.
QSize displayFor(QSize outer) {
    return {Twips::toPixelsX(Twips::fromPixelsX(outer.width()) - 4530),
            Twips::toPixelsY(Twips::fromPixelsY(outer.height()) - 555)};
}

bool framed(const QWidget& window) {
    return window.frameGeometry().height() > window.geometry().height();
}

// The outer frame's centre lies within a pixel of the centre of the screen's free area; a frame
// taller (or wider) than that area starts at its top (or left) edge instead, so the title bar
// is on the screen.
bool centred(const QWidget& window) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    auto placed = [](int start, int length, int freeStart, int freeLength) {
        if (length > freeLength) {
            return start == freeStart;
        }
        return qAbs(2 * (start - freeStart) + length - freeLength) <= 2;
    };
    return placed(frame.x(), frame.width(), screen.x(), screen.width()) &&
           placed(frame.y(), frame.height(), screen.y(), screen.height());
}

QString describe(const QWidget& window) {
    const QRect f = window.frameGeometry();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    return QStringLiteral("frame %1,%2 %3x%4, client %5x%6, screen %7x%8")
        .arg(f.x())
        .arg(f.y())
        .arg(f.width())
        .arg(f.height())
        .arg(window.width())
        .arg(window.height())
        .arg(screen.width())
        .arg(screen.height());
}
}  // namespace

class TestWindowFrame : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    // The display follows the outer size from the moment the window first appears.
    void mainWindowDisplay() {
        MainRig rig;
        rig.load();
        frmMain& window = *rig.window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY2_WITH_TIMEOUT(framed(window), qPrintable(describe(window)), kDeadline);
        QTRY_COMPARE_WITH_TIMEOUT(rig.display->size(), displayFor(window.frameGeometry().size()),
                                  kDeadline);
        HLD_VERIFY_NO_MESSAGE_LEFT(*rig.prompter);
    }

    // The outer frame, title bar included, sits in the middle of the screen.
    void mainWindowCentred() {
        MainRig rig;
        rig.load();
        frmMain& window = *rig.window;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY2_WITH_TIMEOUT(framed(window), qPrintable(describe(window)), kDeadline);
        QTRY_VERIFY2_WITH_TIMEOUT(centred(window), qPrintable(describe(window)), kDeadline);
        // The title bar, whatever the screen: where the operator takes hold of the window.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(window.frameGeometry().top() >= screen.top() &&
                     window.geometry().top() <= screen.bottom(),
                 qPrintable(describe(window)));
        HLD_VERIFY_NO_MESSAGE_LEFT(*rig.prompter);
    }

    void configurationDialog() {
        CallLog log;
        ScriptedPrompter prompter(log);
        frmSelectVideoConfFile dialog(prompter, QStringLiteral(HLD_SAMPLE_DIR),
                                      [] { return QStringList{"/"}; });
        bool checked = false;
        whenModal(QStringLiteral("frmSelectVideoConfFile"), [&](QWidget* modal) {
            QTRY_VERIFY2_WITH_TIMEOUT(framed(*modal), qPrintable(describe(*modal)), kDeadline);
            QTRY_VERIFY2_WITH_TIMEOUT(centred(*modal), qPrintable(describe(*modal)), kDeadline);
            checked = true;
            modal->close();
        });
        dialog.showModal();
        QVERIFY(checked);
        HLD_VERIFY_NO_MESSAGE_LEFT(prompter);
    }
};

QTEST_MAIN(TestWindowFrame)
#include "tst_windowframe.moc"
