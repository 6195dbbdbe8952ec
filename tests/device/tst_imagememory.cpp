#include "BoardThreads.h"
#include "RealRig.h"
#include "ZelFailures.h"

#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/MemoryBudget.h"
#include "device/SystemMemory.h"
#include "device/ZelError.h"
#include "toolkit/Messages.h"

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <thread>

// The image memory's frames as the machine sees them: a lock takes its pages from one budget
// that every memory of the tool shares, the unlock gives them back.

namespace {

constexpr FrameFormat kMegabyteFrame{1024, 1024, PixelFormat::Mono8};
constexpr std::uint64_t kMiB = 1 << 20;

QString descriptionOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ZelError& error) {
        return QString::number(error.code()) + QStringLiteral(": ") + error.description();
    }
    return QStringLiteral("accepted");
}

}  // namespace

class TestImageMemory : public QObject {
    Q_OBJECT
  private slots:
    void locksShareOneBudget_data();
    void locksShareOneBudget();
    void theWindowRefusesALockTheBudgetCannotHold();
    void aLockTakesItsPagesAndTheUnlockGivesThemBack();
    void aLentFrameIsNotWrittenUntilItIsGivenBack();
};

void TestImageMemory::locksShareOneBudget_data() {
    QTest::addColumn<bool>("countSetBeforeTheFirstLock");
    QTest::newRow("refused when the count is set") << false;
    QTest::newRow("refused at the lock") << true;
}

// A budget of 5 MiB: one memory holds 3 frames of 1 MiB, so a second one of 3 frames does not
// fit beside it, while one of 2 does; an unlock gives its frames back to the others.
void TestImageMemory::locksShareOneBudget() {
    QFETCH(bool, countSetBeforeTheFirstLock);
    auto budget = std::make_shared<MemoryBudget>(5 * kMiB);
    ImageMemory first(budget);
    ImageMemory second(budget);
    first.bind(kMegabyteFrame);
    second.bind(kMegabyteFrame);
    first.setFrameCount(3);
    if (countSetBeforeTheFirstLock) {
        second.setFrameCount(3);
    }
    first.lock();
    QCOMPARE(budget->locked(), 3 * kMiB);

    const QString refusal = QStringLiteral(
        "22: メモリが足りません。1024 x 1024 の画像 3 枚 (3 MiB) は確保できません (空き 2 MiB)");
    if (countSetBeforeTheFirstLock) {
        QCOMPARE(descriptionOf([&] { second.lock(); }), refusal);
        QCOMPARE(second.FrameCount(), 3);
    } else {
        QCOMPARE(descriptionOf([&] { second.setFrameCount(3); }), refusal);
        QCOMPARE(second.FrameCount(), 0);
    }
    QVERIFY(!second.isLocked());
    QCOMPARE(budget->locked(), 3 * kMiB);

    second.setFrameCount(2);
    second.lock();
    QCOMPARE(second.lockedFrames(), 2);
    QCOMPARE(budget->locked(), 5 * kMiB);

    ImageMemory third(budget);
    third.bind(kMegabyteFrame);
    QCOMPARE(codeOf([&] { third.setFrameCount(1); }), ZelCode::kOutOfMemory);
    first.unlock();
    QCOMPARE(budget->locked(), 2 * kMiB);
    third.setFrameCount(3);
    third.lock();
    QCOMPARE(third.lockedFrames(), 3);
    QCOMPARE(budget->locked(), 5 * kMiB);
}

// Through the real window: the memories already locked count, the refusal is the window's
// usual message with the refusal's own code (the board's last error is still 0), and the next
// smaller lock is taken.
void TestImageMemory::theWindowRefusesALockTheBudgetCannotHold() {
    RealRig rig;
    rig.budget->setCap(kMiB);  // three VGA frames of 300 KiB fit, four do not
    rig.load(QStringLiteral("HLD42_VGA_Mono.ini"));
    auto* rows = rig.find<QTreeWidget>("lsvImageData");
    rig.lock(2);
    QCOMPARE(rows->topLevelItemCount(), 1);

    rig.lock(2);
    QCOMPARE(rig.prompter->take(),
             Messages::lockFailed(
                 QStringLiteral("メモリが足りません。640 x 480 の画像 2 枚 (0 MiB) は確保できません"
                                " (空き 0 MiB)"),
                 ZelCode::kOutOfMemory));
    QCOMPARE(rows->topLevelItemCount(), 1);

    rig.lock(1);
    HLD_VERIFY_NO_MESSAGE_LEFT(*rig.prompter);
    QCOMPARE(rows->topLevelItemCount(), 2);
    QCOMPARE(rows->topLevelItem(1)->text(1), QStringLiteral("1"));
    QCOMPARE(rig.budget->locked(), 3 * 640 * 480);
    rig.window->close();
}

// The frames are resident as soon as the lock returns, before anything writes them, and the
// process gives them back at the unlock: what the machine reports is what the tool holds.
void TestImageMemory::aLockTakesItsPagesAndTheUnlockGivesThemBack() {
    constexpr qint32 kFrames = 64;
    const std::uint64_t bytes = kFrames * kMiB;
    ImageMemory memory;
    memory.bind(kMegabyteFrame);
    memory.setFrameCount(kFrames);
    const std::uint64_t before = SystemMemory::residentBytes();
    memory.lock();
    const std::uint64_t locked = SystemMemory::residentBytes();
    QVERIFY2(locked >= before + bytes,
             qPrintable(QStringLiteral("resident %1 MiB before the lock, %2 MiB after")
                            .arg(before / kMiB)
                            .arg(locked / kMiB)));
    memory.unlock();
    const std::uint64_t after = SystemMemory::residentBytes();
    QVERIFY2(after + bytes <= locked + bytes / 20,
             qPrintable(QStringLiteral("resident %1 MiB locked, %2 MiB after the unlock")
                            .arg(locked / kMiB)
                            .arg(after / kMiB)));
}

// While a reader holds the frame the memory lent it, the board's write of that frame waits.
void TestImageMemory::aLentFrameIsNotWrittenUntilItIsGivenBack() {
    ImageMemory memory;
    memory.bind(FrameFormat{16, 4, PixelFormat::Mono8});
    memory.setFrameCount(2);
    memory.lock();
    memory.writeFrame(1, 7, [](std::uint8_t* p) { std::fill_n(p, 64, 1); });
    memory.setCurrentFrame(1);

    std::atomic<bool> written{false};
    std::thread board;
    bool sameWhileLent = true;
    qint64 numberSeen = -1;
    memory.readCurrentFrame([&](const FrameView& frame) {
        numberSeen = frame.frameNumber;
        board = std::thread([&] {
            memory.writeFrame(1, 8, [](std::uint8_t* p) { std::fill_n(p, 64, 2); });
            written = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sameWhileLent = !written && std::all_of(frame.pixels, frame.pixels + 64,
                                                [](std::uint8_t v) { return v == 1; });
    });
    board.join();
    QCOMPARE(numberSeen, qint64(7));
    QVERIFY(sameWhileLent);
    FrameImage copy;
    memory.copyCurrentFrame(copy);
    QCOMPARE(copy.frameNumber, qint64(8));
    QCOMPARE(int(copy.pixels[63]), 2);

    memory.setCurrentFrame(2);
    bool called = false;
    QCOMPARE(codeOf([&] { memory.readCurrentFrame([&](const FrameView&) { called = true; }); }),
             ZelCode::kFrameOutOfRange);
    QVERIFY(!called);
}

QTEST_MAIN(TestImageMemory)
#include "tst_imagememory.moc"
