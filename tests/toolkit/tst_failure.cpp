/*
 * Checks the path from a thrown failure to the box the operator sees. First the message catalogue
 * is compared, entry by entry, with literal texts, icons, buttons and titles. Then endOnFailure()
 * is shown to run an action, turn whatever it throws into a RaisedError and tell by its result
 * whether the action reached its end. Last, reportFailure() is run with a scripted prompter, which
 * keeps the messages it is given so that the test can take them out and see that none remain.
 */
#include "Fakes.h"
#include "RigActions.h"

#include "toolkit/Failure.h"
#include "toolkit/Messages.h"

#include <QTest>
#include <new>
#include <stdexcept>

// QtTest keeps column values in QVariant, so both types must be known to the meta-type system
// before a table can hold them.
Q_DECLARE_METATYPE(Message)
Q_DECLARE_METATYPE(std::function<void()>)

namespace {
// The two forms of box the operator sees, written out here and nowhere else: a warning with
// its title, and a box with no icon and the application's own title.
Message warning(const QString& text, const QString& title) {
    return Message{text, MsgIcon::Warning, MsgButtons::Ok, title};
}

Message plain(const QString& text) {
    return Message{text, MsgIcon::None, MsgButtons::Ok, {}};
}
}  // namespace

// The failure helpers every handler uses, and the operator's texts in the catalogue: the
// handlers' tests expect catalogue entries, so the texts are pinned here, once, as the operator
// reads them.
class TestFailure : public QObject {
    Q_OBJECT
  private slots:
    void catalogueHoldsTheOperatorsTexts_data();
    void catalogueHoldsTheOperatorsTexts();
    void currentFailureNamesEveryKindOfFailure_data();
    void currentFailureNamesEveryKindOfFailure();
    void endOnFailureStopsAtTheFailingStatement();
    void reportFailureShowsItsMessageOnlyOnFailure();
    void reportFailureMakesTheMessageFromTheFailure();
};

// Each row pairs a catalogue entry with the box spelled out by hand. Entries with parameters get
// sample values, to show where a number or text lands in the sentence.
void TestFailure::catalogueHoldsTheOperatorsTexts_data() {
    QTest::addColumn<Message>("entry");
    QTest::addColumn<Message>("shown");
    const QString error = QStringLiteral("エラー");
    // One failure serves two rows: both messages put the number before the description, but
    // choosing a configuration shows a warning and saving shows a plain box.
    const RaisedError missing(2, QStringLiteral("No such file or directory"));
    QTest::newRow("openFailed") << Messages::openFailed(-3)
                                << warning("ビデオデバイスのオープンに失敗しました｡ (-3)", error);
    QTest::newRow("notHld42")
        << Messages::notHld42()
        << warning("HLD42しか対応しておりません。キャプチャボードをクローズします", error);
    QTest::newRow("noConfFileChosen")
        << Messages::noConfFileChosen() << warning("ビデオ設定ファイルが選択されていません", error);
    QTest::newRow("confFileSystemFailure") << Messages::confFileSystemFailure(missing)
                                           << warning("2 : No such file or directory", error);
    QTest::newRow("noFileName") << Messages::noFileName()
                                << warning("ファイル名を入力してください", error);
    QTest::newRow("saveFileSystemFailure")
        << Messages::saveFileSystemFailure(missing) << plain("2 : No such file or directory");
    QTest::newRow("allSlotsTaken")
        << Messages::allSlotsTaken()
        << plain("このアプリケーションでは、最大16個までしか、メモリをロックできません");
    QTest::newRow("lockFailed") << Messages::lockFailed(QStringLiteral("refused"), 22)
                                << plain("refused, ErrCode=22");
    // The one question in the table: it offers Cancel and has a title of its own but no icon, so
    // neither helper fits and the message is written out.
    QTest::newRow("unlockQuestion")
        << Messages::unlockQuestion(7)
        << Message{QStringLiteral("Handle=7を、アンロックしますか？"), MsgIcon::None,
                   MsgButtons::OkCancel, QStringLiteral("確認")};
    QTest::newRow("noImageSelected")
        << Messages::noImageSelected() << warning("画像が指定されていません。", error);
    QTest::newRow("oneShotFailed")
        << Messages::oneShotFailed()
        << warning("画像がLockされていないか、もしくは、画像取り込みに失敗しました。", error);
    QTest::newRow("notLocked") << Messages::notLocked()
                               << warning("画像がLockされていません", error);
    QTest::newRow("grabFailed") << Messages::grabFailed(43)
                                << warning("取り込みエラーが発生しました : ErrorCode=43", "Error");
    // The board's code as it came, down to the lowest 32-bit one.
    QTest::newRow("grabFailed, lowest code")
        << Messages::grabFailed(qint32(-2147483647 - 1))
        << warning("取り込みエラーが発生しました : ErrorCode=-2147483648", "Error");
    // Only the description is shown here; the number 41 must not appear, unlike in the file system
    // messages.
    QTest::newRow("settingFailed")
        << Messages::settingFailed(RaisedError(41, QStringLiteral("bad value")))
        << warning("bad value", error);
    QTest::newRow("serialFailed") << Messages::serialFailed(60)
                                  << warning("SIOエラーが発生しました : ErrorCode=60", "Error");
    // A failure code of the link as it came, with its sign.
    QTest::newRow("serialFailed, negative code")
        << Messages::serialFailed(-2147220991)
        << warning("SIOエラーが発生しました : ErrorCode=-2147220991", "Error");
    QTest::newRow("saveFailed") << Messages::saveFailed()
                                << warning("保存に失敗しました", "保存失敗");
    QTest::newRow("recordingFailed")
        << Messages::recordingFailed(QStringLiteral("/data/run.tif: No space left on device"))
        << warning("記録できませんでした : /data/run.tif: No space left on device", error);
    QTest::newRow("recordingWhileRunning")
        << Messages::recordingWhileRunning()
        << warning("連続取り込み中は記録を開始できません", error);
    QTest::newRow("noRecordingFile")
        << Messages::noRecordingFile() << warning("記録するファイルを指定してください", error);
}

void TestFailure::catalogueHoldsTheOperatorsTexts() {
    QFETCH(Message, entry);
    QFETCH(Message, shown);
    QCOMPARE(entry, shown);
}

// One row for each way a failure can arrive: the program's own error keeps its number, while a
// standard exception, lack of memory and a thrown non-class value all get 0.
void TestFailure::currentFailureNamesEveryKindOfFailure_data() {
    QTest::addColumn<std::function<void()>>("raise");
    QTest::addColumn<qint32>("number");
    QTest::addColumn<QString>("description");
    QTest::newRow("raised error")
        << std::function<void()>([] { throw OutOfRangeError(17, 0, 16); })
        << OutOfRangeError::kNumber
        << "インデックスが有効範囲にありません。(17 は 0 から 16 の外です)";
    QTest::newRow("library failure")
        << std::function<void()>([] { throw std::runtime_error("disk on fire"); }) << 0
        << "disk on fire";
    QTest::newRow("out of memory")
        << std::function<void()>([] { throw std::bad_alloc(); }) << 0 << "メモリが足りません。";
    QTest::newRow("not an exception class")
        << std::function<void()>([] { throw 42; }) << 0 << "不明なエラーです。";
}

void TestFailure::currentFailureNamesEveryKindOfFailure() {
    QFETCH(std::function<void()>, raise);
    QFETCH(qint32, number);
    QFETCH(QString, description);
    // Starts with a number and a description that differ from what the rows for foreign exceptions
    // expect, so a handler that was never called cannot go unnoticed.
    RaisedError seen(-1, QString());
    QVERIFY(!endOnFailure(raise, [&](const RaisedError& failure) { seen = failure; }));
    QCOMPARE(seen.number(), number);
    QCOMPARE(seen.description(), description);
}

void TestFailure::endOnFailureStopsAtTheFailingStatement() {
    QStringList ran;
    // Called without a handler: the exception ends the action, does not reach the test and shows
    // only in the false result. "second" is missing from the list because the throw comes before
    // it.
    const bool ended = endOnFailure([&] {
        ran << "first";
        throw MissingObjectError(QStringLiteral("row"));
        ran << "second";
    });
    QVERIFY(!ended);
    QCOMPARE(ran, QStringList{"first"});
    QVERIFY(endOnFailure([&] { ran << "whole"; }));
    QCOMPARE(ran, (QStringList{"first", "whole"}));
}

void TestFailure::reportFailureShowsItsMessageOnlyOnFailure() {
    CallLog log;
    ScriptedPrompter prompter(log);
    // The message is built before the action runs, yet with an action that succeeds it must not be
    // shown.
    QVERIFY(reportFailure(prompter, Messages::saveFailed(), [] {}));
    QVERIFY(prompter.shown.isEmpty());
    QVERIFY(!reportFailure(prompter, Messages::saveFailed(),
                           [] { throw RaisedError(90, QStringLiteral("write")); }));
    QCOMPARE(prompter.take(), Messages::saveFailed());
    // take() removed the one expected message, so anything left would be a second box for the same
    // failure.
    HLD_VERIFY_NO_MESSAGE_LEFT(prompter);
}

void TestFailure::reportFailureMakesTheMessageFromTheFailure() {
    CallLog log;
    ScriptedPrompter prompter(log);
    // Passes the catalogue function itself, not a finished message, so the text can be made from
    // the failure once it has been caught.
    reportFailure(prompter, Messages::settingFailed,
                  [] { throw ConversionError(QStringLiteral("abc")); });
    // The expected text is the conversion error's own description with the rejected input in
    // quotes, so the operator learns which entry was wrong.
    QCOMPARE(prompter.take(),
             warning("型が一致しません。(\"abc\" は整数に変換できません)", "エラー"));
    HLD_VERIFY_NO_MESSAGE_LEFT(prompter);
}

QTEST_MAIN(TestFailure)
#include "tst_failure.moc"
