// The rules of the replacement, for both file writers alike: each case runs for the BMP writer on
// a Mono8 memory and for the TIFF writer on a Mono16 one, each with unnamed temporaries (the
// file system's O_TMPFILE) and with the named ones of a file system that lacks them.
#include "FolderSnapshot.h"
#include "TestFiles.h"

#include "device/BmpFileAccess.h"
#include "device/ErrorCodes.h"
#include "device/ImageMemory.h"
#include "device/ReplacingFile.h"
#include "device/TiffFileAccess.h"
#include "device/ZelError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>

namespace {

enum class Kind { Bmp, Tiff };

FrameFormat formatOf(Kind kind, int width = 5, int height = 3) {
    return {width, height, kind == Kind::Bmp ? PixelFormat::Mono8 : PixelFormat::Mono16};
}

std::unique_ptr<ZelFileAccess> writerFor(Kind kind) {
    if (kind == Kind::Bmp) {
        return std::make_unique<BmpFileAccess>();
    }
    return std::make_unique<TiffFileAccess>();
}

// A memory of two frames whose current frame (1) holds a pattern; frame 0 holds other bytes,
// so a writer that saves the wrong frame shows.
std::unique_ptr<ImageMemory> memoryFor(Kind kind, int width = 5, int height = 3) {
    const FrameFormat format = formatOf(kind, width, height);
    const size_t bytes = size_t(format.frameBytes());
    auto memory = std::make_unique<ImageMemory>();
    memory->bind(format);
    memory->setFrameCount(2);
    memory->lock();
    memory->writeFrame(0, 10, [&](std::uint8_t* p) { std::memset(p, 0xAA, bytes); });
    memory->writeFrame(1, 11, [&](std::uint8_t* p) {
        for (size_t i = 0; i < bytes; ++i) {
            p[i] = std::uint8_t(i * 37 + 1);
        }
    });
    memory->setCurrentFrame(1);
    return memory;
}

// The file the writer of `kind` makes of memoryFor(kind), written by a fresh writer elsewhere;
// its content is checked by each writer's own tests.
QByteArray expected(Kind kind) {
    QTemporaryDir elsewhere;
    const QString file = elsewhere.filePath(QStringLiteral("reference"));
    auto memory = memoryFor(kind);
    auto writer = writerFor(kind);
    writer->setFileName(file);
    writer->SaveImage(*memory);
    return fileBytes(file);
}

QString reasonFor(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

Q_DECLARE_METATYPE(Kind)

class TestReplacingFile : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase_data();
    void init();
    void cleanup();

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
    void keepsTheOwnerOrRefuses_data();
    void keepsTheOwnerOrRefuses();
    void aCrashLeavesNoTemporary();
    void fileSizeLimitPartWay();
    void skipWritten_data();
    void skipWritten();

  private:
    QString path(const QString& relative) const { return dir_->filePath(relative); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestReplacingFile::initTestCase_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("BMP") << Kind::Bmp << true;
    QTest::newRow("TIFF") << Kind::Tiff << true;
    QTest::newRow("BMP, named temporaries") << Kind::Bmp << false;
    QTest::newRow("TIFF, named temporaries") << Kind::Tiff << false;
}

void TestReplacingFile::init() {
    QFETCH_GLOBAL(bool, unnamed);
    ReplacingFile::setUnnamedTemporaries(unnamed);
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestReplacingFile::cleanup() {
    // A read-only folder left by a failed case would stop the temporary folder's removal.
    QDirIterator it(dir_->path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        ::chmod(QFile::encodeName(it.next()).constData(), 0755);
    }
    dir_.reset();
    ReplacingFile::setUnnamedTemporaries(true);
}

void TestReplacingFile::savesUnderName_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fromCurrentFolder");
    QTest::newRow("Japanese folder and name with blanks")
        << QStringLiteral("画像 保存") << QStringLiteral("フレーム 01_0000.img") << false;
    QTest::newRow("name of 255 bytes")
        << QString() << QString(251, u'a') + QStringLiteral(".img") << false;
    QTest::newRow("Japanese name of 253 bytes")
        << QString() << QString(83, u'画') + QStringLiteral(".img") << false;
    QTest::newRow("bare name in the current folder")
        << QString() << QStringLiteral("frame.img") << true;
}

void TestReplacingFile::savesUnderName() {
    QFETCH_GLOBAL(Kind, kind);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, fromCurrentFolder);
    const QString where = folder.isEmpty() ? dir_->path() : path(folder);
    QVERIFY(QDir().mkpath(where));
    auto memory = memoryFor(kind);

    auto writer = writerFor(kind);
    const QString previous = QDir::currentPath();
    if (fromCurrentFolder) {
        QVERIFY(QDir::setCurrent(where));
        writer->setFileName(name);
    } else {
        writer->setFileName(where + u'/' + name);
    }
    writer->SaveImage(*memory);
    QDir::setCurrent(previous);

    QCOMPARE(QDir(where).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    QCOMPARE(fileBytes(where + u'/' + name).toHex(), expected(kind).toHex());
}

void TestReplacingFile::overwritesExistingFile() {
    QFETCH_GLOBAL(Kind, kind);
    const QString file = path(QStringLiteral("frame.img"));
    writeFile(file, QByteArray(5000, 'x'));
    auto memory = memoryFor(kind);

    auto writer = writerFor(kind);
    writer->setFileName(file);
    writer->SaveImage(*memory);
    QCOMPARE(fileBytes(file), expected(kind));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("frame.img")});
}

void TestReplacingFile::newFileModeFollowsUmask_data() {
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

void TestReplacingFile::newFileModeFollowsUmask() {
    QFETCH_GLOBAL(Kind, kind);
    QFETCH(int, mask);
    QFETCH(bool, existing);
    QFETCH(int, mode);
    const QByteArray file = QFile::encodeName(path(QStringLiteral("frame.img")));
    if (existing) {
        writeFile(path(QStringLiteral("frame.img")), "old");
        QCOMPARE(::chmod(file.constData(), mode_t(mode)), 0);
    }
    auto memory = memoryFor(kind);
    auto writer = writerFor(kind);
    writer->setFileName(path(QStringLiteral("frame.img")));

    const mode_t previous = ::umask(mode_t(mask));
    try {
        writer->SaveImage(*memory);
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

void TestReplacingFile::failureChangesNothing_data() {
    QTest::addColumn<QString>("target");  // relative to the test folder; null: never set
    QTest::addColumn<QString>("makeFile");
    QTest::addColumn<QString>("makeFolder");
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<MemoryState>("memoryState");
    QTest::addColumn<int>("code");   // the memory's own code when memoryState is not Good
    QTest::addColumn<int>("error");  // errno whose text the description carries

    const QString frame = QStringLiteral("frame.img");
    QTest::newRow("folder missing") << QStringLiteral("missing/frame.img") << QString() << QString()
                                    << false << MemoryState::Good << ZelCode::kFileWrite << ENOENT;
    QTest::newRow("parent is a regular file")
        << QStringLiteral("plain/frame.img") << QStringLiteral("plain") << QString() << false
        << MemoryState::Good << ZelCode::kFileWrite << ENOTDIR;
    QTest::newRow("target is a folder")
        << QStringLiteral("occupied") << QString() << QStringLiteral("occupied") << false
        << MemoryState::Good << ZelCode::kFileWrite << EISDIR;
    QTest::newRow("folder not writable")
        << QStringLiteral("locked/frame.img") << QString() << QStringLiteral("locked") << true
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

void TestReplacingFile::failureChangesNothing() {
    QFETCH_GLOBAL(Kind, kind);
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
        memory->bind(formatOf(kind));
    } else {
        memory = memoryFor(kind);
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

    auto writer = writerFor(kind);
    const QString file = target.isEmpty() ? target : path(target);
    if (!target.isNull()) {
        writer->setFileName(file);
    }
    const auto before = folderSnapshot(dir_->path());
    try {
        writer->SaveImage(*memory);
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
    QCOMPARE(folderSnapshot(dir_->path()), before);
}

// A target that is a symbolic link: the file written is the one a plain open would write, at the
// end of the links, and every link stays as it was.
void TestReplacingFile::symbolicLinks_data() {
    QTest::addColumn<QStringList>("links");  // "name -> where", made in this order
    QTest::addColumn<QString>("oldFile");    // made before the save, with "old content"
    QTest::addColumn<int>("oldMode");
    QTest::addColumn<QString>("written");  // the file that gets the frame; empty: none
    QTest::addColumn<int>("error");        // the errno of the failure, or 0
    QTest::newRow("link to a file in another folder")
        << QStringList{"frame.img -> store/real.img"} << "store/real.img" << 0640
        << "store/real.img" << 0;
    QTest::newRow("absolute link") << QStringList{"frame.img -> <root>/store/real.img"}
                                   << "store/real.img" << 0644 << "store/real.img" << 0;
    QTest::newRow("link to a link")
        << QStringList{"store/hop.img -> real.img", "frame.img -> store/hop.img"}
        << "store/real.img" << 0644 << "store/real.img" << 0;
    QTest::newRow("link to a missing file")
        << QStringList{"frame.img -> store/new.img"} << QString() << 0 << "store/new.img" << 0;
    QTest::newRow("link to a read-only file") << QStringList{"frame.img -> store/real.img"}
                                              << "store/real.img" << 0444 << QString() << EACCES;
    QTest::newRow("links in a loop")
        << QStringList{"frame.img -> store/loop.img", "store/loop.img -> ../frame.img"} << QString()
        << 0 << QString() << ELOOP;
    QTest::newRow("read-only file, no link")
        << QStringList{} << "frame.img" << 0444 << QString() << EACCES;
}

void TestReplacingFile::symbolicLinks() {
    QFETCH_GLOBAL(Kind, kind);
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
    auto memory = memoryFor(kind);
    auto writer = writerFor(kind);
    writer->setFileName(path(QStringLiteral("frame.img")));
    auto before = folderSnapshot(dir_->path());

    try {
        writer->SaveImage(*memory);
        QVERIFY2(error == 0, "the save succeeded");
    } catch (const ZelError& e) {
        QVERIFY2(error != 0, qPrintable(e.description()));
        QCOMPARE(e.code(), ZelCode::kFileWrite);
        QVERIFY2(e.description().contains(reasonFor(error)), qPrintable(e.description()));
    }
    if (!written.isEmpty()) {
        // The snapshot reads through the links: every link of the chain shows the new file.
        before[written] = expected(kind);
        for (const QString& link : links) {
            before[link.split(QStringLiteral(" -> "))[0]] = expected(kind);
        }
    }
    QCOMPARE(folderSnapshot(dir_->path()), before);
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
void TestReplacingFile::refusesAFileTheUserMayNotWrite() {
    QFETCH_GLOBAL(Kind, kind);
    if (::geteuid() != 0) {
        QSKIP("needs root to make a file that another user owns");
    }
    constexpr uid_t kNobody = 65534;
    const QByteArray root = QFile::encodeName(dir_->path());
    const QByteArray shared = QFile::encodeName(path(QStringLiteral("shared")));
    const QByteArray file = shared + "/frame.img";
    QCOMPARE(::chmod(root.constData(), 0755), 0);
    QCOMPARE(::mkdir(shared.constData(), 0777), 0);
    QCOMPARE(::chmod(shared.constData(), 0777), 0);  // without the umask
    writeFile(QFile::decodeName(file), "root's frame");
    QCOMPARE(::chmod(file.constData(), 0644), 0);
    auto memory = memoryFor(kind);
    auto writer = writerFor(kind);
    writer->setFileName(QFile::decodeName(file));
    const auto before = folderSnapshot(dir_->path());

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
            ::_exit(2);
        }
        // The folder really is open to this user: a new file beside the target can be saved.
        auto beside = writerFor(kind);
        beside->setFileName(QFile::decodeName(shared + "/other.img"));
        try {
            beside->SaveImage(*memory);
        } catch (...) {
            ::_exit(3);
        }
        ::unlink((shared + "/other.img").constData());
        try {
            writer->SaveImage(*memory);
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
    QCOMPARE(folderSnapshot(dir_->path()), before);
    struct stat info {};
    QCOMPARE(::stat(file.constData(), &info), 0);
    QCOMPARE(info.st_uid, uid_t(0));
}

// Another user replaces a file that everyone may write, in a folder everyone may write: the file
// keeps its owner, or is not replaced at all; it is never handed to the user who saved. Root may
// give a file back to its owner: root's replacement of another user's file keeps that owner.
// The saving user runs in a child that has given up root, as above.
void TestReplacingFile::keepsTheOwnerOrRefuses_data() {
    QTest::addColumn<uid_t>("owner");  // of the old file
    QTest::addColumn<uid_t>("saver");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("nobody over root's file") << uid_t(0) << uid_t(65534) << false;
    QTest::newRow("root over nobody's file") << uid_t(65534) << uid_t(0) << true;
    QTest::newRow("nobody over nobody's file") << uid_t(65534) << uid_t(65534) << true;
}

void TestReplacingFile::keepsTheOwnerOrRefuses() {
    QFETCH_GLOBAL(Kind, kind);
    QFETCH(uid_t, owner);
    QFETCH(uid_t, saver);
    QFETCH(bool, replaced);
    if (::geteuid() != 0) {
        QSKIP("needs root to make files of two users");
    }
    const QByteArray root = QFile::encodeName(dir_->path());
    const QByteArray shared = QFile::encodeName(path(QStringLiteral("shared")));
    const QByteArray file = shared + "/frame.img";
    QCOMPARE(::chmod(root.constData(), 0755), 0);
    QCOMPARE(::mkdir(shared.constData(), 0777), 0);
    QCOMPARE(::chmod(shared.constData(), 0777), 0);
    writeFile(QFile::decodeName(file), "the old frame");
    QCOMPARE(::chmod(file.constData(), 0666), 0);
    QCOMPARE(::chown(file.constData(), owner, owner), 0);
    auto memory = memoryFor(kind);
    auto writer = writerFor(kind);
    writer->setFileName(QFile::decodeName(file));
    auto after = folderSnapshot(dir_->path());
    if (replaced) {
        after[QStringLiteral("shared/frame.img")] = expected(kind);
    }

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (saver != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(saver, saver, saver) != 0 ||
                           ::setresuid(saver, saver, saver) != 0)) {
            ::_exit(2);
        }
        try {
            writer->SaveImage(*memory);
        } catch (const ZelError& e) {
            ::_exit(e.code() == ZelCode::kFileWrite &&
                            e.description().contains(QFile::decodeName(file))
                        ? 3
                        : 4);
        }
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), replaced ? 0 : 3);  // 2: no such user, 4: another failure
    QCOMPARE(folderSnapshot(dir_->path()), after);
    struct stat info {};
    QCOMPARE(::stat(file.constData(), &info), 0);
    QCOMPARE(info.st_uid, owner);
    QCOMPARE(info.st_gid, gid_t(owner));
    QCOMPARE(int(info.st_mode & 07777), 0666);
}

// A process that dies while its file is half-written (here: it ends without a word once the
// temporary holds part of the file) leaves the folder as it was: the unnamed temporary dies
// with it. A named temporary would stay behind, which is why it is only the fallback.
void TestReplacingFile::aCrashLeavesNoTemporary() {
    QFETCH_GLOBAL(Kind, kind);
    QFETCH_GLOBAL(bool, unnamed);
    if (!unnamed) {
        QSKIP("a named temporary outlives the process");
    }
    writeFile(path(QStringLiteral("old.img")), "old content");
    const auto before = folderSnapshot(dir_->path());
    const QByteArray part = expected(kind).left(20);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // One temporary that would replace a file, one that would make a new one.
        ReplacingFile replacing;
        ReplacingFile making;
        replacing.setTarget(path(QStringLiteral("old.img")));
        making.setTarget(path(QStringLiteral("new.img")));
        for (ReplacingFile* file : {&replacing, &making}) {
            file->prepare();
            file->create();
            if (file->writeCopied(part.constData(), size_t(part.size())) != 0) {
                ::_exit(3);
            }
        }
        ::_exit(0);  // no destructor, no discard: as a kill ends it
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(folderSnapshot(dir_->path()), before);
}

void TestReplacingFile::fileSizeLimitPartWay() {
    QFETCH_GLOBAL(Kind, kind);
    const QString file = path(QStringLiteral("frame.img"));
    writeFile(file, "old content");
    auto memory = memoryFor(kind, 64, 64);
    auto writer = writerFor(kind);
    writer->setFileName(file);
    const auto before = folderSnapshot(dir_->path());

    int channel[2];
    QCOMPARE(::pipe(channel), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The file is over 4096 bytes: the first write stops short at the limit, the next one
        // fails.
        ::close(channel[0]);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 2048;
        qint32 code = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 0 : -2;
        QByteArray text;
        if (code == 0) {
            try {
                writer->SaveImage(*memory);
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
    QCOMPARE(folderSnapshot(dir_->path()), before);
}

void TestReplacingFile::skipWritten_data() {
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

void TestReplacingFile::skipWritten() {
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

QTEST_GUILESS_MAIN(TestReplacingFile)
#include "tst_replacingfile.moc"
