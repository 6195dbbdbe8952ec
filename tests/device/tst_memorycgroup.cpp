/*
 * Writes small cgroup trees to disk, checks the number SystemMemory::cgroupRoom reads from them,
 * then gives such a tree to a MemoryBudget and has an ImageMemory ask for too much. FakeCgroups
 * passes its two paths on as CgroupFiles, which keeps the machine's own cgroups out of the result.
 * The room expected is the smallest of limit less usage over the cgroup and its ancestors, with
 * inactive file pages counted as free. The tree is deleted with its FakeCgroups, so that object
 * must outlive the reads.
 */
#include "TestFiles.h"
#include "ZelFailures.h"

#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/MemoryBudget.h"
#include "device/SystemMemory.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

// The room of the process's memory cgroups, read from a cgroup tree of plain files laid out as
// the kernel lays out /sys/fs/cgroup, and the budget the image memories lock from bounded by it.

namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = 1 << 30;
// As the largest value of its type, "no limit" never wins when the smaller of two bounds is taken.
constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

// A cgroup tree in a temporary folder: `files` holds "relative/path=content" entries, the
// process's /proc/self/cgroup is `self`.
struct FakeCgroups {
    QTemporaryDir dir;
    SystemMemory::CgroupFiles files;

    FakeCgroups(const QByteArray& self, const QStringList& entries) {
        files.root = (dir.path() + QStringLiteral("/sys/fs/cgroup")).toStdString();
        files.self = (dir.path() + QStringLiteral("/self-cgroup")).toStdString();
        writeFile(QString::fromStdString(files.self), self);
        for (const QString& entry : entries) {
            // The first equals sign ends the path, so a path in a row must not contain one.
            const qsizetype eq = entry.indexOf(QLatin1Char('='));
            const QString path =
                QString::fromStdString(files.root) + QLatin1Char('/') + entry.left(eq);
            // Parents are made on demand, so the entries may come in any order.
            QDir().mkpath(QFileInfo(path).path());
            // A row writes a line break as backslash and "n"; here it becomes a real one, as the
            // lines of memory.stat need.
            writeFile(path, entry.mid(eq + 1).toUtf8().replace("\\n", "\n"));
        }
    }
};

}  // namespace

class TestMemoryCgroup : public QObject {
    Q_OBJECT
  private slots:
    void roomOfTheCgroups_data();
    void roomOfTheCgroups();
    void aLockBeyondTheCgroupsRoomIsRefused();
};

void TestMemoryCgroup::roomOfTheCgroups_data() {
    QTest::addColumn<QByteArray>("self");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<quint64>("room");

    const QByteArray v2 = "0::/user.slice/app.scope\n";
    // "max" sets no bound, so the usage beside it does not matter.
    QTest::newRow("v2, no limit anywhere")
        << v2
        << QStringList{"cgroup.controllers=memory", "user.slice/app.scope/memory.max=max",
                       "user.slice/app.scope/memory.current=1000", "user.slice/memory.max=max",
                       "user.slice/memory.current=5000"}
        << quint64(kUnbounded);
    // 3 GiB of limit less 1 GiB of usage leaves 2 GiB.
    QTest::newRow("v2, the leaf's limit")
        << v2
        << QStringList{"cgroup.controllers=memory", "user.slice/app.scope/memory.max=3221225472",
                       "user.slice/app.scope/memory.current=1073741824",
                       "user.slice/memory.max=max", "user.slice/memory.current=1073741824"}
        << quint64(2 * kGiB);
    // The leaf is unlimited, but its parent has 1000 - 900 = 100 left, and that bounds the leaf
    // too.
    QTest::newRow("v2, a parent leaves less than the leaf")
        << v2
        << QStringList{"cgroup.controllers=memory", "user.slice/app.scope/memory.max=max",
                       "user.slice/app.scope/memory.current=100", "user.slice/memory.max=1000",
                       "user.slice/memory.current=900"}
        << quint64(100);
    // 1000 - 900 + 300 = 400; counting the active pages as well would give 500.
    QTest::newRow("v2, inactive file pages are room")
        << v2
        << QStringList{"cgroup.controllers=memory", "user.slice/app.scope/memory.max=1000",
                       "user.slice/app.scope/memory.current=900",
                       "user.slice/app.scope/memory.stat=anon 500\\nactive_file "
                       "100\\ninactive_file 300\\n"}
        << quint64(400);
    // 1000 - 1200 must stop at 0: in unsigned arithmetic it would wrap to an enormous room.
    QTest::newRow("v2, usage above the limit leaves nothing")
        << v2
        << QStringList{"cgroup.controllers=memory", "user.slice/app.scope/memory.max=1000",
                       "user.slice/app.scope/memory.current=1200"}
        << quint64(0);
    // There is no cgroup.controllers at the root here, and the v2 files are found one folder down.
    QTest::newRow("v2 on a hybrid machine, under unified/")
        << v2
        << QStringList{"unified/user.slice/app.scope/memory.max=4000",
                       "unified/user.slice/app.scope/memory.current=1000"}
        << quint64(3000);
    QTest::newRow("v2, a namespace's root is the only cgroup shown")
        << QByteArray("0::/\n")
        << QStringList{"cgroup.controllers=memory", "memory.max=2000", "memory.current=500"}
        << quint64(1500);
    // The parent's limit is 2^63 - 4096, the kernel's v1 way to say "no limit", so the leaf's 3000
    // - 1000 decides. The cpu line must not be taken for the memory controller's.
    QTest::newRow("v1, the memory controller's limit less the usage")
        << QByteArray("4:memory:/docker/abc\n3:cpu,cpuacct:/docker/abc\n0::/\n")
        << QStringList{"memory/docker/abc/memory.limit_in_bytes=3000",
                       "memory/docker/abc/memory.usage_in_bytes=1000",
                       "memory/docker/memory.limit_in_bytes=9223372036854771712",
                       "memory/docker/memory.usage_in_bytes=99999",
                       "cpu,cpuacct/docker/abc/cpu.shares=1024"}
        << quint64(2000);
    // The leaf has 4000 left, the parent 3000 - 2500 + 100 = 600. The total_ figure is the one
    // that counts in v1; the plain inactive_file would give 507.
    QTest::newRow("v1, a controller shared with others, the parent smaller")
        << QByteArray("2:cpu,memory:/a/b\n")
        << QStringList{"memory/a/b/memory.limit_in_bytes=5000",
                       "memory/a/b/memory.usage_in_bytes=1000",
                       "memory/a/memory.limit_in_bytes=3000", "memory/a/memory.usage_in_bytes=2500",
                       "memory/a/memory.stat=inactive_file 7\\ntotal_inactive_file 100\\n"}
        << quint64(600);
    // v1 leaves 2000 and v2 leaves 1500 - 1000 = 500.
    QTest::newRow("v1 and v2 both bound: the smaller")
        << QByteArray("4:memory:/job\n0::/job\n")
        << QStringList{"memory/job/memory.limit_in_bytes=3000",
                       "memory/job/memory.usage_in_bytes=1000", "unified/job/memory.max=1500",
                       "unified/job/memory.current=1000"}
        << quint64(500);
    // Neither folder of the process's path exists, so the root's 800 - 300 is the only bound.
    QTest::newRow("a cgroup the mount does not show: its ancestors count")
        << v2 << QStringList{"cgroup.controllers=memory", "memory.max=800", "memory.current=300"}
        << quint64(500);
    QTest::newRow("unreadable values bound nothing")
        << v2
        << QStringList{"cgroup.controllers=memory", "user.slice/app.scope/memory.max=lots",
                       "user.slice/app.scope/memory.current=100"}
        << quint64(kUnbounded);
    QTest::newRow("no cgroup list") << QByteArray() << QStringList{} << quint64(kUnbounded);
}

void TestMemoryCgroup::roomOfTheCgroups() {
    QFETCH(QByteArray, self);
    QFETCH(QStringList, files);
    QFETCH(quint64, room);
    FakeCgroups cgroups(self, files);
    if (self.isEmpty()) {
        // The constructor has written an empty file; removing it tests a missing list instead.
        QFile::remove(QString::fromStdString(cgroups.files.self));
    }
    QCOMPARE(quint64(SystemMemory::cgroupRoom(cgroups.files)), room);
}

// A cgroup with 1 GiB of room on a machine with more: the budget is the room less the tool's
// reserve of 256 MiB, and a lock beyond it is refused with the memory refusal, as a lock beyond
// the address-space limit is.
void TestMemoryCgroup::aLockBeyondTheCgroupsRoomIsRefused() {
    // The exact budget checked below holds only where the cgroup is the tightest bound, so a
    // smaller machine skips the case.
    if (SystemMemory::available() < 2 * kGiB || SystemMemory::addressSpaceLimit() < 4 * kGiB) {
        QSKIP("the machine itself leaves less than the cgroup would");
    }
    FakeCgroups cgroups("0::/tool.scope\n",
                        {"cgroup.controllers=memory", "tool.scope/memory.max=2147483648",
                         "tool.scope/memory.current=1073741824"});
    auto budget = std::make_shared<MemoryBudget>();
    budget->setCgroupFiles(cgroups.files);
    // 1024 - 256 = 768 MiB.
    QCOMPARE(budget->free(), kGiB - 256 * kMiB);

    ImageMemory memory(budget);
    memory.bind({2048, 2048, PixelFormat::Mono8});
    // A frame is 4 MiB, so 200 frames need 800 MiB, where 192 would just fill the budget. The
    // refusal comes when the count is set, before any lock.
    QCOMPARE(codeOf([&] { memory.setFrameCount(200); }), ZelCode::kOutOfMemory);
    QVERIFY(!memory.isLocked());
    QCOMPARE(budget->locked(), 0u);
}

QTEST_GUILESS_MAIN(TestMemoryCgroup)
#include "tst_memorycgroup.moc"
