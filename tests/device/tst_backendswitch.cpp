/*
 * Checks that a switch picks its backend from the configuration file when opened and then passes
 * calls to it. The fake backends write each call into a log that belongs to the test, so a test
 * drives the switch and reads the logs to see which backend was reached and in what order. A path
 * has to be set before Open, since the choice is made from that file. The list of names filled by
 * the factories shows when a backend is created, as opposed to merely used.
 */
#include "CallLog.h"
#include "Fakes.h"
#include "TestFiles.h"
#include "ZelFailures.h"

#include "device/BackendSwitch.h"
#include "device/ErrorCodes.h"
#include "device/ZelError.h"

#include <sys/stat.h>
#include <QtTest>
#include <memory>

// The window's one capture control, choosing its backend by the file at Open: two recording
// backends stand for the simulated board and the camera.
class TestBackendSwitch : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this before every test function and every data row, so logs and the creation
    // list start empty each time. They are cleared before the switch is built because building it
    // already creates the default backend and records that in the list.
    void init() {
        simLog.clear();
        cameraLog.clear();
        made.clear();
        BackendSwitch::Factories factories;
        factories[QStringLiteral("sim")] = [this] {
            made << QStringLiteral("sim");
            return std::make_unique<FakeZelVideo>(simLog);
        };
        factories[QStringLiteral("aravis")] = [this] {
            made << QStringLiteral("aravis");
            auto camera = std::make_unique<FakeZelVideo>(cameraLog);
            // The switch takes ownership on return, so this plain pointer is kept first to let a
            // test set up the fake. It may be used only after the current test has opened an
            // aravis file.
            this->camera = camera.get();
            return camera;
        };
        board = std::make_unique<BackendSwitch>(std::move(factories));
    }

    void theKeyChoosesTheBackend_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("backend");
        QTest::newRow("no key") << QByteArray("[Board]\nType=10\n") << "sim";
        QTest::newRow("empty file") << QByteArray() << "sim";
        QTest::newRow("sim") << QByteArray("[Board]\nBackend=sim\n") << "sim";
        QTest::newRow("aravis") << QByteArray("[Board]\nBackend=aravis\nCamera=Fake_1\n")
                                << "aravis";
        // Covers blanks inside the section brackets and around key and value, capitals in the
        // value, and CRLF line ends in one row.
        QTest::newRow("any case, blanks")
            << QByteArray("[ board ]\r\n  backend =  ARAVIS \r\n") << "aravis";
        QTest::newRow("in another section") << QByteArray("[Image]\nBackend=aravis\n") << "sim";
        QTest::newRow("commented out") << QByteArray("[Board]\n; Backend=aravis\n") << "sim";
    }
    void theKeyChoosesTheBackend() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, backend);
        QString path = files.write(ini);
        board->setConfigFilePath(path);
        board->Open();
        QCOMPARE(board->currentName(), backend);
        const CallLog& chosen = backend == "sim" ? simLog : cameraLog;
        QCOMPARE(chosen.calls().last(), QStringLiteral("Open"));
        // The path was set before the backend was chosen, so the switch has to hand it on to the
        // chosen one.
        QVERIFY(chosen.calls().contains(QStringLiteral("ConfigFilePath=") + path));
        QCOMPARE((backend == "sim" ? cameraLog : simLog).count("Open"), 0);
    }

    // Every call after the Open reaches the camera backend with its arguments, in order.
    void laterCallsReachTheChosenBackend() {
        openCamera();
        // Drops the calls made while opening, so the exact comparison below sees the later ones
        // alone.
        cameraLog.clear();
        simLog.clear();
        qint32 handle = 3;
        board->StartGrab(handle, 5, true);
        qint32 captured = 0;
        qint32 second = 0;
        qint32 latest = 0;
        camera->capturedCount = 4;
        board->GetGrabStatus(captured, second, latest);
        QCOMPARE(captured, 4);
        board->SetTriggerMode(2);
        board->StopGrab(0);
        QCOMPARE(cameraLog.calls(), (QStringList{"StartGrab(3,5,True)", "GetGrabStatus",
                                                 "SetTriggerMode(2)", "StopGrab(0)"}));
        QVERIFY(simLog.calls().isEmpty());
    }

    // No Open has happened, yet the list already holds sim, and Close lands there as its first
    // logged call.
    void beforeAnyOpenTheDefaultAnswers() {
        QCOMPARE(made, QStringList{"sim"});
        board->Close();
        QCOMPARE(simLog.calls(), QStringList{"Close"});
    }

    void anUnknownBackendIsRefusedWithItsLine() {
        QString path = files.write("[Board]\nBackend=gige\n");
        board->setConfigFilePath(path);
        try {
            board->Open();
            QFAIL("Open took an unknown backend");
        } catch (const ZelError& error) {
            QCOMPARE(error.code(), ZelCode::kConfigMalformed);
            // The key stands on the second line, counted from 1, and the known names come in
            // alphabetical order although sim is registered first.
            QCOMPARE(
                error.description(),
                QStringLiteral("line 2: Backend gige is not in this build; known: aravis, sim"));
        }
        // No backend received this Open, so the code must come from the switch itself.
        qint32 code = 0;
        board->GetLastError(code);
        QCOMPARE(code, ZelCode::kConfigMalformed);
        QCOMPARE(simLog.count("Open"), 0);
        // The operator picks another file and goes on.
        openCamera();
        board->GetLastError(code);
        QCOMPARE(code, 0);
    }

    void aFailedOpenLeavesTheSwitchClosed() {
        QString path = files.write("[Board]\nBackend=aravis\n");
        board->setConfigFilePath(path);
        board->Open();
        // The fake exists only after the first successful Open, so the failure can be planned no
        // earlier. The Close that follows makes the next Open a fresh one.
        camera->failures().fail(QStringLiteral("Open"), ZelCode::kCameraNotFound);
        board->Close();
        QCOMPARE(codeOf([&] { board->Open(); }), ZelCode::kCameraNotFound);
        qint32 code = 0;
        board->GetLastError(code);
        QCOMPARE(code, ZelCode::kCameraNotFound);
        camera->failures().clearAll();
        board->Open();
        // One success, one planned failure and one retry; the failed call is logged too, and the
        // retry needed no Close before it.
        QCOMPARE(cameraLog.count("Open"), 3);
    }

    // Closed, the next file may name the other backend; each backend is made once and kept.
    void aReopenMaySwitchBackends() {
        openCamera();
        board->Close();
        QString path = files.write("[Board]\nType=10\n");
        board->setConfigFilePath(path);
        board->Open();
        QCOMPARE(board->currentName(), QStringLiteral("sim"));
        QCOMPARE(simLog.calls().last(), QStringLiteral("Open"));
        board->Close();
        openCamera();
        // Three Opens created two backends, so the return to the camera reused the first one.
        QCOMPARE(made, (QStringList{"sim", "aravis"}));
        QCOMPARE(cameraLog.count("Open"), 2);
        // The second Close went to sim, which was open by then.
        QCOMPARE(cameraLog.count("Close"), 1);
    }

    // An open backend gets the second Open, and refuses it as a board does.
    void aSecondOpenGoesToTheOpenBackend() {
        openCamera();
        QString path = files.write("[Board]\nType=10\n");
        board->setConfigFilePath(path);
        board->Open();
        // The second file has no Backend key and would select sim if the switch were closed.
        QCOMPARE(cameraLog.count("Open"), 2);
        QCOMPARE(simLog.count("Open"), 0);
    }

    // A file the reader refuses, whatever it names, goes to the default backend, whose Open
    // reads it again and reports the fault; a FIFO is refused without waiting for a writer.
    void aFileTheReaderRefusesGoesToTheDefault_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("a camera file with a section twice") << "malformed";
    }
    void aFileTheReaderRefusesGoesToTheDefault() {
        QFETCH(QString, kind);
        QString path = files.filePath(QStringLiteral("refused.ini"));
        if (kind == QLatin1String("fifo")) {
            // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang
            // the test.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("malformed")) {
            // The file names aravis before its repeated section, so a choice made from the first
            // lines alone would create the camera backend and fail the last check.
            path = files.write("[Board]\nBackend=aravis\nCamera=Fake_1\n[Board]\n");
        }
        board->setConfigFilePath(path);
        board->Open();
        QCOMPARE(board->currentName(), QStringLiteral("sim"));
        QCOMPARE(simLog.calls().last(), QStringLiteral("Open"));
        QCOMPARE(made, QStringList{"sim"});
    }

  private:
    void openCamera() {
        QString path = files.write("[Board]\nBackend=aravis\nCamera=Fake_1\n");
        board->setConfigFilePath(path);
        board->Open();
    }

    IniFiles files;
    // The logs are declared before the switch so that they are destroyed after it, as the fakes it
    // owns write into them.
    CallLog simLog;
    CallLog cameraLog;
    QStringList made;
    FakeZelVideo* camera = nullptr;
    std::unique_ptr<BackendSwitch> board;
};

QTEST_MAIN(TestBackendSwitch)
#include "tst_backendswitch.moc"
