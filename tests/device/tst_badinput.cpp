#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/MemoryBudget.h"
#include "device/ZelError.h"
#include "device/ZelImageInfo.h"
#include "device/sim/SimBoard.h"
#include "toolkit/Conversions.h"

#include "TestFiles.h"
#include "ZelFailures.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

// What the operator or a file can hand the device layer that it must refuse cleanly: a clear
// error code, and nothing of the refused input taken or half taken.

namespace {

constexpr FrameFormat kVga{640, 480, PixelFormat::Mono8};
constexpr std::uint64_t kVgaFrame = 640 * 480;

}  // namespace

class TestBadInput : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void openRefusesBadFiles_data();
    void openRefusesBadFiles();
    void emptyFileOpensWithDefaults();

    void frameCountTexts_data();
    void frameCountTexts();
    void frameCountAtTheMemoryLimit_data();
    void frameCountAtTheMemoryLimit();
    void lockRefusedWhenMemoryShrank();
    void boardLockRefusedWhenMemoryShrank();

  private:
    QString writeIni(const QByteArray& bytes) { return inis_.write(bytes); }

    IniFiles inis_;
    std::shared_ptr<MemoryBudget> budget_ = std::make_shared<MemoryBudget>();
};

void TestBadInput::init() {
    QVERIFY(inis_.isValid());
}

void TestBadInput::cleanup() {
    budget_ = std::make_shared<MemoryBudget>();
}

void TestBadInput::openRefusesBadFiles_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("line");
    const QByteArray megabyteLine = QByteArray("[Board]\nType=10\n; ") + QByteArray(1000000, 'x');
    QTest::newRow("truncated in a section header") << QByteArray("[Board]\nType=10\n[Ima") << 3;
    QTest::newRow("truncated in a UTF-8 character")
        << QByteArray("[Board]\nType=10\n; \xe6\x97") << 3;
    QTest::newRow("100000 x 100000") << QByteArray("[Image]\nWidth=100000\nHeight=100000\n") << 2;
    QTest::newRow("negative frame period") << QByteArray("[Timing]\nFramePeriodMs=-33.3\n") << 2;
    QTest::newRow("unknown pixel format") << QByteArray("[Image]\nPixelFormat=Mono14\n") << 2;
    QTest::newRow("a line of 1 MB") << megabyteLine << 3;
}

// A refused file leaves the board closed with the code for GetLastError, takes none of its
// settings, and the next Open of a good file works without a Close.
void TestBadInput::openRefusesBadFiles() {
    QFETCH(QByteArray, ini);
    QFETCH(int, line);
    SimBoard board;
    QString good = writeIni("[Image]\nWidth=320\nHeight=240\n");
    board.setConfigFilePath(good);
    board.Open();
    board.Close();

    QString bad = writeIni(ini);
    board.setConfigFilePath(bad);
    try {
        board.Open();
        QFAIL("Open accepted the file");
    } catch (const ZelError& error) {
        QCOMPARE(error.code(), ZelCode::kConfigMalformed);
        const QString prefix =
            QStringLiteral("%1, line %2: ").arg(QFileInfo(bad).fileName()).arg(line);
        QVERIFY2(error.description().startsWith(prefix), qPrintable(error.description()));
    }
    qint32 code = -1;
    board.GetLastError(code);
    QCOMPARE(code, ZelCode::kConfigMalformed);
    QVERIFY(!board.isOpen());
    QCOMPARE(board.settings().format, (FrameFormat{320, 240, PixelFormat::Mono8}));
    ZelImageInfo info;
    QCOMPARE(codeOf([&] { board.GetImageInfo(info); }), ZelCode::kNotOpen);

    board.setConfigFilePath(good);
    board.Open();
    board.GetImageInfo(info);
    QCOMPARE(info.ImageWidth, 320.0);
    QCOMPARE(info.ImageHeight, 240.0);
}

void TestBadInput::emptyFileOpensWithDefaults() {
    SimBoard board;
    QString path = writeIni(QByteArray());
    board.setConfigFilePath(path);
    board.Open();
    qint32 code = -1;
    board.GetLastError(code);
    QCOMPARE(code, 0);
    qint32 type = 0;
    board.GetBoardType(type);
    QCOMPARE(type, kBoardTypeHld42);
    ZelImageInfo info;
    board.GetImageInfo(info);
    QCOMPARE(info.ImageWidth, 640.0);
    QCOMPARE(info.ImageHeight, 480.0);
}

// The conversion's own cases are in tst_conversions and the window's refusals of "abc", "" and
// "-1" in tst_faults; these are the texts that convert and then meet the memory.
void TestBadInput::frameCountTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("frames");
    QTest::newRow("a billion frames") << QStringLiteral("1e9") << ZelCode::kOutOfMemory << 0;
    QTest::newRow("the largest count")
        << QStringLiteral("2147483647") << ZelCode::kOutOfMemory << 0;
    QTest::newRow("full-width digits") << QStringLiteral("１０") << 0 << 10;
}

// A frame count as the operator types it, through the conversion into a bound memory: refused
// before anything is allocated with the memory's count unchanged, or locked.
void TestBadInput::frameCountTexts() {
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(int, frames);
    ImageMemory memory(budget_);
    memory.bind(kVga);
    memory.setFrameCount(1);

    const qint32 count = Conv::toInt32(text, QLocale::c());
    QCOMPARE(codeOf([&] { memory.setFrameCount(count); }), code);
    QCOMPARE(memory.FrameCount(), code == 0 ? frames : 1);
    QVERIFY(!memory.isLocked());
    memory.lock();
    QCOMPARE(memory.lockedFrames(), code == 0 ? frames : 1);
}

void TestBadInput::frameCountAtTheMemoryLimit_data() {
    QTest::addColumn<quint64>("cap");
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("fits");
    QTest::newRow("exactly the memory left") << quint64(3 * kVgaFrame) << 3 << true;
    QTest::newRow("one byte more than left") << quint64(3 * kVgaFrame - 1) << 3 << false;
    QTest::newRow("far more than left") << quint64(1 << 20) << 100000 << false;
}

// A count that does not fit is refused before anything is allocated; the count the memory had
// stays and still locks.
void TestBadInput::frameCountAtTheMemoryLimit() {
    QFETCH(quint64, cap);
    QFETCH(int, frames);
    QFETCH(bool, fits);
    ImageMemory memory(budget_);
    memory.bind(kVga);
    memory.setFrameCount(2);
    budget_->setCap(cap);

    try {
        memory.setFrameCount(frames);
        QVERIFY2(fits, "a count that does not fit was taken");
    } catch (const ZelError& error) {
        QVERIFY2(!fits, qPrintable(error.description()));
        QCOMPARE(error.code(), ZelCode::kOutOfMemory);
        QVERIFY(!error.description().isEmpty());
    }
    QCOMPARE(memory.FrameCount(), fits ? frames : 2);
    QVERIFY(!memory.isLocked());
    memory.lock();
    QCOMPARE(memory.lockedFrames(), fits ? frames : 2);
}

// The count fitted when it was set, but the machine has less left when the memory is locked.
void TestBadInput::lockRefusedWhenMemoryShrank() {
    ImageMemory memory(budget_);
    memory.bind(kVga);
    memory.setFrameCount(3);
    budget_->setCap(2 * kVgaFrame);
    QCOMPARE(codeOf([&] { memory.lock(); }), ZelCode::kOutOfMemory);
    QVERIFY(!memory.isLocked());
    QCOMPARE(memory.lockedFrames(), 0);
    QCOMPARE(memory.FrameCount(), 3);
    FrameImage frame;
    QCOMPARE(codeOf([&] { memory.copyFrame(0, frame); }), ZelCode::kNotLocked);

    budget_->setCap(0);
    memory.lock();
    QCOMPARE(memory.lockedFrames(), 3);
}

// Through the board: the refusal is the code GetLastError reports, and it spends no handle.
void TestBadInput::boardLockRefusedWhenMemoryShrank() {
    SimBoard board;
    QString path = writeIni("[Image]\nWidth=640\nHeight=480\n");
    board.setConfigFilePath(path);
    board.Open();
    ImageMemory memory(budget_);
    board.BindImageMemory(memory);
    memory.setFrameCount(4);
    budget_->setCap(kVgaFrame);

    QCOMPARE(codeOf([&] { board.LockImageMemory(memory, nullptr, nullptr, nullptr); }),
             ZelCode::kOutOfMemory);
    qint32 code = -1;
    board.GetLastError(code);
    QCOMPARE(code, ZelCode::kOutOfMemory);
    QVERIFY(!memory.isLocked());
    qint32 handle = 1;
    QCOMPARE(codeOf([&] { board.UnlockImageMemory(handle); }), ZelCode::kNotLocked);

    budget_->setCap(0);
    QCOMPARE(board.LockImageMemory(memory, nullptr, nullptr, nullptr), 1);
    QCOMPARE(memory.lockedFrames(), 4);
}

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
