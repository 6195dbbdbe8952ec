#include "ChildProcess.h"
#include "Fakes.h"
#include "RealRig.h"

#include "dialogs/frmSelectVideoConfFile.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>

// The tool as a screen reader reads it: the accessibility tree (AT-SPI) that the program
// publishes on its accessibility bus, read by another process (tests/session/atspi_tree.py)
// while the window is on a real X server. Run by tools/with-accessibility-bus.

namespace {
using Node = QJsonObject;

// The tree of this process as the bus has it, or an empty object (the failure reported).
Node readTree() {
    ChildProcess reader(qEnvironmentVariable("HLD_ATSPI_PYTHON"),
                        {QStringLiteral(HLD_SOURCE_DIR "/tests/session/atspi_tree.py"),
                         QString::number(QCoreApplication::applicationPid())});
    if (!reader.started()) {
        qWarning("the tree reader did not start: %s", qPrintable(reader.startError()));
        return {};
    }
    // The reader's questions are answered by this process's event loop, which the wait turns.
    if (!reader.waitForFinished(60000)) {
        qWarning("the tree reader did not finish");
        return {};
    }
    if (reader.exitCode() != 0) {
        qWarning("%s", reader.errors().constData());
        return {};
    }
    return QJsonDocument::fromJson(reader.output()).object();
}

QStringList states(const Node& node) {
    QStringList list;
    for (const auto& state : node["states"].toArray()) {
        list << state.toString();
    }
    return list;
}

// Every node below `node` (itself included) for which `match` holds, depth first.
QList<Node> findAll(const Node& node, const std::function<bool(const Node&)>& match) {
    QList<Node> found;
    if (match(node)) {
        found << node;
    }
    for (const auto& child : node["children"].toArray()) {
        found << findAll(child.toObject(), match);
    }
    return found;
}

QString describe(const Node& node) {
    return QStringLiteral("%1 \"%2\" [%3]")
        .arg(node["role"].toString(), node["name"].toString(), states(node).join(' '));
}

// The nodes the keyboard reaches (focusable, showing) that read as no name.
QStringList focusableWithoutName(const Node& root) {
    QStringList unnamed;
    for (const Node& node : findAll(root, [](const Node& n) {
             const QStringList s = states(n);
             return s.contains("focusable") && s.contains("showing") &&
                    n["name"].toString().trimmed().isEmpty() && n["labelledBy"].toArray().isEmpty();
         })) {
        unnamed << describe(node);
    }
    return unnamed;
}
}  // namespace

class TestAccessibilityTree : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(!qEnvironmentVariable("HLD_ATSPI_PYTHON").isEmpty());
    }

    // The window reads as a frame with its title, and every control the keyboard reaches
    // (the display and its picture area included) reads as a name.
    void mainWindow() {
        RealRig rig;
        rig.load(QStringLiteral("HLD42_VGA_Mono.ini"));
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        const Node app = readTree();
        QVERIFY(!app.isEmpty());
        const QList<Node> frames = findAll(app, [](const Node& n) {
            return n["name"].toString() == QStringLiteral("ZELSample - ビデオ連続取込 for HLD42");
        });
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames[0]["role"].toString(), QStringLiteral("frame"));
        const QStringList unnamed = focusableWithoutName(frames[0]);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        // What the frame hides is not in the keyboard's way.
        const QList<Node> hidden = findAll(frames[0], [](const Node& n) {
            return n["name"].toString() == QStringLiteral("RetryMode") &&
                   n["role"].toString() == QStringLiteral("text");
        });
        QCOMPARE(hidden.size(), 1);
        QVERIFY2(!states(hidden[0]).contains("focusable"), qPrintable(describe(hidden[0])));
        // The display reads as its name, and the picture area inside it, which has none, is
        // not in the keyboard's way.
        const QList<Node> display = findAll(frames[0], [](const Node& n) {
            return n["name"].toString() == QStringLiteral("画像表示");
        });
        QCOMPARE(display.size(), 1);
        QVERIFY(states(display[0]).contains("focusable"));
        for (const Node& inner :
             findAll(display[0], [](const Node& n) { return n["name"].toString().isEmpty(); })) {
            QVERIFY2(!states(inner).contains("focusable"), qPrintable(describe(inner)));
        }
    }

    // The configuration dialog's drive list reads as the drive list, its drive beside.
    void configurationDialog() {
        CallLog log;
        ScriptedPrompter prompter(log);
        QString result;
        frmSelectVideoConfFileWindow dialog(result, QStringLiteral(HLD_SAMPLE_DIR), prompter,
                                            [] { return QStringList{"/"}; });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const Node app = readTree();
        QVERIFY(!app.isEmpty());
        const QList<Node> dialogs = findAll(app, [](const Node& n) {
            return n["name"].toString() == QStringLiteral("ビデオ設定ファイルの選択");
        });
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs[0]["role"].toString(), QStringLiteral("dialog"));
        const QList<Node> lists = findAll(dialogs[0], [](const Node& n) {
            return n["role"].toString() == QStringLiteral("combo box");
        });
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists[0]["name"].toString(), QStringLiteral("ドライブ"));
        QCOMPARE(lists[0]["description"].toString(), QStringLiteral("/"));
        const QStringList unnamed = focusableWithoutName(dialogs[0]);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        HLD_VERIFY_NO_MESSAGE_LEFT(prompter);
    }
};

QTEST_MAIN(TestAccessibilityTree)
#include "tst_accessibilitytree.moc"
