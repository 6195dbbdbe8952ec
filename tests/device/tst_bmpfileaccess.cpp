#include "TestFiles.h"

#include "device/BmpEncoder.h"
#include "device/BmpFileAccess.h"
#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/ReplacingFile.h"
#include "device/ZelError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>

namespace {

// A memory of two frames whose current frame (1) holds `pixels`; frame 0 holds other bytes,
// so a writer that saves the wrong frame shows.
std::unique_ptr<ImageMemory> memoryWith(const FrameFormat& format, const QByteArray& pixels) {
    auto memory = std::make_unique<ImageMemory>();
    memory->bind(format);
    memory->setFrameCount(2);
    memory->lock();
    memory->writeFrame(0, 10, [&](std::uint8_t* p) { std::memset(p, 0xAA, pixels.size()); });
    memory->writeFrame(1, 11,
                       [&](std::uint8_t* p) { std::memcpy(p, pixels.constData(), pixels.size()); });
    memory->setCurrentFrame(1);
    return memory;
}

QByteArray greyPalette() {
    QByteArray palette;
    for (int i = 0; i < 256; ++i) {
        palette.append(char(i)).append(char(i)).append(char(i)).append('\0');
    }
    return palette;
}

// 5 x 3 mono, top row first; the odd width needs 3 bytes of padding per row.
const QByteArray kMonoPixels = QByteArray::fromHex(
    "0102030405"
    "1112131415"
    "ff807f0025");

QByteArray monoFile() {
    return QByteArray::fromHex(
               "424d"
               "4e040000"
               "00000000"
               "36040000"  // "BM", 1102 bytes, pixels at 1078
               "28000000"
               "05000000"
               "03000000"  // info header, 5 x 3 (bottom-up)
               "0100"
               "0800"
               "00000000"
               "18000000"  // 1 plane, 8 bits, BI_RGB, 24 bytes
               "130b0000"
               "130b0000"
               "00010000"
               "00000000") +  // 72 dpi, 256 colours
           greyPalette() +
           QByteArray::fromHex(
               "ff807f0025000000"
               "1112131415000000"
               "0102030405000000");
}

// 3 x 2 RGB, stored R, G, B; each 9-byte row needs 3 bytes of padding.
const QByteArray kRgbPixels = QByteArray::fromHex(
    "010203040506070809"
    "a1a2a3b1b2b3c1c2c3");

QByteArray rgbFile() {
    return QByteArray::fromHex(
        "424d"
        "4e000000"
        "00000000"
        "36000000"  // "BM", 78 bytes, pixels at 54
        "28000000"
        "03000000"
        "02000000"  // info header, 3 x 2 (bottom-up)
        "0100"
        "1800"
        "00000000"
        "18000000"  // 1 plane, 24 bits, BI_RGB, 24 bytes
        "130b0000"
        "130b0000"
        "00000000"
        "00000000"
        "a3a2a1b3b2b1c3c2c1000000"
        "030201060504090807000000");  // bottom row first, B, G, R
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray("<cannot open>");
    }
    return file.readAll();
}

// Every entry under `root`, hidden ones included, with its content ("<dir>" for folders).
QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        entries.insert(QDir(root).relativeFilePath(path),
                       info.isDir() ? QByteArray("<dir>") : readAll(path));
    }
    return entries;
}

QString reasonFor(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

Q_DECLARE_METATYPE(FrameFormat)

class TestBmpFileAccess : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void writesExpectedBytes_data();
    void writesExpectedBytes();
    void encoderGivesTheSameBytes_data() { writesExpectedBytes_data(); }
    void encoderGivesTheSameBytes();
    void opensInAnotherReader_data();
    void opensInAnotherReader();
    void savesUnderName_data();
    void savesUnderName();
    void overwritesExistingFile();
    void newFileModeFollowsUmask_data();
    void newFileModeFollowsUmask();
    void failureChangesNothing_data();
    void failureChangesNothing();
    void symbolicLinks_data();
    void symbolicLinks();
    void refusesAFileTheUserMayNotWrite();
    void fileSizeLimitPartWay();
    void skipWritten_data();
    void skipWritten();

  private:
    QString path(const QString& relative) const { return dir_->filePath(relative); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestBmpFileAccess::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestBmpFileAccess::cleanup() {
    // A read-only folder left by a failed case would stop the temporary folder's removal.
    QDirIterator it(dir_->path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        ::chmod(QFile::encodeName(it.next()).constData(), 0755);
    }
    dir_.reset();
}

void TestBmpFileAccess::writesExpectedBytes_data() {
    QTest::addColumn<FrameFormat>("format");
    QTest::addColumn<QByteArray>("pixels");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("mono 5x3") << FrameFormat{5, 3, PixelFormat::Mono8} << kMonoPixels << monoFile();
    QTest::newRow("rgb 3x2") << FrameFormat{3, 2, PixelFormat::Rgb24} << kRgbPixels << rgbFile();
}

void TestBmpFileAccess::writesExpectedBytes() {
    QFETCH(FrameFormat, format);
    QFETCH(QByteArray, pixels);
    QFETCH(QByteArray, expected);
    auto memory = memoryWith(format, pixels);

    BmpFileAccess writer;
    writer.setFileName(path(QStringLiteral("first.bmp")));
    writer.SaveImage(*memory);
    QCOMPARE(readAll(path(QStringLiteral("first.bmp"))).toHex(), expected.toHex());

    // The writer reuses its buffers: a larger white frame saved in between must leave nothing
    // behind in the padding of the next file.
    auto white =
        memoryWith(FrameFormat{64, 64, PixelFormat::Rgb24}, QByteArray(64 * 64 * 3, '\xff'));
    writer.setFileName(path(QStringLiteral("white.bmp")));
    writer.SaveImage(*white);
    writer.setFileName(path(QStringLiteral("again.bmp")));
    writer.SaveImage(*memory);
    QCOMPARE(readAll(path(QStringLiteral("again.bmp"))).toHex(), expected.toHex());
}

void TestBmpFileAccess::encoderGivesTheSameBytes() {
    QFETCH(FrameFormat, format);
    QFETCH(QByteArray, pixels);
    QFETCH(QByteArray, expected);
    const auto layout = BmpEncoder::layoutFor(format);
    QVERIFY(layout);
    QCOMPARE(qsizetype(layout->fileBytes), expected.size());
    FrameImage frame;
    frame.format = format;
    frame.pixels.assign(pixels.begin(), pixels.end());
    std::vector<std::uint8_t> file(layout->fileBytes, 0xEE);  // stale bytes must not survive
    BmpEncoder::writeHeader(format, *layout, file.data());
    BmpEncoder::writePixels(frame, *layout, file.data() + layout->pixelOffset);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())).toHex(),
             expected.toHex());
}

void TestBmpFileAccess::opensInAnotherReader_data() {
    QTest::addColumn<FrameFormat>("format");
    for (const auto pixelFormat : {PixelFormat::Mono8, PixelFormat::Rgb24}) {
        const char* name = pixelFormat == PixelFormat::Mono8 ? "mono" : "rgb";
        for (const auto& [w, h] :
             {std::pair{1, 1}, {2, 3}, {3, 2}, {4, 2}, {7, 5}, {1021, 3}, {8, 1500}, {3, 600}}) {
            QTest::addRow("%s %dx%d", name, w, h) << FrameFormat{w, h, pixelFormat};
        }
    }
}

void TestBmpFileAccess::opensInAnotherReader() {
    QFETCH(FrameFormat, format);
    QByteArray pixels(format.frameBytes(), '\0');
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        pixels[i] = char((i * 37 + i / 7) & 0xff);
    }
    auto memory = memoryWith(format, pixels);
    const QString file = path(QStringLiteral("frame.bmp"));
    BmpFileAccess writer;
    writer.setFileName(file);
    writer.SaveImage(*memory);

    const int bpp = format.pixelFormat == PixelFormat::Mono8 ? 1 : 3;
    const qint64 rowBytes = (format.width * bpp + 3) / 4 * 4;
    const qint64 palette = format.pixelFormat == PixelFormat::Mono8 ? 1024 : 0;
    QCOMPARE(QFileInfo(file).size(), 54 + palette + rowBytes * format.height);

    QImage image(file, "BMP");
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), QSize(format.width, format.height));
    for (int y = 0; y < format.height; ++y) {
        for (int x = 0; x < format.width; ++x) {
            const auto* p = reinterpret_cast<const uchar*>(pixels.constData()) +
                            (qint64(y) * format.width + x) * bpp;
            const QRgb want = bpp == 1 ? qRgb(p[0], p[0], p[0]) : qRgb(p[0], p[1], p[2]);
            if (image.pixel(x, y) != want) {
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(image.pixel(x, y), 8, 16)
                                     .arg(want, 8, 16)));
            }
        }
    }
}

void TestBmpFileAccess::savesUnderName_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fromCurrentFolder");
    QTest::newRow("Japanese folder and name with blanks")
        << QStringLiteral("画像 保存") << QStringLiteral("フレーム 01_0000.bmp") << false;
    QTest::newRow("name of 255 bytes")
        << QString() << QString(251, u'a') + QStringLiteral(".bmp") << false;
    QTest::newRow("Japanese name of 253 bytes")
        << QString() << QString(83, u'画') + QStringLiteral(".bmp") << false;
    QTest::newRow("bare name in the current folder")
        << QString() << QStringLiteral("frame.bmp") << true;
}

void TestBmpFileAccess::savesUnderName() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, fromCurrentFolder);
    const QString where = folder.isEmpty() ? dir_->path() : path(folder);
    QVERIFY(QDir().mkpath(where));
    auto memory = memoryWith(FrameFormat{5, 3, PixelFormat::Mono8}, kMonoPixels);

    BmpFileAccess writer;
    const QString previous = QDir::currentPath();
    if (fromCurrentFolder) {
        QVERIFY(QDir::setCurrent(where));
        writer.setFileName(name);
    } else {
        writer.setFileName(where + u'/' + name);
    }
    writer.SaveImage(*memory);
    QDir::setCurrent(previous);

    QCOMPARE(QDir(where).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    QCOMPARE(readAll(where + u'/' + name).toHex(), monoFile().toHex());
}

void TestBmpFileAccess::overwritesExistingFile() {
    const QString file = path(QStringLiteral("frame.bmp"));
    writeFile(file, QByteArray(5000, 'x'));
    auto memory = memoryWith(FrameFormat{3, 2, PixelFormat::Rgb24}, kRgbPixels);

    BmpFileAccess writer;
    writer.setFileName(file);
    writer.SaveImage(*memory);
    QCOMPARE(readAll(file).toHex(), rgbFile().toHex());
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("frame.bmp")});
}

void TestBmpFileAccess::newFileModeFollowsUmask_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("mode");
    QTest::newRow("umask 022") << 022 << false << 0644;
    QTest::newRow("umask 027") << 027 << false << 0640;
    QTest::newRow("umask 002") << 002 << false << 0664;
    // A replaced file keeps its mode, as a plain write would keep it.
    QTest::newRow("replacing a 0600 file") << 022 << true << 0600;
    QTest::newRow("replacing a 0664 file under umask 077") << 077 << true << 0664;
}

void TestBmpFileAccess::newFileModeFollowsUmask() {
    QFETCH(int, mask);
    QFETCH(bool, existing);
    QFETCH(int, mode);
    const QByteArray file = QFile::encodeName(path(QStringLiteral("frame.bmp")));
    if (existing) {
        writeFile(path(QStringLiteral("frame.bmp")), "old");
        QCOMPARE(::chmod(file.constData(), mode_t(mode)), 0);
    }
    auto memory = memoryWith(FrameFormat{5, 3, PixelFormat::Mono8}, kMonoPixels);
    BmpFileAccess writer;
    writer.setFileName(path(QStringLiteral("frame.bmp")));

    const mode_t previous = ::umask(mode_t(mask));
    try {
        writer.SaveImage(*memory);
    } catch (...) {
        ::umask(previous);
        throw;
    }
    ::umask(previous);

    struct stat info {};
    QCOMPARE(::stat(file.constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), mode);
}

enum class MemoryState { Good, NotLocked, FrameOutside };
Q_DECLARE_METATYPE(MemoryState)

void TestBmpFileAccess::failureChangesNothing_data() {
    QTest::addColumn<QString>("target");  // relative to the test folder; null: never set
    QTest::addColumn<QString>("makeFile");
    QTest::addColumn<QString>("makeFolder");
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<MemoryState>("memoryState");
    QTest::addColumn<int>("code");   // the memory's own code when memoryState is not Good
    QTest::addColumn<int>("error");  // errno whose text the description carries

    const QString frame = QStringLiteral("frame.bmp");
    QTest::newRow("folder missing") << QStringLiteral("missing/frame.bmp") << QString() << QString()
                                    << false << MemoryState::Good << ZelCode::kFileWrite << ENOENT;
    QTest::newRow("parent is a regular file")
        << QStringLiteral("plain/frame.bmp") << QStringLiteral("plain") << QString() << false
        << MemoryState::Good << ZelCode::kFileWrite << ENOTDIR;
    QTest::newRow("target is a folder")
        << QStringLiteral("occupied") << QString() << QStringLiteral("occupied") << false
        << MemoryState::Good << ZelCode::kFileWrite << EISDIR;
    QTest::newRow("folder not writable")
        << QStringLiteral("locked/frame.bmp") << QString() << QStringLiteral("locked") << true
        << MemoryState::Good << ZelCode::kFileWrite << EACCES;
    QTest::newRow("name never set") << QString() << QString() << QString() << false
                                    << MemoryState::Good << ZelCode::kNoFileName << 0;
    QTest::newRow("empty name") << QStringLiteral("") << QString() << QString() << false
                                << MemoryState::Good << ZelCode::kNoFileName << 0;
    QTest::newRow("memory not locked, old file kept")
        << frame << frame << QString() << false << MemoryState::NotLocked << 0 << 0;
    QTest::newRow("current frame outside the memory, old file kept")
        << frame << frame << QString() << false << MemoryState::FrameOutside << 0 << 0;
}

void TestBmpFileAccess::failureChangesNothing() {
    QFETCH(QString, target);
    QFETCH(QString, makeFile);
    QFETCH(QString, makeFolder);
    QFETCH(bool, readOnlyFolder);
    QFETCH(MemoryState, memoryState);
    QFETCH(int, code);
    QFETCH(int, error);
    if (readOnlyFolder && ::geteuid() == 0) {
        QSKIP("root writes into read-only folders");
    }

    if (!makeFile.isEmpty()) {
        writeFile(path(makeFile), "old content");
    }
    if (!makeFolder.isEmpty()) {
        QVERIFY(QDir(dir_->path()).mkdir(makeFolder));
        writeFile(path(makeFolder + QStringLiteral("/keep.txt")), "kept");
        if (readOnlyFolder) {
            QCOMPARE(::chmod(QFile::encodeName(path(makeFolder)).constData(), 0555), 0);
        }
    }

    std::unique_ptr<ImageMemory> memory;
    if (memoryState == MemoryState::NotLocked) {
        memory = std::make_unique<ImageMemory>();
        memory->bind(FrameFormat{5, 3, PixelFormat::Mono8});
    } else {
        memory = memoryWith(FrameFormat{5, 3, PixelFormat::Mono8}, kMonoPixels);
        if (memoryState == MemoryState::FrameOutside) {
            memory->setCurrentFrame(2);
        }
    }
    QString description;
    if (memoryState != MemoryState::Good) {
        FrameImage probe;
        try {
            memory->copyCurrentFrame(probe);
            QFAIL("the memory gives a frame");
        } catch (const ZelError& e) {
            code = e.code();
            description = e.description();
        }
    }

    BmpFileAccess writer;
    const QString file = target.isEmpty() ? target : path(target);
    if (!target.isNull()) {
        writer.setFileName(file);
    }
    const auto before = snapshot(dir_->path());
    try {
        writer.SaveImage(*memory);
        QFAIL("SaveImage succeeded");
    } catch (const ZelError& e) {
        QCOMPARE(e.code(), code);
        if (!description.isEmpty()) {
            QCOMPARE(e.description(), description);
        }
        if (error != 0) {
            QVERIFY2(e.description().contains(file), qPrintable(e.description()));
            QVERIFY2(e.description().contains(reasonFor(error)), qPrintable(e.description()));
        }
    }
    QCOMPARE(snapshot(dir_->path()), before);
}

// A target that is a symbolic link: the file written is the one a plain open would write, at the
// end of the links, and every link stays as it was.
void TestBmpFileAccess::symbolicLinks_data() {
    QTest::addColumn<QStringList>("links");  // "name -> where", made in this order
    QTest::addColumn<QString>("oldFile");    // made before the save, with "old content"
    QTest::addColumn<int>("oldMode");
    QTest::addColumn<QString>("written");  // the file that gets the frame; empty: none
    QTest::addColumn<int>("error");        // the errno of the failure, or 0
    QTest::newRow("link to a file in another folder")
        << QStringList{"frame.bmp -> store/real.bmp"} << "store/real.bmp" << 0640
        << "store/real.bmp" << 0;
    QTest::newRow("absolute link") << QStringList{"frame.bmp -> <root>/store/real.bmp"}
                                   << "store/real.bmp" << 0644 << "store/real.bmp" << 0;
    QTest::newRow("link to a link")
        << QStringList{"store/hop.bmp -> real.bmp", "frame.bmp -> store/hop.bmp"}
        << "store/real.bmp" << 0644 << "store/real.bmp" << 0;
    QTest::newRow("link to a missing file")
        << QStringList{"frame.bmp -> store/new.bmp"} << QString() << 0 << "store/new.bmp" << 0;
    QTest::newRow("link to a read-only file") << QStringList{"frame.bmp -> store/real.bmp"}
                                              << "store/real.bmp" << 0444 << QString() << EACCES;
    QTest::newRow("links in a loop")
        << QStringList{"frame.bmp -> store/loop.bmp", "store/loop.bmp -> ../frame.bmp"} << QString()
        << 0 << QString() << ELOOP;
    QTest::newRow("read-only file, no link")
        << QStringList{} << "frame.bmp" << 0444 << QString() << EACCES;
}

void TestBmpFileAccess::symbolicLinks() {
    QFETCH(QStringList, links);
    QFETCH(QString, oldFile);
    QFETCH(int, oldMode);
    QFETCH(QString, written);
    QFETCH(int, error);
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("store")));
    for (const QString& link : links) {
        const QStringList parts = link.split(QStringLiteral(" -> "));
        QString where = parts[1];
        where.replace(QStringLiteral("<root>"), dir_->path());
        QCOMPARE(::symlink(QFile::encodeName(where).constData(),
                           QFile::encodeName(path(parts[0])).constData()),
                 0);
    }
    if (!oldFile.isEmpty()) {
        writeFile(path(oldFile), "old content");
        QCOMPARE(::chmod(QFile::encodeName(path(oldFile)).constData(), mode_t(oldMode)), 0);
    }
    auto memory = memoryWith(FrameFormat{5, 3, PixelFormat::Mono8}, kMonoPixels);
    BmpFileAccess writer;
    writer.setFileName(path(QStringLiteral("frame.bmp")));
    auto before = snapshot(dir_->path());

    try {
        writer.SaveImage(*memory);
        QVERIFY2(error == 0, "the save succeeded");
    } catch (const ZelError& e) {
        QVERIFY2(error != 0, qPrintable(e.description()));
        QCOMPARE(e.code(), ZelCode::kFileWrite);
        QVERIFY2(e.description().contains(reasonFor(error)), qPrintable(e.description()));
    }
    if (!written.isEmpty()) {
        // The snapshot reads through the links: every link of the chain shows the new file.
        before[written] = monoFile();
        for (const QString& link : links) {
            before[link.split(QStringLiteral(" -> "))[0]] = monoFile();
        }
    }
    QCOMPARE(snapshot(dir_->path()), before);
    for (const QString& link : links) {
        const QStringList parts = link.split(QStringLiteral(" -> "));
        QString where = parts[1];
        where.replace(QStringLiteral("<root>"), dir_->path());
        char text[PATH_MAX];
        const ssize_t length =
            ::readlink(QFile::encodeName(path(parts[0])).constData(), text, sizeof text);
        QVERIFY2(length > 0, qPrintable(parts[0] + QStringLiteral(" is no longer a link")));
        QCOMPARE(QFile::decodeName(QByteArray(text, length)), where);
    }
    if (!oldFile.isEmpty()) {
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path(oldFile)).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), oldMode);
    }
}

// A file of another user that this user may read but not write, in a folder everyone may write:
// a plain write is refused, so the rename that could replace the file must be refused too.
// Root may write any file, so the save runs in a child that has given up root for "nobody";
// without root there is no way to make a file of another user, and the case is skipped.
void TestBmpFileAccess::refusesAFileTheUserMayNotWrite() {
    if (::geteuid() != 0) {
        QSKIP("needs root to make a file that another user owns");
    }
    constexpr uid_t kNobody = 65534;
    const QByteArray root = QFile::encodeName(dir_->path());
    const QByteArray shared = QFile::encodeName(path(QStringLiteral("shared")));
    const QByteArray file = shared + "/frame.bmp";
    QCOMPARE(::chmod(root.constData(), 0755), 0);
    QCOMPARE(::mkdir(shared.constData(), 0777), 0);
    QCOMPARE(::chmod(shared.constData(), 0777), 0);  // without the umask
    writeFile(QFile::decodeName(file), "root's frame");
    QCOMPARE(::chmod(file.constData(), 0644), 0);
    auto memory = memoryWith(FrameFormat{5, 3, PixelFormat::Mono8}, kMonoPixels);
    BmpFileAccess writer;
    writer.setFileName(QFile::decodeName(file));
    const auto before = snapshot(dir_->path());

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(2);
        }
        // The folder really is open to this user: a new file beside the target can be saved.
        BmpFileAccess beside;
        beside.setFileName(QFile::decodeName(shared + "/other.bmp"));
        try {
            beside.SaveImage(*memory);
        } catch (...) {
            ::_exit(3);
        }
        ::unlink((shared + "/other.bmp").constData());
        try {
            writer.SaveImage(*memory);
        } catch (const ZelError& e) {
            ::_exit(e.code() == ZelCode::kFileWrite && e.description().contains(reasonFor(EACCES))
                        ? 0
                        : 4);
        }
        ::_exit(5);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);  // 2: no "nobody", 3: folder closed, 5: file replaced
    QCOMPARE(snapshot(dir_->path()), before);
    struct stat info {};
    QCOMPARE(::stat(file.constData(), &info), 0);
    QCOMPARE(info.st_uid, uid_t(0));
}

void TestBmpFileAccess::fileSizeLimitPartWay() {
    const QString file = path(QStringLiteral("frame.bmp"));
    writeFile(file, "old content");
    auto memory = memoryWith(FrameFormat{64, 64, PixelFormat::Mono8}, QByteArray(64 * 64, '\x40'));
    BmpFileAccess writer;
    writer.setFileName(file);
    const auto before = snapshot(dir_->path());

    int channel[2];
    QCOMPARE(::pipe(channel), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The file is 1078 + 4096 bytes: the first write stops short at the limit, the next
        // one fails.
        ::close(channel[0]);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 2048;
        qint32 code = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 0 : -2;
        QByteArray text;
        if (code == 0) {
            try {
                writer.SaveImage(*memory);
            } catch (const ZelError& e) {
                code = e.code();
                text = e.description().toUtf8();
            } catch (...) {
                code = -1;
            }
        }
        const bool sent = ::write(channel[1], &code, sizeof code) == sizeof code &&
                          ::write(channel[1], text.constData(), size_t(text.size())) == text.size();
        ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    QByteArray report;
    char chunk[512];
    for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        QVERIFY(n > 0);
        report.append(chunk, n);
    }
    ::close(channel[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(
        !WIFSIGNALED(status),
        qPrintable(QStringLiteral("the saving process died of signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 0);

    QVERIFY(report.size() >= qsizetype(sizeof(qint32)));
    qint32 code = 0;
    std::memcpy(&code, report.constData(), sizeof code);
    const QString description = QString::fromUtf8(report.mid(sizeof code));
    QCOMPARE(code, ZelCode::kFileWrite);
    QVERIFY2(description.contains(file), qPrintable(description));
    QVERIFY2(description.contains(reasonFor(EFBIG)), qPrintable(description));
    QCOMPARE(snapshot(dir_->path()), before);
}

void TestBmpFileAccess::skipWritten_data() {
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("firstPiece");  // index of the first piece left
    QTest::addColumn<int>("offset");      // bytes already gone from it
    // Pieces of 3, 5 and 2 bytes.
    QTest::newRow("nothing") << 0 << 0 << 0;
    QTest::newRow("inside the first") << 2 << 0 << 2;
    QTest::newRow("exactly the first") << 3 << 1 << 0;
    QTest::newRow("into the second") << 4 << 1 << 1;
    QTest::newRow("up to the last byte") << 9 << 2 << 1;
    QTest::newRow("all") << 10 << 3 << 0;
}

void TestBmpFileAccess::skipWritten() {
    QFETCH(int, written);
    QFETCH(int, firstPiece);
    QFETCH(int, offset);
    char bytes[10] = {};
    iovec pieces[3] = {{bytes, 3}, {bytes + 3, 5}, {bytes + 8, 2}};
    const size_t lengths[3] = {3, 5, 2};
    iovec* left = pieces;
    size_t count = 3;
    ReplacingFile::skipWritten(left, count, size_t(written));
    QCOMPARE(left, pieces + firstPiece);
    QCOMPARE(count, size_t(3 - firstPiece));
    if (count > 0) {
        const int starts[3] = {0, 3, 8};
        QCOMPARE(static_cast<const char*>(left->iov_base) - bytes,
                 std::ptrdiff_t(starts[firstPiece] + offset));
        QCOMPARE(left->iov_len, lengths[firstPiece] - size_t(offset));
    }
}

QTEST_GUILESS_MAIN(TestBmpFileAccess)
#include "tst_bmpfileaccess.moc"
