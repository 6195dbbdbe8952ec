/*
 * Exercises the list widgets for folders, files and drives, and the functions under them that
 * parse a mount table and assign paths to drives. A fresh temporary tree is built before a test
 * and deleted after it, so a test may add or remove files freely. The widget tests change a path,
 * pattern or drive from code or by simulated input, then compare the rows, the selection and the
 * recorded handler calls. A failing call from code must throw RaisedError, while a failure during
 * operator input must arrive at the error handler. Most drive lists take their drives from a
 * lambda, which keeps the results independent of the machine's mounts.
 */
#include "ModalDriver.h"
#include "TestFiles.h"

#include "toolkit/DriveList.h"
#include "toolkit/Drives.h"
#include "toolkit/FileList.h"
#include "toolkit/FolderList.h"
#include "toolkit/RaisedError.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// The name holds non-ASCII characters and a blank, so any test using it also covers encoding and
// unquoted spaces. In the expected lists it sorts after the Latin names.
const QString kJapanese = QStringLiteral("データ フォルダ");

// strerror() answers in the encoding of the C locale, hence fromLocal8Bit(). Comparing with this
// text instead of a literal keeps the error tests independent of the system language.
QString systemText(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

// Rows are read from top to bottom, so a comparison with the result checks the sort order as well
// as the content.
QStringList texts(const QListWidget& list) {
    QStringList all;
    for (int i = 0; i < list.count(); ++i) {
        all.append(list.item(i)->text());
    }
    return all;
}

QStringList texts(const QComboBox& list) {
    QStringList all;
    for (int i = 0; i < list.count(); ++i) {
        all.append(list.itemText(i));
    }
    return all;
}

// What the operator's hand sends for a double click: a click, then the second press that the
// window system reports as a double click, then its release.
void doubleClick(QListWidget& list, int row) {
    // visualItemRect() gives viewport coordinates, which is why the events go to the viewport and
    // not to the list. The row must be scrolled into view first, or the point lies outside the
    // visible area.
    const QPoint at = list.visualItemRect(list.item(row)).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
}

// The names of the folders from the root down to an absolute path, as the folder list shows them.
QStringList chainOf(const QString& path) {
    // "/tmp/t" gives "/", "tmp", "t". SkipEmptyParts drops the empty piece before the leading
    // separator, so "/" alone gives just one entry.
    return QStringList{QStringLiteral("/")} + path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

}  // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one, and
// again for each data row. A slot ending in _data must otherwise carry the exact name of its test,
// because the rows are found by that name.
class TestFileSystemLists : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void folderListShowsAncestorsThenSubFolders();
    void folderListNormalisesThePath_data();
    void folderListNormalisesThePath();
    void folderListAtTheRoot();
    void folderListFailureRaisesAndKeepsTheList_data();
    void folderListFailureRaisesAndKeepsTheList();
    void operatorOpensAFolder_data();
    void operatorOpensAFolder();
    void operatorOpeningAVanishedFolderReportsAndKeepsTheList();
    void operatorOpeningReportsAFailingChangeHandler();

    void fileListFiltersByPattern_data();
    void fileListFiltersByPattern();
    void patternMatching_data();
    void patternMatching();
    void fileListSelectionAndClickHandler();
    void fileListKeyboardSelectionRunsTheClickHandler();
    void changesClearTheSelection_data();
    void changesClearTheSelection();
    void fileListFailureKeepsTheContent_data();
    void fileListFailureKeepsTheContent();

    void driveListShowsTheProvidersDrives();
    void setDriveRunsTheHandlerOnce();
    void unknownDriveRaises();
    void operatorChoiceRunsTheHandlerAndCatchesItsFailure();
    void goingBackAfterAFailedDriveEnds();
    void driveListRefresh();
    void givenProviderFeedsTheDriveList();
    void systemDrivesAreRealFolders();

    void driveOfPath_data();
    void driveOfPath();
    void rootOfDrive_data();
    void rootOfDrive();
    void mountTable_data();
    void mountTable();
    void decodeMountField_data();
    void decodeMountField();

  private:
    void makeDir(const QString& relative);
    void makeFile(const QString& relative);
    // Takes names relative to the tree, without a leading separator; QTemporaryDir::filePath()
    // refuses an absolute path. Data rows that start with "/" are therefore appended to root_
    // instead.
    QString at(const QString& relative) const { return dir_->filePath(relative); }

    // Owns the folder on disk: resetting the pointer deletes the tree, and init() puts a new one
    // in its place.
    std::unique_ptr<QTemporaryDir> dir_;
    // The cleaned path has no trailing separator, so expected paths can be built as root_ + "/" +
    // name and compared as plain strings.
    QString root_;
};

// The names are picked so that the filters and sort rules have something to get wrong. Adding an
// entry here changes the expected lists of several tests.
void TestFileSystemLists::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    root_ = QDir::cleanPath(dir_->path());

    // Folders in mixed case, a Japanese one with a blank, a hidden one, and a folder whose name
    // matches the file pattern.
    for (const QString& folder :
         {QStringLiteral("gamma"), QStringLiteral("Beta"), QStringLiteral("alpha"),
          QStringLiteral("x.ini"), QStringLiteral(".git"), kJapanese, kJapanese + "/sub b",
          kJapanese + "/Sub A", kJapanese + "/.cache"}) {
        // mkpath() also creates missing parents and succeeds when the folder exists, so the order
        // of the names does not matter.
        makeDir(folder);
    }
    // The folders are made before this loop because the last file lies inside one of them. The
    // rest cover upper case, a name without a dot, a pattern in mid-name (e.Ini.bak) and a hidden
    // file that would otherwise match *.ini.
    for (const QString& file :
         {QStringLiteral("CAMERA.INI"), QStringLiteral("b.ini"), QStringLiteral("c.txt"),
          QStringLiteral("d.bmp"), QStringLiteral("noext"), QStringLiteral("e.Ini.bak"),
          QStringLiteral(".hidden.ini"), kJapanese + "/設定 1.ini"}) {
        makeFile(file);
    }
    // The three links cover separate rules: a link to a file is listed as a file, a link to
    // nothing is left out, and a link to a folder is listed as a folder. The second call succeeds
    // because a symbolic link may be made without its target.
    QVERIFY(QFile::link(at("CAMERA.INI"), at("link.ini")));
    QVERIFY(QFile::link(at("nowhere"), at("dead.ini")));
    QVERIFY(QFile::link(at("alpha"), at("linked folder")));
}

// The widgets are locals of the test functions, so they are already destroyed when this runs and
// the tree can be deleted.
void TestFileSystemLists::cleanup() {
    dir_.reset();
    HLD_VERIFY_NO_WINDOW_SHOWN();
}

void TestFileSystemLists::makeDir(const QString& relative) {
    QVERIFY(QDir(root_).mkpath(relative));
}

void TestFileSystemLists::makeFile(const QString& relative) {
    writeFile(at(relative), "x");
}

// With root_ at "/tmp/t" the rows are "/", "tmp", "t" at levels 0, 1 and 2, followed by the
// sub-folders, which share level 3.
void TestFileSystemLists::folderListShowsAncestorsThenSubFolders() {
    FolderList list;
    QStringList seen;
    // The handler reads the path back from the list, so the recorded values also prove that the
    // new path is in place before the handler runs.
    list.setChangeHandler([&] { seen.append(list.path()); });

    list.setPath(root_);

    const QStringList chain = chainOf(root_);
    // Expected order ignores case, which puts "Beta" between "alpha" and "gamma". "x.ini" belongs
    // here because it is a folder, and ".git" is absent because it is hidden.
    const QStringList subFolders{"alpha", "Beta", "gamma", "linked folder", "x.ini", kJapanese};
    QCOMPARE(texts(list), chain + subFolders);
    QCOMPARE(seen, QStringList{root_});
    QCOMPARE(list.path(), root_);

    // In the chain part of the list the row number equals the level, so this one number serves as
    // the row of the shown folder and as its depth.
    const int self = int(chain.size()) - 1;
    QCOMPARE(list.pathRow(), self);
    QCOMPARE(list.selectedItems().size(), 1);
    QCOMPARE(list.row(list.selectedItems().first()), self);
    for (int level = 0; level < chain.size(); ++level) {
        QCOMPARE(list.levelAt(level), level);
    }
    // The first and the last sub-folder are checked: both must be exactly one level below the
    // shown folder, however many siblings stand between them.
    QCOMPARE(list.levelAt(self + 1), self + 1);
    QCOMPARE(list.levelAt(list.count() - 1), self + 1);
    QCOMPARE(list.folderAt(0), QStringLiteral("/"));
    QCOMPARE(list.folderAt(self), root_);
    QCOMPARE(list.folderAt(list.count() - 1), root_ + "/" + kJapanese);

    // Code that sets the path it already shows still runs the coupling.
    list.setPath(root_);
    QCOMPARE(seen, (QStringList{root_, root_}));
}

// An empty workingFolder means that the given text is appended to root_; otherwise the test
// changes into that folder and passes the text as a relative path.
void TestFileSystemLists::folderListNormalisesThePath_data() {
    QTest::addColumn<QString>("workingFolder");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");

    const QString japanese = "/" + kJapanese;
    QTest::newRow("trailing separator") << QString() << japanese + "/" << japanese;
    QTest::newRow("dot dot") << QString() << "/alpha/../" + kJapanese << japanese;
    QTest::newRow("dot and doubled separators")
        << QString() << "/./" + kJapanese + "//sub b" << japanese + "/sub b";
    QTest::newRow("relative to the working folder") << japanese << "Sub A" << japanese + "/Sub A";
}

void TestFileSystemLists::folderListNormalisesThePath() {
    QFETCH(QString, workingFolder);
    QFETCH(QString, given);
    QFETCH(QString, expected);

    FolderList list;
    if (workingFolder.isEmpty()) {
        list.setPath(root_ + given);
    } else {
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root_ + workingFolder));
        // The working folder belongs to the whole process and this one is deleted after the test,
        // so it must be left even if setPath() throws. The guard fires at the end of this block,
        // so the checks below also show that a relative path was made absolute when it was set.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
        list.setPath(given);
    }
    QCOMPARE(list.path(), root_ + expected);
    // section('/', -1) takes the part after the last separator, so "/a/sub b" gives "sub b". The
    // row shows the bare name while folderAt() gives the full path.
    QCOMPARE(list.item(list.pathRow())->text(), expected.section('/', -1));
    QCOMPARE(list.folderAt(list.pathRow()), root_ + expected);
    // Holds for the rows that end at the Japanese folder itself. The other rows end in its
    // sub-folders, which are empty and have nothing to list.
    if (expected == "/" + kJapanese) {
        // Hidden folders and plain files stay out; sub-folders sort without regard to case.
        QCOMPARE(texts(list).mid(list.pathRow() + 1), (QStringList{"Sub A", "sub b"}));
        QCOMPARE(list.folderAt(list.pathRow() + 1), root_ + "/" + kJapanese + "/Sub A");
    }
}

// The root has no parent and is its own chain, so it takes row 0 and its sub-folders start at
// level 1.
void TestFileSystemLists::folderListAtTheRoot() {
    FolderList list;
    list.setPath(QStringLiteral("/"));
    QCOMPARE(list.path(), QStringLiteral("/"));
    QCOMPARE(list.pathRow(), 0);
    QCOMPARE(list.item(0)->text(), QStringLiteral("/"));
    // Relies on the machine's real root holding at least one visible folder.
    QVERIFY(list.count() > 1);
    QCOMPARE(list.levelAt(1), 1);
    QVERIFY(list.folderAt(1).startsWith(QLatin1Char('/')));
    // Joining the root and a name must not double the separator: "/" and "etc" make "/etc", not
    // "//etc".
    QVERIFY(!list.folderAt(1).startsWith(QStringLiteral("//")));
}

void TestFileSystemLists::folderListFailureRaisesAndKeepsTheList_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("number");

    QTest::newRow("missing folder") << "/" + kJapanese + "/無い" << ENOENT;
    // The path exists but is no folder, which must be told apart from a missing one by its error
    // number.
    QTest::newRow("a file") << QStringLiteral("/c.txt") << ENOTDIR;
}

void TestFileSystemLists::folderListFailureRaisesAndKeepsTheList() {
    QFETCH(QString, target);
    QFETCH(int, number);

    FolderList list;
    list.setPath(root_ + "/" + kJapanese);
    // Row 0 is not the row of the shown folder, so finding it still current after the failure
    // proves that the list was not rebuilt or reselected.
    list.setCurrentRow(0);
    const QStringList before = texts(list);
    int changes = 0;
    // Set after the first setPath(), so the count covers the failing call alone and must stay at
    // zero.
    list.setChangeHandler([&] { ++changes; });

    try {
        list.setPath(root_ + target);
        // Reached when setPath() returns normally, which turns a silent failure into a failed
        // test.
        QFAIL("no error raised");
    } catch (const RaisedError& error) {
        QCOMPARE(error.number(), number);
        QCOMPARE(error.description(), systemText(number));
    }
    QCOMPARE(list.path(), root_ + "/" + kJapanese);
    QCOMPARE(texts(list), before);
    QCOMPARE(list.currentRow(), 0);
    QCOMPARE(changes, 0);
}

// An empty entry stands for the row of the parent folder, whose name depends on where the
// temporary folder was made. The test works out the target for that case itself, and the expected
// column is not used.
void TestFileSystemLists::operatorOpensAFolder_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<QString>("expected");

    QTest::newRow("double click on a sub-folder") << kJapanese << false << "/" + kJapanese;
    QTest::newRow("Enter on a sub-folder") << kJapanese << true << "/" + kJapanese;
    QTest::newRow("double click on the parent") << QString() << false << QString();
}

void TestFileSystemLists::operatorOpensAFolder() {
    QFETCH(QString, entry);
    QFETCH(bool, byKey);
    QFETCH(QString, expected);

    FolderList list;
    list.resize(400, 800);
    list.setPath(root_);
    list.show();
    // Simulated clicks need laid-out rows, so the test waits until the window is really on the
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QStringList seen;
    list.setChangeHandler([&] { seen.append(list.path()); });
    list.setErrorHandler([](const RaisedError& error) { QFAIL(error.what()); });

    // The ancestors are listed in order of depth, so the parent is the row directly above the
    // shown folder. indexOf() gives -1 for a missing name, which the next check catches.
    const int row = entry.isEmpty() ? list.pathRow() - 1 : int(texts(list).indexOf(entry));
    QVERIFY(row >= 0);
    const QString target = entry.isEmpty() ? QFileInfo(root_).path() : root_ + expected;
    // A long path may push the row out of the visible area, and the click position is taken from
    // where the row is drawn.
    list.scrollToItem(list.item(row));
    if (byKey) {
        // Making a row current must not open it. If it did, the handler would be recorded twice
        // and the comparison with a single target would fail.
        list.setCurrentRow(row);
        QTest::keyClick(&list, Qt::Key_Return);
    } else {
        doubleClick(list, row);
    }
    QCOMPARE(list.path(), target);
    QCOMPARE(seen, QStringList{target});
    QCOMPARE(list.item(list.pathRow())->text(), QFileInfo(target).fileName());
}

void TestFileSystemLists::operatorOpeningAVanishedFolderReportsAndKeepsTheList() {
    FolderList list;
    list.resize(400, 800);
    list.setPath(root_);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    int changes = 0;
    QList<qint32> errors;
    list.setChangeHandler([&] { ++changes; });
    list.setErrorHandler([&](const RaisedError& error) {
        errors.append(error.number());
        QCOMPARE(error.description(), systemText(ENOENT));
    });

    const QStringList before = texts(list);
    // The row is looked up before the folder is deleted, and the list still shows it afterwards
    // because nothing has made it read the disk again.
    const int row = int(before.indexOf(QStringLiteral("gamma")));
    QVERIFY(QDir(at("gamma")).removeRecursively());
    doubleClick(list, row);

    // Exactly one error is expected although a double click delivers two presses: the first press
    // merely selects the row.
    QCOMPARE(errors, QList<qint32>{ENOENT});
    QCOMPARE(changes, 0);
    QCOMPARE(list.path(), root_);
    QCOMPARE(texts(list), before);
}

void TestFileSystemLists::operatorOpeningReportsAFailingChangeHandler() {
    FolderList list;
    list.setPath(root_);
    // The change handler itself fails here, not the reading of the folder. Its error must take the
    // same way to the error handler as a disk error.
    list.setChangeHandler([] { throw RaisedError(76, QStringLiteral("path not found")); });
    QList<qint32> errors;
    list.setErrorHandler([&](const RaisedError& error) { errors.append(error.number()); });

    list.setCurrentRow(int(texts(list).indexOf(QStringLiteral("alpha"))));
    // Key_Enter is the key on the number pad, whereas operatorOpensAFolder() uses Key_Return; both
    // must open the current folder.
    QTest::keyClick(&list, Qt::Key_Enter);

    QCOMPARE(errors, QList<qint32>{76});
    // The handler runs after the list has moved, so its failure does not bring the old folder
    // back.
    QCOMPARE(list.path(), root_ + "/alpha");
}

void TestFileSystemLists::fileListFiltersByPattern_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("names");

    // Sorted without regard to case, "CAMERA.INI" stands between "b.ini" and "link.ini". A plain
    // character comparison would put it first.
    const QStringList ini{"b.ini", "CAMERA.INI", "link.ini"};
    QTest::newRow("*.ini finds upper case") << "*.ini" << ini;
    QTest::newRow("*.INI finds lower case") << "*.INI" << ini;
    QTest::newRow("two patterns") << "*.ini;*.bmp"
                                  << QStringList{"b.ini", "CAMERA.INI", "d.bmp", "link.ini"};
    QTest::newRow("blanks around patterns") << " *.bmp ; *.txt " << QStringList{"c.txt", "d.bmp"};
    // The empty piece after the separator is ignored. Taken as an empty pattern it would match
    // every file, as the row for the empty text shows.
    QTest::newRow("trailing separator") << "*.bmp;" << QStringList{"d.bmp"};
    QTest::newRow("question mark") << "?.ini" << QStringList{"b.ini"};
    // "noext" is expected although it has no dot, so "*.*" cannot be matched character by
    // character.
    QTest::newRow("*.* is every file")
        << "*.*"
        << QStringList{"b.ini", "c.txt", "CAMERA.INI", "d.bmp", "e.Ini.bak", "link.ini", "noext"};
    QTest::newRow("empty is every file")
        << ""
        << QStringList{"b.ini", "c.txt", "CAMERA.INI", "d.bmp", "e.Ini.bak", "link.ini", "noext"};
    // A trailing ".*" also accepts a name with no extension at all.
    QTest::newRow("name.* finds the bare name") << "noext.*" << QStringList{"noext"};
    QTest::newRow("star inside") << "*ini*"
                                 << QStringList{"b.ini", "CAMERA.INI", "e.Ini.bak", "link.ini"};
    QTest::newRow("nothing matches") << "*.jpg" << QStringList{};
}

void TestFileSystemLists::fileListFiltersByPattern() {
    QFETCH(QString, pattern);
    QFETCH(QStringList, names);

    FileList list;
    list.setPath(root_);
    list.setPattern(pattern);
    // The pattern is handed back as it was given, so " *.bmp ; *.txt " keeps its blanks although
    // matching trims them.
    QCOMPARE(list.pattern(), pattern);
    // Folders (x.ini), hidden files and dangling links never show.
    QCOMPARE(texts(list), names);
    QCOMPARE(list.fileNames(), names);
}

void TestFileSystemLists::patternMatching_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");

    // The first star takes "X" and the second must run past the inner "b" to take "YbZ", leaving
    // "c" for the end. The next row drops that last "c", and then no split fits.
    QTest::newRow("star backs up") << "aXbYbZc"
                                   << "a*b*c" << true;
    QTest::newRow("star needs the tail") << "aXbYbZ"
                                         << "a*b*c" << false;
    QTest::newRow("whole name only") << "camera.ini.bak"
                                     << "*.ini" << false;
    QTest::newRow("question mark is one character") << "ab.ini"
                                                    << "?.ini" << false;
    // Together with the next row this shows that brackets match themselves: "[a].txt" finds the
    // file of that name and does not find "a.txt".
    QTest::newRow("brackets are plain") << "[a].txt"
                                        << "[a].txt" << true;
    QTest::newRow("brackets are no set") << "a.txt"
                                         << "[a].txt" << false;
    QTest::newRow("Japanese, any case") << "設定 1.INI"
                                        << "設定*.ini" << true;
    // Ignoring case has to work beyond ASCII, so "Ä" in the name must meet "ä" in the pattern.
    QTest::newRow("non-ASCII case") << "ÄRGER.TXT"
                                    << "ärger.*" << true;
    QTest::newRow("dot star needs no dot") << "README"
                                           << "readme.*" << true;
    // Dropping the dot does not loosen the stem: "readme" must still match in full, and "READ" is
    // too short.
    QTest::newRow("dot star but another stem") << "READ"
                                               << "readme.*" << false;
    // With nothing left between the separators the text counts as an empty pattern and matches any
    // name. In "*.bmp;" one real pattern remains, so there the empty piece has no effect.
    QTest::newRow("only separators") << "x"
                                     << " ; ;" << true;
}

void TestFileSystemLists::patternMatching() {
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    QCOMPARE(FileList::matchesPattern(name, pattern), matches);
}

void TestFileSystemLists::fileListSelectionAndClickHandler() {
    FileList list;
    list.resize(300, 400);
    list.setPath(root_ + "/" + kJapanese);
    list.setPattern(QStringLiteral("*.ini"));
    QCOMPARE(texts(list), QStringList{QStringLiteral("設定 1.ini")});
    // The pattern set for the other folder stays in force, so the rows are now b.ini, CAMERA.INI
    // and link.ini. The row numbers below rely on that.
    list.setPath(root_);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    // Setting a path and showing the window selects nothing, so a file name is reported after a
    // choice and not before.
    QCOMPARE(list.listIndex(), -1);
    QCOMPARE(list.fileName(), QString());
    QStringList clicked;
    list.setClickHandler([&] { clicked.append(list.fileName()); });

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.item(1)).center());
    QCOMPARE(list.listIndex(), 1);
    QCOMPARE(list.fileName(), QStringLiteral("CAMERA.INI"));
    QCOMPARE(clicked, QStringList{"CAMERA.INI"});

    // A double click is its first click and nothing more.
    doubleClick(list, 0);
    QCOMPARE(list.fileName(), QStringLiteral("b.ini"));
    QCOMPARE(list.path(), root_);
    QCOMPARE(clicked, (QStringList{"CAMERA.INI", "b.ini"}));

    clicked.clear();
    // A selection made from code runs the click handler just as a mouse click does.
    list.setListIndex(2);
    QCOMPARE(clicked, QStringList{"link.ini"});
    // -1 clears the selection without running the handler, so the count stays at the single call
    // from row 2.
    list.setListIndex(-1);
    QCOMPARE(list.listIndex(), -1);
    QCOMPARE(list.fileName(), QString());
    QCOMPARE(clicked.size(), 1);
}

void TestFileSystemLists::fileListKeyboardSelectionRunsTheClickHandler() {
    FileList list;
    list.setPath(root_);
    list.setPattern(QStringLiteral("*.ini"));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QStringList clicked;
    list.setClickHandler([&] { clicked.append(list.fileName()); });

    list.setListIndex(0);
    // setListIndex() has just run the handler; clearing the record leaves what the keys cause.
    clicked.clear();
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.fileName(), QStringLiteral("CAMERA.INI"));
    QCOMPARE(clicked, QStringList{"CAMERA.INI"});
    // At the last name Down moves nothing and runs nothing.
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Down);
    // Two presses add one entry: the first moves from row 1 to row 2, and the second finds no row
    // below.
    QCOMPARE(clicked, (QStringList{"CAMERA.INI", "link.ini"}));
}

void TestFileSystemLists::changesClearTheSelection_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("refresh") << "refresh"
                             << QStringList{"b.ini", "CAMERA.INI", "link.ini", "new.ini"};
    QTest::newRow("same path again")
        << "path" << QStringList{"b.ini", "CAMERA.INI", "link.ini", "new.ini"};
    QTest::newRow("pattern") << "pattern" << QStringList{"c.txt"};
}

void TestFileSystemLists::changesClearTheSelection() {
    QFETCH(QString, change);
    QFETCH(QStringList, names);

    FileList list;
    list.setPath(root_);
    list.setPattern(QStringLiteral("*.ini"));
    int clicks = 0;
    list.setClickHandler([&] { ++clicks; });
    // Runs the click handler once. The final count of 1 therefore means that clearing the
    // selection ran it no further.
    list.setListIndex(1);
    QCOMPARE(list.fileName(), QStringLiteral("CAMERA.INI"));
    // Created after the list was filled, so "new.ini" can appear in the rows only if the change
    // reads the folder again.
    makeFile(QStringLiteral("new.ini"));

    if (change == QLatin1String("refresh")) {
        list.refresh();
    } else if (change == QLatin1String("path")) {
        // The same folder in another spelling. It is still read again, and the selection is lost
        // as with a refresh.
        list.setPath(root_ + "/");
    } else {
        list.setPattern(QStringLiteral("*.TXT"));
    }
    QCOMPARE(texts(list), names);
    QCOMPARE(list.listIndex(), -1);
    QCOMPARE(list.fileName(), QString());
    QCOMPARE(list.selectedItems().size(), 0);
    QCOMPARE(clicks, 1);
}

void TestFileSystemLists::fileListFailureKeepsTheContent_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("number");

    QTest::newRow("missing folder") << "path" << ENOENT;
    QTest::newRow("a file as the folder") << "file" << ENOTDIR;
    QTest::newRow("pattern on a vanished folder") << "pattern" << ENOENT;
    QTest::newRow("refresh of a vanished folder") << "refresh" << ENOENT;
}

void TestFileSystemLists::fileListFailureKeepsTheContent() {
    QFETCH(QString, change);
    QFETCH(int, number);

    FileList list;
    list.setPath(root_ + "/" + kJapanese);
    list.setPattern(QStringLiteral("*.ini"));
    list.setListIndex(0);
    const QString shown = root_ + "/" + kJapanese;

    try {
        if (change == QLatin1String("path")) {
            list.setPath(root_ + "/無い");
        } else if (change == QLatin1String("file")) {
            list.setPath(at("c.txt"));
        } else {
            // For the last two data rows the folder on display is deleted, so the list must hold
            // on to content that can no longer be read from disk.
            QVERIFY(QDir(shown).removeRecursively());
            if (change == QLatin1String("pattern")) {
                // Setting a pattern reads the folder again. When that fails, the old pattern must
                // stay too, or the pattern would no longer fit the rows shown.
                list.setPattern(QStringLiteral("*.bmp"));
            } else {
                list.refresh();
            }
        }
        QFAIL("no error raised");
    } catch (const RaisedError& error) {
        QCOMPARE(error.number(), number);
        QCOMPARE(error.description(), systemText(number));
    }
    QCOMPARE(list.path(), shown);
    QCOMPARE(list.pattern(), QStringLiteral("*.ini"));
    QCOMPARE(texts(list), QStringList{QStringLiteral("設定 1.ini")});
    QCOMPARE(list.fileName(), QStringLiteral("設定 1.ini"));
}

void TestFileSystemLists::driveListShowsTheProvidersDrives() {
    // Unsorted, and with one drive in two spellings: "/mnt/data/" and "/mnt/data" must become a
    // single row.
    DriveList list(nullptr, [] {
        return QStringList{"/mnt/database", "/", "/mnt/data/", "/mnt/data"};
    });
    QCOMPARE(texts(list), (QStringList{"/", "/mnt/data", "/mnt/database"}));
    QCOMPARE(list.drives(), (QStringList{"/", "/mnt/data", "/mnt/database"}));
    // The process's folder is under none of the mounts but "/".
    QCOMPARE(list.drive(), QStringLiteral("/"));
    QCOMPARE(list.currentText(), QStringLiteral("/"));
}

void TestFileSystemLists::setDriveRunsTheHandlerOnce() {
    DriveList list(nullptr, [] { return QStringList{"/", "/mnt/data", "/mnt/database"}; });
    QStringList seen;
    // Records drive() and the visible text together, which proves that both have changed by the
    // time the handler runs.
    list.setChangeHandler([&] { seen.append(list.drive() + " " + list.currentText()); });

    list.setDrive(QStringLiteral("/mnt/data"));
    QCOMPARE(seen, QStringList{"/mnt/data /mnt/data"});
    QCOMPARE(list.drive(), QStringLiteral("/mnt/data"));

    // The drive already current, in another spelling, is no change.
    list.setDrive(QStringLiteral("/mnt/data/"));
    // Differs from the folder list, where setting the same path again does run the handler. Here a
    // repeated drive must be silent, and goingBackAfterAFailedDriveEnds() depends on it.
    QCOMPARE(seen.size(), 1);

    list.setDrive(QStringLiteral("/"));
    QCOMPARE(seen, (QStringList{"/mnt/data /mnt/data", "/ /"}));
}

void TestFileSystemLists::unknownDriveRaises() {
    DriveList list(nullptr, [] { return QStringList{"/", "/mnt/data"}; });
    list.setDrive(QStringLiteral("/mnt/data"));
    int changes = 0;
    list.setChangeHandler([&] { ++changes; });

    // The three texts are a shortened drive name, a folder inside a drive and an empty text.
    // Drives must match as a whole, so a common beginning is not enough.
    for (const QString& unknown :
         {QStringLiteral("/mnt/dat"), QStringLiteral("/mnt/data/x"), QStringLiteral("")}) {
        try {
            list.setDrive(unknown);
            QFAIL(qPrintable("no error for " + unknown));
        } catch (const RaisedError& error) {
            QCOMPARE(error.number(), DriveList::kDeviceUnavailable);
            QCOMPARE(error.description(), QStringLiteral("デバイスが準備されていません"));
        }
    }
    QCOMPARE(list.drive(), QStringLiteral("/mnt/data"));
    QCOMPARE(list.currentText(), QStringLiteral("/mnt/data"));
    QCOMPARE(changes, 0);
}

void TestFileSystemLists::operatorChoiceRunsTheHandlerAndCatchesItsFailure() {
    DriveList list(nullptr, [] { return QStringList{"/", "/mnt/data", "/mnt/database"}; });
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QStringList seen;
    QList<qint32> errors;
    // The drive is already switched when the handler throws, so "/mnt/database" stays current and
    // the error is just reported. Whatever is thrown here must be caught in the widget, since it
    // would otherwise travel through Qt's event handling.
    list.setChangeHandler([&] {
        seen.append(list.drive());
        if (list.drive() == QLatin1String("/mnt/database")) {
            throw RaisedError(71, QStringLiteral("not ready"));
        }
    });
    list.setErrorHandler([&](const RaisedError& error) { errors.append(error.number()); });

    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(seen, QStringList{"/mnt/data"});
    QCOMPARE(errors, QList<qint32>{});
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(seen, (QStringList{"/mnt/data", "/mnt/database"}));
    QCOMPARE(errors, QList<qint32>{71});
    QCOMPARE(list.drive(), QStringLiteral("/mnt/database"));
}

void TestFileSystemLists::goingBackAfterAFailedDriveEnds() {
    // The dialogs' coupling: a drive whose root fails sends the list back to the drive of the
    // folder shown; when that drive's root fails too, the way back is no change and stops.
    DriveList list(nullptr, [] { return QStringList{"/", "/mnt/bad", "/mnt/data"}; });
    list.setDrive(QStringLiteral("/mnt/data"));
    const QString folderShown = QStringLiteral("/mnt/data/runs");
    QStringList seen;
    // The handler calls setDrive() from within setDrive(). Choosing "/mnt/bad" records it and sets
    // "/mnt/data"; that nested call records "/mnt/data" and sets it once more, which is no change
    // and ends the chain after two entries.
    list.setChangeHandler([&] {
        seen.append(list.drive());
        if (list.drive() != QLatin1String("/")) {
            list.setDrive(list.driveOfPath(folderShown));
        }
    });

    list.setDrive(QStringLiteral("/mnt/bad"));
    QCOMPARE(seen, (QStringList{"/mnt/bad", "/mnt/data"}));
    QCOMPARE(list.drive(), QStringLiteral("/mnt/data"));
    QCOMPARE(list.currentText(), QStringLiteral("/mnt/data"));
}

void TestFileSystemLists::driveListRefresh() {
    QStringList mounted{"/", "/mnt/data", "/mnt/usb"};
    // Captures by reference, so assigning to the variable acts like mounting or unmounting and is
    // seen at the next refresh().
    DriveList list(nullptr, [&] { return mounted; });
    list.setDrive(QStringLiteral("/mnt/usb"));
    int changes = 0;
    list.setChangeHandler([&] { ++changes; });

    // The current drive is still present, so it must stay selected by name even though the rows
    // around it have changed.
    mounted = QStringList{"/", "/media/cd", "/mnt/usb"};
    list.refresh();
    QCOMPARE(texts(list), (QStringList{"/", "/media/cd", "/mnt/usb"}));
    QCOMPARE(list.drive(), QStringLiteral("/mnt/usb"));
    QCOMPARE(list.currentText(), QStringLiteral("/mnt/usb"));

    // The current drive "/mnt/usb" is gone. The list falls back to "/mnt", the closest remaining
    // drive above it, and not to "/" or the first row.
    mounted = QStringList{"/", "/mnt"};
    list.refresh();
    QCOMPARE(list.drive(), QStringLiteral("/mnt"));
    QCOMPARE(list.currentText(), QStringLiteral("/mnt"));
    // Neither refresh ran the change handler, not even the second one, which did move to another
    // drive. Code that follows the drive must read it again after a refresh.
    QCOMPARE(changes, 0);
}

void TestFileSystemLists::givenProviderFeedsTheDriveList() {
    DriveList list(nullptr, [] { return QStringList{"/", "/srv/ビデオ 設定"}; });
    QCOMPARE(list.drives(), (QStringList{"/", "/srv/ビデオ 設定"}));
    QCOMPARE(list.driveOfPath(QStringLiteral("/srv/ビデオ 設定/camera.ini")),
             QStringLiteral("/srv/ビデオ 設定"));
    QCOMPARE(texts(list), (QStringList{"/", "/srv/ビデオ 設定"}));
    list.setDrive(QStringLiteral("/srv/ビデオ 設定"));
    QCOMPARE(list.currentText(), QStringLiteral("/srv/ビデオ 設定"));

    // Without a provider the list takes the system's drives. Both sides read the live mounts, so
    // the comparison assumes that none changes in between.
    QCOMPARE(DriveList().drives(), Drives::systemDrives());
}

void TestFileSystemLists::systemDrivesAreRealFolders() {
    const QStringList drives = Drives::systemDrives();
    QVERIFY(drives.contains(QStringLiteral("/")));
    QStringList sorted = drives;
    sorted.sort();
    sorted.removeDuplicates();
    // Sorting and removing duplicates leaves the list as it was, which proves that it came sorted
    // and unique.
    QCOMPARE(drives, sorted);
    for (const QString& drive : drives) {
        QVERIFY2(QFileInfo(drive).isDir(), qPrintable(drive));
        QVERIFY2(!drive.startsWith(QStringLiteral("/proc")) && !drive.startsWith("/sys"),
                 qPrintable(drive));
        // A listed drive is already in its normal form and is its own drive, so passing it through
        // these functions again must change nothing.
        QCOMPARE(Drives::rootOfDrive(drive), drive);
        QCOMPARE(Drives::driveOfPath(drive, drives), drive);
    }
    QCOMPARE(Drives::separator(), QLatin1Char('/'));
}

void TestFileSystemLists::driveOfPath_data() {
    QTest::addColumn<QStringList>("drives");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("drive");

    // "/mnt/data" is also the beginning of "/mnt/database" as text, which tells a comparison of
    // whole path parts from one of mere characters.
    const QStringList mounts{"/", "/home", "/mnt/data", "/mnt/database"};
    QTest::newRow("root") << mounts << "/"
                          << "/";
    QTest::newRow("a folder on root") << mounts << "/etc/apt"
                                      << "/";
    QTest::newRow("mount point itself") << mounts << "/mnt/data"
                                        << "/mnt/data";
    QTest::newRow("below a mount") << mounts << "/mnt/data/x/y"
                                   << "/mnt/data";
    QTest::newRow("trailing separator") << mounts << "/mnt/data/"
                                        << "/mnt/data";
    QTest::newRow("longer name is another mount") << mounts << "/mnt/database/x"
                                                  << "/mnt/database";
    // No drive is called "/mnt/datab". The match with "/mnt/data" ends inside a name and not at a
    // separator, so the path falls back to "/".
    QTest::newRow("prefix without boundary") << mounts << "/mnt/datab"
                                             << "/";
    QTest::newRow("parent of mounts") << mounts << "/mnt"
                                      << "/";
    // The dots have to be resolved before the drives are compared; taken literally, the path
    // starts with "/mnt/data/".
    QTest::newRow("dot dot leaves the mount") << mounts << "/mnt/data/../database/a"
                                              << "/mnt/database";
    QTest::newRow("Japanese with blank") << mounts << "/home/ユーザー/データ フォルダ"
                                         << "/home";
    QTest::newRow("nested mounts") << QStringList{"/", "/mnt", "/mnt/data"} << "/mnt/data/z"
                                   << "/mnt/data";
    // The longest matching drive wins wherever it stands in the list, so callers need not sort
    // first.
    QTest::newRow("unsorted drives") << QStringList{"/mnt/data", "/", "/mnt"} << "/mnt/data/z"
                                     << "/mnt/data";
    // An empty text means that no drive holds the path. It can occur when the list lacks "/".
    QTest::newRow("no drive holds it") << QStringList{"/mnt/data"} << "/etc"
                                       << "";
}

void TestFileSystemLists::driveOfPath() {
    QFETCH(QStringList, drives);
    QFETCH(QString, path);
    QFETCH(QString, drive);
    QCOMPARE(Drives::driveOfPath(path, drives), drive);
}

void TestFileSystemLists::rootOfDrive_data() {
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("root");

    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("mount") << "/mnt/data"
                           << "/mnt/data";
    QTest::newRow("trailing separator") << "/mnt/data/"
                                        << "/mnt/data";
    QTest::newRow("blank and Japanese") << "/media/ユーザー/USB メモリ"
                                        << "/media/ユーザー/USB メモリ";
    // Empty input stays empty and is not turned into "/" or ".".
    QTest::newRow("empty") << ""
                           << "";
}

void TestFileSystemLists::rootOfDrive() {
    QFETCH(QString, drive);
    QFETCH(QString, root);
    QCOMPARE(Drives::rootOfDrive(drive), root);
}

void TestFileSystemLists::mountTable_data() {
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("drives");

    // A line holds the device, mount point, type, options and two numbers. Kernel file systems and
    // the snap image drop out, while the tmpfs mounts on /run, /tmp and /dev/shm stay. The doubled
    // backslash puts the four characters \040 into the table, which come out as a blank.
    QTest::newRow("desktop") << QByteArray(
                                    "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
                                    "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
                                    "udev /dev devtmpfs rw,nosuid,relatime,size=8000000k 0 0\n"
                                    "devpts /dev/pts devpts rw,nosuid,noexec,relatime 0 0\n"
                                    "tmpfs /run tmpfs rw,nosuid,nodev,noexec,relatime 0 0\n"
                                    "/dev/nvme0n1p2 / ext4 rw,relatime,errors=remount-ro 0 0\n"
                                    "securityfs /sys/kernel/security securityfs rw 0 0\n"
                                    "tmpfs /dev/shm tmpfs rw,nosuid,nodev 0 0\n"
                                    "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
                                    "systemd-1 /proc/sys/fs/binfmt_misc autofs rw 0 0\n"
                                    "mqueue /dev/mqueue mqueue rw 0 0\n"
                                    "hugetlbfs /dev/hugepages hugetlbfs rw 0 0\n"
                                    "debugfs /sys/kernel/debug debugfs rw 0 0\n"
                                    "tmpfs /tmp tmpfs rw,nosuid,nodev 0 0\n"
                                    "/dev/nvme0n1p1 /boot/efi vfat rw,relatime 0 0\n"
                                    "/dev/sdb1 /mnt/data ext4 rw 0 0\n"
                                    "/dev/sdc1 /mnt/database xfs rw 0 0\n"
                                    "/dev/sdd1 /media/user/USB\\040Stick vfat rw 0 0\n"
                                    "/dev/loop3 /snap/core22/1033 squashfs ro 0 0\n"
                                    "nsfs /run/netns/x nsfs rw 0 0\n"
                                    "user@host:/srv /home/user/remote fuse.sshfs rw 0 0\n")
                             << QStringList{"/",
                                            "/boot/efi",
                                            "/dev/shm",
                                            "/home/user/remote",
                                            "/media/user/USB Stick",
                                            "/mnt/data",
                                            "/mnt/database",
                                            "/run",
                                            "/tmp"};
    // Type and path both count. A tmpfs on /dev is kept where the devtmpfs of the desktop table is
    // not, yet a tmpfs below /sys is dropped. An overlay is kept as "/" but not below
    // /var/lib/docker. A single file such as /etc/hosts may be a mount point too.
    QTest::newRow("container")
        << QByteArray(
               "overlay / overlay rw,relatime,lowerdir=/a:/b,upperdir=/c,workdir=/d 0 0\n"
               "proc /proc proc rw 0 0\n"
               "tmpfs /dev tmpfs rw,nosuid 0 0\n"
               "tmpfs /sys/fs/cgroup tmpfs rw 0 0\n"
               "cgroup /sys/fs/cgroup/cpu cgroup rw,cpu 0 0\n"
               "/dev/vda /etc/hosts ext4 rw 0 0\n"
               "overlay /var/lib/docker/overlay2/abc/merged overlay rw 0 0\n"
               "shm /dev/shm tmpfs rw 0 0\n")
        << QStringList{"/", "/dev", "/dev/shm", "/etc/hosts"};
    // A later mount on the same point adds no second drive, and "/mnt/data/" is brought to its
    // normal form before it is compared with "/mnt/data".
    QTest::newRow("duplicates and stacked mounts") << QByteArray(
                                                          "rootfs / rootfs rw 0 0\n"
                                                          "/dev/sda1 / ext4 rw 0 0\n"
                                                          "tmpfs /dev/shm tmpfs rw 0 0\n"
                                                          "tmpfs /dev/shm tmpfs rw 0 0\n"
                                                          "/dev/sdb1 /mnt/data/ ext4 rw 0 0\n"
                                                          "/dev/sdb2 /mnt/data ext4 rw 0 0\n")
                                                   << QStringList{"/", "/dev/shm", "/mnt/data"};
    // Names stand in the table as raw UTF-8, with blanks, tabs and backslashes as octal escapes,
    // so both have to be decoded in one field. The table has no line for "/", and none is added.
    QTest::newRow("escapes and Japanese")
        << QByteArray(
               "/dev/sdb1 "
               "/media/\xe3\x83\xa6\xe3\x83\xbc\xe3\x82\xb6\xe3\x83\xbc/USB\\040\xe3\x83\xa1\xe3"
               "\x83\xa2\xe3\x83\xaa vfat rw 0 0\n"
               "/dev/sdc1 /mnt/tab\\011and\\134back ext4 rw 0 0\n")
        << QStringList{"/media/ユーザー/USB メモリ", "/mnt/tab\tand\\back"};
    // Blank and one-word lines add no drive, and lines that are cut short do no harm, even the
    // last one, which has no newline.
    QTest::newRow("malformed lines")
        << QByteArray("\n\ngarbage\n/dev/sda1 /\n/dev/sda1 / ext4") << QStringList{"/"};
    // Not even "/" is assumed: an empty table gives an empty list.
    QTest::newRow("empty") << QByteArray() << QStringList{};
}

void TestFileSystemLists::mountTable() {
    QFETCH(QByteArray, table);
    QFETCH(QStringList, drives);
    QCOMPARE(Drives::drivesFromMountTable(table), drives);
}

void TestFileSystemLists::decodeMountField_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("blank") << QByteArray("/mnt/my\\040disk") << "/mnt/my disk";
    QTest::newRow("newline") << QByteArray("/a\\012b") << "/a\nb";
    // \134 becomes a backslash, and the "040" after it must stay text. Decoding has to be a single
    // pass, since a second one would turn the result into a blank.
    QTest::newRow("backslash") << QByteArray("/a\\134040") << "/a\\040";
    // An escape needs three digits. With two at the end of the field the text is kept, and the
    // decoder must not read past the end to look for a third.
    QTest::newRow("short escape stays") << QByteArray("/a\\04") << "/a\\04";
    // 8 and 9 are not octal digits, so the whole sequence is kept as it stands.
    QTest::newRow("not octal stays") << QByteArray("/a\\089") << "/a\\089";
    QTest::newRow("two escapes") << QByteArray("\\040\\040") << "  ";
    QTest::newRow("plain") << QByteArray("/") << "/";
}

void TestFileSystemLists::decodeMountField() {
    QFETCH(QByteArray, field);
    QFETCH(QString, decoded);
    QCOMPARE(Drives::decodeMountField(field), decoded);
}

// Widgets need a QApplication, which this macro creates before it runs the tests. The .moc file is
// included below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestFileSystemLists)
#include "tst_filesystemlists.moc"
