/*
 * Checks which Video_IniFiles folder confFolderNearProgram chooses for a given executable folder.
 * The function asks a predicate whether a path exists, so each row describes a machine by a list
 * of folders and nothing on the disk is touched. The expected order is the folder beside the
 * executable, then share/hld42-capture under the same prefix, then the first one again even though
 * it is missing.
 */
#include "dialogs/ConfFolder.h"

#include <QSet>
#include <QTest>

// Where the configuration dialog starts, from the executable's folder and the folders that
// exist on the machine.
class TestConfFolder : public QObject {
    Q_OBJECT
  private slots:
    void startFolder_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("expected");

        const QString build = QStringLiteral("/home/op/hld42-capture/build/default");
        const QString usrShare = QStringLiteral("/usr/share/hld42-capture/Video_IniFiles");
        QTest::newRow("build folder with its samples")
            << build << QStringList{build + "/Video_IniFiles", usrShare}
            << build + "/Video_IniFiles";
        QTest::newRow("installed in /usr")
            << QStringLiteral("/usr/bin") << QStringList{usrShare} << usrShare;
        QTest::newRow("samples beside an installed executable win")
            << QStringLiteral("/usr/bin")
            << QStringList{QStringLiteral("/usr/bin/Video_IniFiles"), usrShare}
            << QStringLiteral("/usr/bin/Video_IniFiles");
        QTest::newRow("another prefix, blanks and Japanese in it")
            << QStringLiteral("/opt/計測 ツール/bin")
            << QStringList{QStringLiteral("/opt/計測 ツール/share/hld42-capture/Video_IniFiles"),
                           usrShare}
            << QStringLiteral("/opt/計測 ツール/share/hld42-capture/Video_IniFiles");
        // The slash must not count as an empty last part: the prefix of "/usr/local/bin/" is still
        // /usr/local.
        QTest::newRow("folder given with a trailing slash")
            << QStringLiteral("/usr/local/bin/")
            << QStringList{QStringLiteral("/usr/local/share/hld42-capture/Video_IniFiles")}
            << QStringLiteral("/usr/local/share/hld42-capture/Video_IniFiles");
        // The prefix here is /opt/hld42, so the existing folder under /usr is passed over and the
        // missing one beside the executable is returned.
        QTest::newRow("another prefix's samples are not taken")
            << QStringLiteral("/opt/hld42/bin") << QStringList{usrShare}
            << QStringLiteral("/opt/hld42/bin/Video_IniFiles");
        QTest::newRow("no samples anywhere: beside the executable, missing")
            << build << QStringList{} << build + "/Video_IniFiles";
    }
    void startFolder() {
        QFETCH(QString, programFolder);
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        // The set compares whole strings, so a path asked for with a doubled slash would count as
        // missing.
        const QSet<QString> existing(folders.begin(), folders.end());
        QCOMPARE(confFolderNearProgram(
                     programFolder, [&](const QString& path) { return existing.contains(path); }),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestConfFolder)
#include "tst_conffolder.moc"
