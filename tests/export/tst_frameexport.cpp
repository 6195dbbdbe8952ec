/*
 * Clicks the save button of a main window built on fakes and compares the call log with the exact
 * run of dialog, file name, frame and save calls an export has to make. A typical test locks a
 * memory, scripts the dialog's answer, clears the log so that the click alone is recorded, then
 * clicks and compares. Failures are planted in the fake writer, in the memory or in a hook that
 * runs during a save, and the prompter must then hold the failure message. The handle given at the
 * lock and the frame number make up the expected file names.
 */
#include "MainRig.h"
#include "RigActions.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"
#include "export/FrameExport.h"
#include "toolkit/Messages.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {
// The dialog's calls for an 8-bit memory. They start the expected log even where no row can be
// exported, because the dialog opens before the row is looked at.
const QStringList kDialog{"SaveDialog.DefaultExtension=bmp", "SaveDialog.Pattern=*.bmp",
                          "ShowSaveDialog"};

// The four calls that write frame `frame` of `mem` to `file`.
QStringList frameCalls(const QString& mem, int frame, const QString& file) {
    // The name is set before the frame is selected, and the memory goes back to frame 0 after each
    // save. For frame 1 of mem0 the last three are mem0.CurrentFrame=1, SaveImage(mem0@1),
    // mem0.CurrentFrame=0. A failed save never gets to the reset, so those tests cut the list with
    // mid(0, 3).
    return {"FileName=" + file, QStringLiteral("%1.CurrentFrame=%2").arg(mem).arg(frame),
            QStringLiteral("SaveImage(%1@%2)").arg(mem).arg(frame), mem + ".CurrentFrame=0"};
}

// The rig's file writer, failing for one file only: setting that name arms one SaveImage
// failure.
class FailsForOneFile : public FakeFileAccess {
  public:
    FailsForOneFile(CallLog& log, QString name) : FakeFileAccess(log), name_(std::move(name)) {}
    // The name goes to the base class first, so it is set and logged as usual; the failure then
    // hits the SaveImage that follows for this file and leaves the earlier ones alone.
    void setFileName(const QString& fileName) override {
        FakeFileAccess::setFileName(fileName);
        if (fileName == name_) {
            failures().fail(QStringLiteral("SaveImage"), 5, 1);
        }
    }

  private:
    // Compared with the whole path, folder and frame number included.
    QString name_;
};
}  // namespace

class TestFrameExport : public OpenedRigTest {
    Q_OBJECT
  private slots:
    // The next lock gets handle 3, which is the 03 in the expected names; later locks count up
    // from there.
    void init() {
        OpenedRigTest::init();
        rig->video->nextHandle = 3;
    }

    // The operator chose /data/run.bmp; the row reads 3 and its memory holds 2 frames.
    void workedExampleInCallOrder() {
        // Locked before the log is cleared, so the lock's own calls stay out of the comparison.
        lockMemory(*rig, "2");
        rig->saveDialog->choices.push_back("/data/run.bmp");
        rig->log.clear();
        clickSave();
        QCOMPARE(rig->log.calls(), kDialog + frameCalls("mem0", 0, "/data/run_03_0000.bmp") +
                                       frameCalls("mem0", 1, "/data/run_03_0001.bmp"));
        // Holds the files whose save succeeded, in the order they were written.
        QCOMPARE(rig->fileAccess->savedFiles,
                 (QStringList{"/data/run_03_0000.bmp", "/data/run_03_0001.bmp"}));
        QCOMPARE(rig->memory(0)->CurrentFrame(), 0);
    }

    // The memory of the selected row is the one written, not the row added last.
    void theSelectedRowsMemory() {
        // The locks give handles 3, 4 and 5 in slots 0, 1 and 2. Only the middle one has two
        // frames, so a wrong row would show in the number of files as well as in the names.
        lockMemory(*rig, "1");
        lockMemory(*rig, "2");
        lockMemory(*rig, "1");
        selectRow(*rig, 1);  // handle 4 in slot 1
        rig->saveDialog->choices.push_back("/data/run.bmp");
        rig->log.clear();
        clickSave();
        QCOMPARE(rig->log.calls(), kDialog + frameCalls("mem1", 0, "/data/run_04_0000.bmp") +
                                       frameCalls("mem1", 1, "/data/run_04_0001.bmp"));
    }

    // The last four characters of the chosen path are dropped whatever they are; then come the
    // handle with at least two digits, the frame with at least four, and the extension.
    void fileNames_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<qint32>("handle");
        QTest::addColumn<qint32>("frame");
        QTest::addColumn<QString>("expected");
        QTest::newRow("worked example") << "/data/run.bmp" << 3 << 1 << "/data/run_03_0001.bmp";
        // The widths are minimums: 123 and 10000 are longer and appear in full.
        QTest::newRow("no digit cut off")
            << "/data/run.bmp" << 123 << 10000 << "/data/run_123_10000.bmp";
        QTest::newRow("padded") << "/data/run.bmp" << 7 << 5 << "/data/run_07_0005.bmp";
        // Only "jpeg" goes, so the dot stays in front of the underscore.
        QTest::newRow("longer extension keeps its dot")
            << "/data/run.jpeg" << 3 << 0 << "/data/run._03_0000.bmp";
        QTest::newRow("other extension replaced")
            << "/data/shot.tif" << 3 << 0 << "/data/shot_03_0000.bmp";
        // The four characters dropped here are "/run", so the files land one folder higher, beside
        // my.data.
        QTest::newRow("no extension eats the name")
            << "/my.data/run" << 3 << 0 << "/my.data_03_0000.bmp";
        // The sign does not count as a digit: -3 is padded to -03.
        QTest::newRow("negative handle") << "/data/run.bmp" << -3 << 0 << "/data/run_-03_0000.bmp";
        // Nothing of the path is left, and the name functions still return a result. The click
        // refuses such a path, see aPathShorterThanFourFails.
        QTest::newRow("path shorter than four") << "abc" << 3 << 0 << "_03_0000.bmp";
    }
    // The name is made in two steps: baseName() puts the handle in, which is the same for the
    // whole series, and frameFileName() adds what changes with the frame.
    void fileNames() {
        QFETCH(QString, chosen);
        QFETCH(qint32, handle);
        QFETCH(qint32, frame);
        QFETCH(QString, expected);
        QCOMPARE(FrameExport::frameFileName(FrameExport::baseName(chosen, handle), frame),
                 expected);
    }

    // The same names through a click on the button.
    void fileNamesThroughTheButton_data() {
        // "frames" is the text given to the lock, "last" the file of the highest frame: 6 frames
        // are numbered 0 to 5, so the last one ends in 0005.
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<qint32>("handle");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QString>("last");
        QTest::newRow("handle 7, frame 5") << "/data/shot.tif" << 7 << "6"
                                           << "/data/shot_07_0005.bmp";
        QTest::newRow("negative handle") << "/my.data/run" << -3 << "1"
                                         << "/my.data_-03_0000.bmp";
    }
    void fileNamesThroughTheButton() {
        QFETCH(QString, chosen);
        QFETCH(qint32, handle);
        QFETCH(QString, frames);
        QFETCH(QString, last);
        // Replaces the 3 set by init(); it has to come before the lock, which hands the number
        // out.
        rig->video->nextHandle = handle;
        lockMemory(*rig, frames);
        rig->saveDialog->choices.push_back(chosen);
        clickSave();
        QCOMPARE(rig->fileAccess->savedFiles.size(), frames.toInt());
        QCOMPARE(rig->fileAccess->savedFiles.last(), last);
    }

    // The bits per pixel the list shows decide the series' extension, and the dialog lists the
    // files of that kind; names and calls are otherwise those of the BMP series.
    void deepMemoriesWriteATifSeries_data() {
        QTest::addColumn<qint32>("bits");
        QTest::addColumn<QString>("extension");
        QTest::newRow("8-bit mono") << 8 << "bmp";
        // 24 bits stay BMP, so the rule is not simply "more than 8 bits".
        QTest::newRow("colour") << 24 << "bmp";
        QTest::newRow("10 bits") << 10 << "tif";
        QTest::newRow("12 bits") << 12 << "tif";
        QTest::newRow("16 bits") << 16 << "tif";
    }
    void deepMemoriesWriteATifSeries() {
        QFETCH(qint32, bits);
        QFETCH(QString, extension);
        // Set before the lock, because the row added there shows the depth as the last number of
        // its text, as in (640,480,12), and the export goes by that text.
        rig->memory(0)->info[2] = bits;
        lockMemory(*rig, "2");
        // The operator's own extension is .bmp in each row of the table; the tif rows show that
        // the memory's depth overrules it.
        rig->saveDialog->choices.push_back("/data/run.bmp");
        rig->log.clear();
        clickSave();
        const QStringList dialog{"SaveDialog.DefaultExtension=" + extension,
                                 "SaveDialog.Pattern=*." + extension, "ShowSaveDialog"};
        QCOMPARE(rig->log.calls(), dialog +
                                       frameCalls("mem0", 0, "/data/run_03_0000." + extension) +
                                       frameCalls("mem0", 1, "/data/run_03_0001." + extension));
    }

    void cancelWritesNothing() {
        lockMemory(*rig, "2");
        rig->log.clear();
        clickSave();  // no choice scripted: the dialog answers like Cancel
        // No file name set, no frame selected and no message: Cancel is not a failure.
        QCOMPARE(rig->log.calls(), kDialog);
        QVERIFY(rig->fileAccess->savedFiles.isEmpty());
    }

    // The operator still gets the dialog, but there is no frame to write, and an empty series ends
    // without a message.
    void zeroFramesWritesNothing() {
        lockMemory(*rig, "0");
        rig->saveDialog->choices.push_back("/data/run.bmp");
        rig->log.clear();
        clickSave();
        QCOMPARE(rig->log.calls(), kDialog);
    }

    // Every failure after the dialog ends the click with one message; nothing is undone.
    void failure_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("calls");  // after the dialog's, before the message
        const QString first = QStringLiteral("/data/run_03_0000.bmp");
        // This and the next three find no memory to export, so no file name is ever set.
        QTest::newRow("empty list") << "empty" << QStringList{};
        QTest::newRow("no row selected") << "deselected" << QStringList{};
        QTest::newRow("handle in no slot") << "row 99" << QStringList{};
        QTest::newRow("row not a number") << "row abc" << QStringList{};
        // A call that fails is still logged, so each of these lists ends with the failing call
        // itself.
        QTest::newRow("FileName fails") << "FileName" << QStringList{"FileName=" + first};
        QTest::newRow("CurrentFrame fails")
            << "CurrentFrame" << QStringList{"FileName=" + first, "mem0.CurrentFrame=0"};
        QTest::newRow("SaveImage fails") << "SaveImage" << frameCalls("mem0", 0, first).mid(0, 3);
    }
    void failure() {
        QFETCH(QString, setup);
        QFETCH(QStringList, calls);
        if (setup != QLatin1String("empty")) {
            lockMemory(*rig, "2");
        }
        if (setup == QLatin1String("deselected")) {
            // Ctrl+click on the selected row takes it out of the selection; the check below makes
            // sure it did before the export runs.
            QTreeWidget* rows = imageList(*rig);
            QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              rowCentre(rows, 0));
            QVERIFY(rows->selectedItems().isEmpty());
        } else if (setup.startsWith(QLatin1String("row "))) {
            QTreeWidget* rows = imageList(*rig);
            // mid(4) cuts off "row " and leaves 99 or abc as the handle. No memory was locked
            // under either, yet the row looks like a normal one otherwise. The list owns the new
            // item, which is row 1 after the locked one.
            new QTreeWidgetItem(rows, QStringList{setup.mid(4), "2", "(640,480,8)"});
            selectRow(*rig, 1);
        } else if (setup == QLatin1String("FileName") || setup == QLatin1String("SaveImage")) {
            rig->fileAccess->failures().fail(setup, 5);
        } else if (setup == QLatin1String("CurrentFrame")) {
            // CurrentFrame belongs to the memory and not to the file writer, so the failure is
            // planted there, under the name the log uses.
            rig->memory(0)->failures().fail("mem0.CurrentFrame", 5);
        }
        // A choice is scripted for every setup; without it the dialog would answer like Cancel and
        // the failure would never come up.
        rig->saveDialog->choices.push_back("/data/run.bmp");
        rig->log.clear();
        clickSave();
        // The operator answers the dialog first and learns of the failure afterwards.
        QCOMPARE(rig->log.calls(),
                 kDialog + calls + QStringList{msgBoxCall(Messages::saveFailed())});
        QCOMPARE(rig->prompter->take(), Messages::saveFailed());
        QVERIFY(rig->fileAccess->savedFiles.isEmpty());
    }

    // SaveImage fails at frame 1 of 3: frame 0 stays written, frame 2 is never tried, and the
    // memory stays at the frame that failed.
    void saveImageFailsHalfWay() {
        lockMemory(*rig, "3");
        FailsForOneFile files(rig->log, "/data/run_03_0001.bmp");
        // The window's button uses the rig's own writer, so a second exporter is built around the
        // failing one. It shares the window's memories, row list, dialog and prompter, and its
        // click handler is called directly.
        FrameExport exporter(files, rig->window->objImageMemory(), rig->window->tImgInfo(),
                             *imageList(*rig), *rig->saveDialog, *rig->prompter);
        rig->saveDialog->choices.push_back("/data/run.bmp");
        rig->log.clear();
        exporter.onCmdSaveImageClick();
        QCOMPARE(rig->log.calls(), kDialog + frameCalls("mem0", 0, "/data/run_03_0000.bmp") +
                                       frameCalls("mem0", 1, "/data/run_03_0001.bmp").mid(0, 3) +
                                       QStringList{msgBoxCall(Messages::saveFailed())});
        QCOMPARE(rig->prompter->take(), Messages::saveFailed());
        QCOMPARE(files.savedFiles, QStringList{"/data/run_03_0000.bmp"});
        // The reset to frame 0 comes after a successful save, so the failure at frame 1 leaves the
        // memory there.
        QCOMPARE(rig->memory(0)->CurrentFrame(), 1);
    }

    // A chosen path too short to lose its four characters would put the series in the
    // process's current folder: the export fails instead, before any file.
    void aPathShorterThanFourFails_data() {
        QTest::addColumn<QString>("chosen");
        QTest::newRow("three characters") << "abc";
        // An absolute path is refused too: "/ab" has three characters, and the four to drop would
        // include more than there is.
        QTest::newRow("root and two") << "/ab";
        QTest::newRow("one") << "x";
    }
    void aPathShorterThanFourFails() {
        QFETCH(QString, chosen);
        lockMemory(*rig, "2");
        rig->saveDialog->choices.push_back(chosen);
        rig->log.clear();
        clickSave();
        // The message follows the dialog at once, so the path is checked before any FileName call.
        QCOMPARE(rig->log.calls(), kDialog + QStringList{msgBoxCall(Messages::saveFailed())});
        QCOMPARE(rig->prompter->take(), Messages::saveFailed());
        QVERIFY(rig->fileAccess->savedFiles.isEmpty());
    }

    // The window waits while the frames are written and shows the wait cursor meanwhile; the
    // operator's own cursor is back for the failure message and after the click, whichever way
    // the export ends.
    void waitCursorWhileWriting_data() {
        QTest::addColumn<QString>("ending");
        // How often the save hook runs, the failing call included: with three frames, a failure at
        // the second gives 2.
        QTest::addColumn<int>("saves");
        QTest::newRow("every frame written") << "written" << 3;
        QTest::newRow("a save fails") << "fails" << 2;
        QTest::newRow("an exception of another kind") << "throws" << 2;
        QTest::newRow("canceled") << "canceled" << 0;
    }
    void waitCursorWhileWriting() {
        QFETCH(QString, ending);
        QFETCH(int, saves);
        lockMemory(*rig, "3");
        QList<int> shapes;  // the override cursor at each save, -1 for none
        // Runs inside each save, so it sees the cursor as it is while a frame is being written.
        rig->fileAccess->whileSaving = [&] {
            const QCursor* cursor = QGuiApplication::overrideCursor();
            shapes << (cursor ? int(cursor->shape()) : -1);
            // The shape is added before the throw, so the failing save is counted as well.
            if (shapes.size() == 2 && ending == QLatin1String("fails")) {
                throw ZelError(ZelCode::kFileWrite, QStringLiteral("disk full"));
            }
            // std::bad_alloc stands for errors other than ZelError: it must bring the cursor back
            // and end in the same message.
            if (shapes.size() == 2 && ending == QLatin1String("throws")) {
                throw std::bad_alloc();
            }
        };
        bool cursorWithMessage = false;
        // Runs while the message is open. The flag stays false when no message comes up, so one
        // check below serves all four endings.
        rig->prompter->whileOpen = [&](const Message&) {
            cursorWithMessage = QGuiApplication::overrideCursor() != nullptr;
        };
        if (ending != QLatin1String("canceled")) {
            rig->saveDialog->choices.push_back("/data/run.bmp");
        }
        clickSave();
        // A list of "saves" copies of the wait cursor: one comparison covers both the number of
        // saves and the cursor at each of them.
        QCOMPARE(shapes, QList<int>(saves, int(Qt::WaitCursor)));
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        QVERIFY(!cursorWithMessage);
        if (ending == QLatin1String("fails") || ending == QLatin1String("throws")) {
            QCOMPARE(rig->prompter->take(), Messages::saveFailed());
        }
    }

    // The button works during a continuous acquisition and leaves it running.
    void exportDuringAContinuousRun() {
        rig->video->grabActive = 1;
        lockMemory(*rig, "2");
        // The run is started through the window's own controls, so the window's state is what a
        // real start leaves behind.
        typeInto(rig->find<QLineEdit>("txtNum"), "100");
        QTest::mouseClick(rig->find<QPushButton>("cmdContinuousGrabEx"), Qt::LeftButton);
        QCOMPARE(rig->window->state().bContinuous, kTrue);
        QVERIFY(rig->find("cmdSaveImage")->isEnabled());
        rig->saveDialog->choices.push_back("/data/run.bmp");
        rig->log.clear();
        clickSave();
        // The same calls as with the board idle: nothing is stopped or restarted around the
        // export.
        QCOMPARE(rig->log.calls(), kDialog + frameCalls("mem0", 0, "/data/run_03_0000.bmp") +
                                       frameCalls("mem0", 1, "/data/run_03_0001.bmp"));
        QCOMPARE(rig->window->state().bContinuous, kTrue);
        QVERIFY(rig->window->timer1().isActive());
        QCOMPARE(rig->find<QPushButton>("cmdContinuousGrabEx")->text(),
                 QStringLiteral("連続取り込み終了"));
        // The polling goes on.
        rig->log.clear();
        // The timer's handler is called directly, so the test does not have to wait for a tick.
        rig->window->onTimer1Timer();
        QVERIFY(rig->log.calls().contains("GetGrabStatus"));
    }

  private:
    // A real click on the button, so its connection to the export is tested too.
    void clickSave() { clickButton(*rig, "cmdSaveImage"); }
};

// The tests need a GUI application for the widgets and the override cursor.
QTEST_MAIN(TestFrameExport)
#include "tst_frameexport.moc"
