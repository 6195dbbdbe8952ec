/*
 * Checks the names that assistive technology gets for the controls of the main window and of two
 * dialogs, by querying Qt's accessibility interfaces inside this process. Two table-driven tests
 * look a widget up by object name and compare its label with an expected text, and a third sweeps
 * a whole window for focusable widgets that read as nothing. The main window comes from a rig
 * rebuilt around every row, while dialogs are built on demand from strings, a prompter and a drive
 * provider that the test object keeps for its whole life.
 */
#include "Fakes.h"
#include "MainRig.h"

#include "dialogs/frmFileSave.h"
#include "dialogs/frmSelectVideoConfFile.h"

#include <QAccessible>
#include <QDir>
#include <QTest>

namespace {

// What assistive technology reads as the widget's name.
QString accessibleName(QWidget* widget) {
    // Qt owns the interface and keeps it in its own cache, so it must not be deleted here. A
    // widget without one gives an empty string, which the sweep below counts as unnamed.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// What assistive technology reads as the control's label: its name, except for a drop-down list
// on Linux, which reads as its shown entry and takes its label from the "labelled by" relation.
QString labelRead(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face) {
        return QString();
    }
    // The trigger list takes this path: its own name would be whichever entry is selected, while
    // the relation leads to the label that reads "モード". A list with no such relation falls through
    // to its own name, so a missing label shows up as a mismatch in the comparison.
    if (face->role() == QAccessible::ComboBox) {
        const auto labels = face->relations(QAccessible::Label);
        if (!labels.isEmpty()) {
            // Each relation is a pair of the related interface and the kind of relation; only the
            // first label is read.
            return labels.first().first->text(QAccessible::Name);
        }
    }
    return face->text(QAccessible::Name);
}

// The widgets of `window` that take the keyboard focus and read as no name, by object name and
// class.
QStringList focusableWithoutName(QWidget* window) {
    QStringList unnamed;
    // The search goes through every depth but leaves out `window` itself. Visibility and enabled
    // state are not looked at, so a hidden or disabled control with a focus policy needs a name
    // too.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // A drop-down list's open popup is a window of its own, named by its list.
        if (widget->window() != window || widget->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        // Trimming makes a name of blanks only count as no name.
        if (accessibleName(widget).trimmed().isEmpty()) {
            unnamed << QStringLiteral("%1 (%2)").arg(
                widget->objectName(), QString::fromLatin1(widget->metaObject()->className()));
        }
    }
    return unnamed;
}

}  // namespace

class TestAccessibleNames : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls init and cleanup around every data row, so no row sees a window that an
    // earlier row has used.
    void init() { rig = std::make_unique<MainRig>(); }
    void cleanup() {
        // This is the prompter handed to the dialogs in makeDialog; a message that a dialog raised
        // and no test took fails the row here.
        HLD_VERIFY_NO_MESSAGE_LEFT(prompter);
        rig.reset();
    }

    // Each control reads as its label's text, else its frame's title, else its caption.
    void mainWindowControl_data() {
        // Values are streamed in the order of the columns, and the test fetches them by these
        // column names, so a renamed column must be renamed in its QFETCH as well.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("grab time") << "txtGrabTime"
                                   << "取り込み時間";
        QTest::newRow("1Shot") << "cmd1Shot"
                               << "1Shot";
        QTest::newRow("start/stop") << "cmdContinuousGrabEx"
                                    << "連続取り込み開始";
        QTest::newRow("frame count") << "txtNum"
                                     << "取り込み枚数";
        QTest::newRow("frame count spinner") << "udNum"
                                             << "取り込み枚数";
        // An arrow button reads as the label of its field plus a direction: "取り込み枚数" with " 上" for
        // up or " 下" for down. Without the prefix, the arrows of the two spinners would read
        // alike.
        QTest::newRow("frame count up") << "udNum_up"
                                        << "取り込み枚数 上";
        QTest::newRow("frame count down") << "udNum_down"
                                          << "取り込み枚数 下";
        QTest::newRow("lock size") << "txtImageNum"
                                   << "画像枚数";
        QTest::newRow("lock size up") << "udImageNum_up"
                                      << "画像枚数 上";
        QTest::newRow("lock size down") << "udImageNum_down"
                                        << "画像枚数 下";
        QTest::newRow("ImageLock") << "cmdImageLock"
                                   << "ImageLock";
        QTest::newRow("image list, by its frame") << "lsvImageData"
                                                  << "入力";
        QTest::newRow("trigger list") << "cmbTriggerMode"
                                      << "モード";
        QTest::newRow("exposure slider") << "sldExpTime"
                                         << "露光時間";
        QTest::newRow("retry mode") << "txtRetryMode"
                                    << "RetryMode";
        QTest::newRow("Set") << "cmdSetRetryTime"
                             << "Set";
        QTest::newRow("cycle-time mode") << "txtCycleTimeMode"
                                         << "RetryTime Mode";
        QTest::newRow("cycle time") << "txtCycleTime"
                                    << "RetryTime Time";
        QTest::newRow("text to send") << "txtSendSio"
                                      << "送信データ";
        QTest::newRow("reply") << "txtReceive"
                               << "受信データ";
        QTest::newRow("serial option") << "txtSioOption"
                                       << "オプション";
        QTest::newRow("send") << "cmdSendSio"
                              << "送信";
        QTest::newRow("re-select") << "cmdResetVideoConfFile"
                                   << "ビデオ設定ファイル再選択";
        QTest::newRow("save") << "cmdSaveImage"
                              << "画像ファイル保存";
        // The minus and plus here are full-width characters; their ASCII look-alikes would fail
        // the comparison.
        QTest::newRow("zoom out") << "cmdDispMinus"
                                  << "－";
        QTest::newRow("zoom in") << "cmdDispPlus"
                                 << "＋";
        QTest::newRow("x1") << "cmdDisp1"
                            << "x1";
        QTest::newRow("Full") << "cmdDispFull"
                              << "Full";
        QTest::newRow("AScope") << "chkAScope"
                                << "AScope";
        QTest::newRow("back") << "cmdDisp_0"
                              << "←";
        QTest::newRow("forward") << "cmdDisp_1"
                                 << "→";
        QTest::newRow("frame number") << "txtDispNo"
                                      << "フレーム番号";
        QTest::newRow("Not disp") << "chkNotDisp"
                                  << "Not disp";
        QTest::newRow("display") << "ZelDisplayEx1"
                                 << "画像表示";
    }
    void mainWindowControl() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QWidget* widget = rig->window->findChild<QWidget*>(control);
        // Stops the row with the control's name when the lookup finds nothing, before labelRead is
        // given a null widget.
        QVERIFY2(widget, qPrintable(control));
        QCOMPARE(labelRead(widget), name);
    }

    void dialogControl_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("configuration drives") << "conf"
                                              << "drvConfFile"
                                              << "ドライブ";
        QTest::newRow("configuration folders") << "conf"
                                               << "dirConfFile"
                                               << "フォルダ";
        QTest::newRow("configuration files") << "conf"
                                             << "filConfFile"
                                             << "ファイル";
        QTest::newRow("configuration OK") << "conf"
                                          << "cmdOK"
                                          << "OK";
        QTest::newRow("save drives") << "save"
                                     << "drvFile"
                                     << "ドライブ";
        QTest::newRow("save folders") << "save"
                                      << "dirFile"
                                      << "フォルダ";
        QTest::newRow("save files") << "save"
                                    << "filFile"
                                    << "ファイル";
        QTest::newRow("save name") << "save"
                                   << "txtFilename"
                                   << "保存ファイル名";
        QTest::newRow("save OK") << "save"
                                 << "cmdOK"
                                 << "OK";
        QTest::newRow("save Cancel") << "save"
                                     << "cmdCancel"
                                     << "Cancel";
    }
    void dialogControl() {
        QFETCH(QString, dialog);
        QFETCH(QString, control);
        QFETCH(QString, name);
        // The dialog is read without being shown or executed, so its names must be in place once
        // it is constructed. It is destroyed when the row ends.
        std::unique_ptr<QDialog> window = makeDialog(dialog);
        QWidget* widget = window->findChild<QWidget*>(control);
        QVERIFY2(widget, qPrintable(control));
        QCOMPARE(labelRead(widget), name);
    }

    // No control the keyboard reaches reads as nothing, in the window and in both dialogs.
    void everyFocusableControlHasAName_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("main window") << "main";
        QTest::newRow("configuration dialog") << "conf";
        QTest::newRow("save dialog") << "save";
    }
    void everyFocusableControlHasAName() {
        QFETCH(QString, window);
        // Declared outside the branch so that the dialog outlives it; `shown` is only a borrowed
        // pointer. For "main" it stays empty and the rig's window is swept.
        std::unique_ptr<QDialog> dialog;
        QWidget* shown = rig->window.get();
        if (window != QLatin1String("main")) {
            dialog = makeDialog(window);
            shown = dialog.get();
        }
        const QStringList unnamed = focusableWithoutName(shown);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }

  private:
    // Any key other than "conf" gives the save dialog, so a new kind of dialog needs its own
    // branch here. The arguments are members, not locals, and so outlive the dialog that is
    // returned.
    std::unique_ptr<QDialog> makeDialog(const QString& which) {
        const QString here = QDir::currentPath();
        if (which == QLatin1String("conf")) {
            return std::make_unique<frmSelectVideoConfFileWindow>(result, here, prompter, drives);
        }
        return std::make_unique<frmFileSaveWindow>(pattern, extension, result, here, prompter,
                                                   drives);
    }

    std::unique_ptr<MainRig> rig;
    // Must stay above `prompter`, which is built from it: members are initialised in the order of
    // their declaration.
    CallLog log;
    ScriptedPrompter prompter{log};
    QString result;
    QString pattern = QStringLiteral("*.bmp");
    QString extension = QStringLiteral("bmp");
    // A fixed list with the single drive "/" keeps the dialogs independent of what is mounted on
    // the machine.
    Drives::Provider drives = [] { return QStringList{"/"}; };
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessiblenames.moc"
