// The file writer in a series (the export's loop) writes several files at once: what it leaves
// on disk must be what saving the files one after another leaves, a failure part-way included.
#include "FolderSnapshot.h"
#include "SmallFileSystem.h"
#include "TestFiles.h"

#include "device/ErrorCodes.h"
#include "device/ImageFileAccess.h"
#include "device/ImageMemory.h"
#include "device/ZelError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int kWriters = 4;

// A memory of `frames` frames, each with bytes of its own.
std::unique_ptr<ImageMemory> memoryOf(PixelFormat pixels, int width, int height, int frames) {
    const FrameFormat format{width, height, pixels};
    const size_t bytes = size_t(format.frameBytes());
    auto memory = std::make_unique<ImageMemory>();
    memory->bind(format);
    memory->setFrameCount(frames);
    memory->lock();
    for (int f = 0; f < frames; ++f) {
        memory->writeFrame(f, f, [&](std::uint8_t* p) {
            for (size_t i = 0; i < bytes; ++i) {
                p[i] = std::uint8_t(i * 37 + size_t(f) * 11 + 1);
            }
        });
    }
    return memory;
}

QString nameOf(int frame, PixelFormat pixels) {
    return QStringLiteral("run_01_%1.%2")
        .arg(frame, 4, 10, QLatin1Char('0'))
        .arg(isDeepMono(pixels) ? QStringLiteral("tif") : QStringLiteral("bmp"));
}

// The export's loop over `frames` frames into `folder`, in a series or not; the failure that
// ends it, if any.
std::optional<ZelError> saveAll(ZelFileAccess& writer, ZelImageMemory& memory,
                                const QString& folder, int frames, bool series) {
    const PixelFormat pixels = memory.InfoValue3() == 24 ? PixelFormat::Rgb24
                               : memory.InfoValue3() > 8 ? PixelFormat::Mono16
                                                         : PixelFormat::Mono8;
    if (series) {
        writer.beginSeries();
    }
    try {
        for (int i = 0; i < frames; ++i) {
            writer.setFileName(folder + u'/' + nameOf(i, pixels));
            memory.setCurrentFrame(i);
            writer.SaveImage(memory);
            memory.setCurrentFrame(0);
        }
        if (series) {
            writer.endSeries();
        }
    } catch (const ZelError& e) {
        if (series) {
            try {
                writer.endSeries();
            } catch (...) {
            }
        }
        return e;
    }
    return std::nullopt;
}

// Every entry under `root` as lstat sees it: kind, permission bits, owner, and where a link
// leads.
QMap<QString, QString> attributesOf(const QString& root) {
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        struct stat info {};
        ::lstat(path.constData(), &info);
        QString text = QStringLiteral("%1 %2 %3:%4")
                           .arg(info.st_mode & S_IFMT, 0, 8)
                           .arg(info.st_mode & 07777, 0, 8)
                           .arg(info.st_uid)
                           .arg(info.st_gid);
        if (S_ISLNK(info.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = ::readlink(path.constData(), target, sizeof target);
            text += QStringLiteral(" -> ") + QFile::decodeName(QByteArray(target, int(length)));
        }
        entries.insert(QDir(root).relativeFilePath(QFile::decodeName(path)), text);
    }
    return entries;
}

// The board's memory behind the interface alone: a memory that lends a copy of its current frame
// and nothing else, so the series copies each frame on the export's own thread.
class CopyingMemory : public ZelImageMemory {
  public:
    explicit CopyingMemory(ImageMemory& memory) : memory_(memory) {}
    qint32 InfoValue1() override { return memory_.InfoValue1(); }
    qint32 InfoValue2() override { return memory_.InfoValue2(); }
    qint32 InfoValue3() override { return memory_.InfoValue3(); }
    qint32 InfoValue4() override { return memory_.InfoValue4(); }
    void setFrameCount(qint32 count) override { memory_.setFrameCount(count); }
    void setCurrentFrame(qint32 frame) override { memory_.setCurrentFrame(frame); }
    qint32 FrameCount() const override { return memory_.FrameCount(); }
    qint32 CurrentFrame() const override { return memory_.CurrentFrame(); }
    void copyCurrentFrame(FrameImage& out) const override { memory_.copyCurrentFrame(out); }

  private:
    ImageMemory& memory_;
};

}  // namespace

Q_DECLARE_METATYPE(PixelFormat)

class TestWriterPool : public QObject {
    Q_OBJECT

  private slots:
    void sameFilesAsOneAfterAnother_data();
    void sameFilesAsOneAfterAnother();
    void failureAtFrameK_data();
    void failureAtFrameK();
    void aKillPartWayLeavesNoTemporary();

  private:
    // Too small for one frame.
    SmallFileSystem small_{"64k"};
    const QString& fullDisk_ = small_.path();
};

void TestWriterPool::sameFilesAsOneAfterAnother_data() {
    QTest::addColumn<PixelFormat>("pixels");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("writers");
    QTest::addColumn<bool>("copying");  // through CopyingMemory
    // Odd widths: BMP rows padded to four bytes.
    QTest::newRow("Mono8") << PixelFormat::Mono8 << 37 << 23 << kWriters << false;
    QTest::newRow("Rgb24") << PixelFormat::Rgb24 << 37 << 23 << kWriters << false;
    QTest::newRow("Mono12") << PixelFormat::Mono12 << 37 << 23 << kWriters << false;
    QTest::newRow("Mono16") << PixelFormat::Mono16 << 37 << 23 << kWriters << false;
    QTest::newRow("Mono8, one writer") << PixelFormat::Mono8 << 37 << 23 << 1 << false;
    QTest::newRow("Mono16, one writer") << PixelFormat::Mono16 << 37 << 23 << 1 << false;
    QTest::newRow("Rgb24, copied here") << PixelFormat::Rgb24 << 37 << 23 << kWriters << true;
    QTest::newRow("Mono16, copied here") << PixelFormat::Mono16 << 37 << 23 << kWriters << true;
}

// Old files, a kept mode, links to files old and new, and two names of one file (frame 7 leads
// to frame 1's file, so the later frame must win): the series leaves what the frames saved one
// after another leave.
void TestWriterPool::sameFilesAsOneAfterAnother() {
    QFETCH(PixelFormat, pixels);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, writers);
    QFETCH(bool, copying);
    constexpr int kFrames = 9;
    auto board = memoryOf(pixels, width, height, kFrames);
    CopyingMemory copies(*board);
    ZelImageMemory* memory = copying ? static_cast<ZelImageMemory*>(&copies) : board.get();
    QMap<QString, QByteArray> files[2];
    QMap<QString, QString> attributes[2];
    for (const bool series : {false, true}) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString root = dir.path();
        QVERIFY(QDir(root).mkdir(QStringLiteral("store")));
        writeFile(root + u'/' + nameOf(2, pixels), "old two");
        QCOMPARE(::chmod(QFile::encodeName(root + u'/' + nameOf(2, pixels)).constData(), 0600), 0);
        writeFile(root + QStringLiteral("/store/four"), "old four");
        QCOMPARE(::chmod(QFile::encodeName(root + QStringLiteral("/store/four")).constData(), 0640),
                 0);
        const auto link = [&](int frame, const QString& to) {
            QCOMPARE(::symlink(QFile::encodeName(to).constData(),
                               QFile::encodeName(root + u'/' + nameOf(frame, pixels)).constData()),
                     0);
        };
        link(4, QStringLiteral("store/four"));
        link(6, QStringLiteral("store/six"));
        link(7, nameOf(1, pixels));
        ImageFileAccess writer(writers);
        const auto failure = saveAll(writer, *memory, root, kFrames, series);
        QVERIFY2(!failure, failure ? qPrintable(failure->description()) : "");
        files[series] = folderSnapshot(root);
        attributes[series] = attributesOf(root);
    }
    QCOMPARE(files[1].keys(), files[0].keys());
    for (const QString& name : files[0].keys()) {
        QVERIFY2(files[1][name] == files[0][name], qPrintable(name));
    }
    QCOMPARE(attributes[1], attributes[0]);
    QCOMPARE(files[0].size(), kFrames + 3);  // the store, its two files
}

void TestWriterPool::failureAtFrameK_data() {
    QTest::addColumn<PixelFormat>("pixels");
    QTest::addColumn<QString>("failure");
    for (const PixelFormat pixels : {PixelFormat::Mono8, PixelFormat::Mono16}) {
        const char* kind = pixels == PixelFormat::Mono8 ? "BMP" : "TIFF";
        // Found before the frame is read, while earlier files are still being written.
        QTest::addRow("%s, a folder at its name", kind) << pixels << "folder";
        QTest::addRow("%s, a read-only file", kind) << pixels << "read-only";
        // Found by the writer thread, while later files are being written.
        QTest::addRow("%s, a full disk", kind) << pixels << "full";
    }
}

// Frame 5 of 20 fails, every target already there: the frames before it are in place, it and
// every later frame keep their old files, no temporary is left anywhere, the failure names the
// frame's file and the memory stays at that frame. With 4 writers a full disk is found while a
// later frame is handed in, the other failures before frame 5 is.
void TestWriterPool::failureAtFrameK() {
    QFETCH(PixelFormat, pixels);
    QFETCH(QString, failure);
    if (failure == QLatin1String("full") && fullDisk_.isEmpty()) {
        QSKIP("no mount namespace for a small file system");
    }
    constexpr int kFrames = 20;
    constexpr int kFailing = 5;
    auto memory = memoryOf(pixels, 640, 480, kFrames);
    QTemporaryDir reference;
    QVERIFY(reference.isValid());
    ImageFileAccess plain;
    QVERIFY(!saveAll(plain, *memory, reference.path(), kFrames, false));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    for (int i = 0; i < kFrames; ++i) {
        if (i != kFailing) {
            writeFile(root + u'/' + nameOf(i, pixels), "old " + QByteArray::number(i));
        }
    }
    const QString failing = root + u'/' + nameOf(kFailing, pixels);
    const QByteArray failingName = QFile::encodeName(failing);
    if (failure == QLatin1String("folder")) {
        QVERIFY(QDir(root).mkdir(nameOf(kFailing, pixels)));
        writeFile(failing + QStringLiteral("/keep"), "kept");
    } else if (failure == QLatin1String("read-only")) {
        writeFile(failing, "old 5");
        QCOMPARE(::chmod(failingName.constData(), 0444), 0);
    } else {
        writeFile(fullDisk_ + QStringLiteral("/five"), "old 5");
        QCOMPARE(::symlink(QFile::encodeName(fullDisk_ + QStringLiteral("/five")).constData(),
                           failingName.constData()),
                 0);
    }
    auto expected = folderSnapshot(root);
    for (int i = 0; i < kFailing; ++i) {
        expected[nameOf(i, pixels)] = fileBytes(reference.path() + u'/' + nameOf(i, pixels));
    }
    const auto fullBefore =
        fullDisk_.isEmpty() ? QMap<QString, QByteArray>{} : folderSnapshot(fullDisk_);

    ImageFileAccess writer(kWriters);
    const auto raised = saveAll(writer, *memory, root, kFrames, true);
    QVERIFY(raised);
    QCOMPARE(raised->code(), ZelCode::kFileWrite);
    QVERIFY2(raised->description().contains(failing), qPrintable(raised->description()));
    QCOMPARE(memory->CurrentFrame(), kFailing);
    const auto left = folderSnapshot(root);
    QCOMPARE(left.keys(), expected.keys());
    for (const QString& name : expected.keys()) {
        QVERIFY2(left[name] == expected[name], qPrintable(name));
    }
    if (!fullDisk_.isEmpty()) {
        QCOMPARE(folderSnapshot(fullDisk_), fullBefore);
    }
    if (failure == QLatin1String("full")) {
        QVERIFY2(raised->description().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(raised->description()));
    }
}

// A process killed (SIGKILL) while its writers are at work leaves only complete files under their
// own names: the temporaries being written have none. The series go to new names only, so no
// file is ever between its link and a rename.
void TestWriterPool::aKillPartWayLeavesNoTemporary() {
#if defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer cannot start threads in a forked child");
#endif
    constexpr int kFrames = 40;
    constexpr int kKills = 8;
    auto memory = memoryOf(PixelFormat::Mono8, 640, 480, kFrames);
    QTemporaryDir reference;
    QVERIFY(reference.isValid());
    ImageFileAccess plain;
    QVERIFY(!saveAll(plain, *memory, reference.path(), 1, false));
    const qint64 fileBytes =
        QFileInfo(reference.path() + u'/' + nameOf(0, PixelFormat::Mono8)).size();
    for (int kill = 0; kill < kKills; ++kill) {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ImageFileAccess writer(kWriters);
            for (int pass = 0;; ++pass) {
                const QString folder = dir.path() + QStringLiteral("/pass%1").arg(pass);
                if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0 ||
                    saveAll(writer, *memory, folder, kFrames, true)) {
                    ::_exit(3);
                }
            }
        }
        // Killed once the first pass is done, a little later each time.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(dir.path()).exists(QStringLiteral("pass1")), 10000);
        ::usleep(useconds_t(500 + 700 * kill));
        QCOMPARE(::kill(child, SIGKILL), 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status), "the saving process ended by itself");
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            QVERIFY2(!it.fileName().startsWith(u'.'), qPrintable(path));
            QCOMPARE(it.fileInfo().size(), fileBytes);
            ++files;
        }
        QVERIFY(files >= kFrames);
    }
}

QTEST_GUILESS_MAIN(TestWriterPool)
#include "tst_writerpool.moc"
