// Preloaded into the installed executable by tst_installed, which gives it no command line of
// its own: once the configuration dialog is up, the probe checks the folder and the files it
// lists, picks a sample and presses OK as the operator would, checks the main window on the
// opened board and closes it. Any failure ends the process at once with exit code 1 and the
// reason on stderr; only a run that got through every check prints the success line.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <unistd.h>
#include <cstdio>

namespace {

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "installed tool: %s\n", qPrintable(why));
    std::fflush(stderr);
    ::_exit(1);
}

QString env(const char* name) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) {
        fail(QStringLiteral("%1 is not set").arg(QLatin1String(name)));
    }
    return value;
}

template <typename W>
W* child(QWidget* parent, const QString& name) {
    W* widget = parent->findChild<W*>(name);
    if (!widget) {
        fail(QStringLiteral("%1 has no %2").arg(parent->objectName(), name));
    }
    return widget;
}

QString shownWindows() {
    QStringList shown;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            shown << QStringLiteral("%1 \"%2\"").arg(w->objectName(), w->windowTitle());
        }
    }
    return shown.join(QStringLiteral(", "));
}

// The dialog lists the installed samples of the expected folder; the sample is picked.
void chooseSample(QWidget* dialog) {
    auto* folders = child<QListWidget>(dialog, QStringLiteral("dirConfFile"));
    const QString folder =
        folders->currentItem() ? folders->currentItem()->data(Qt::UserRole).toString() : QString();
    if (folder != env("HLD_PROBE_FOLDER")) {
        fail(QStringLiteral("the dialog starts in \"%1\", not in \"%2\"")
                 .arg(folder, env("HLD_PROBE_FOLDER")));
    }
    auto* files = child<QListWidget>(dialog, QStringLiteral("filConfFile"));
    QStringList listed;
    for (int row = 0; row < files->count(); ++row) {
        listed << files->item(row)->text();
    }
    QStringList expected = env("HLD_PROBE_FILES").split(QLatin1Char(';'));
    listed.sort(Qt::CaseInsensitive);
    expected.sort(Qt::CaseInsensitive);
    if (listed != expected) {
        fail(QStringLiteral("the dialog lists [%1], the install holds [%2]")
                 .arg(listed.join(QLatin1Char(',')), expected.join(QLatin1Char(','))));
    }
    const QString sample = env("HLD_PROBE_SAMPLE");
    const QList<QListWidgetItem*> items = files->findItems(sample, Qt::MatchExactly);
    if (items.isEmpty()) {
        fail(sample + QStringLiteral(" is not listed"));
    }
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                      files->visualItemRect(items.first()).center());
    QTest::mouseClick(child<QAbstractButton>(dialog, QStringLiteral("cmdOK")), Qt::LeftButton);
}

// The board opened on the sample: its trigger mode and exposure reached the window. Closing
// the window ends the tool as the operator's close box would.
bool checkOpened() {
    QWidget* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QStringLiteral("frmMain") && w->isVisible()) {
            main = w;
        }
    }
    if (!main) {
        return false;
    }
    auto* trigger = child<QComboBox>(main, QStringLiteral("cmbTriggerMode"));
    if (trigger->count() == 0) {
        return false;
    }
    const QString mode = trigger->currentText();
    const int exposure = child<QSlider>(main, QStringLiteral("sldExpTime"))->value();
    if (mode != env("HLD_PROBE_TRIGGER") || exposure != env("HLD_PROBE_EXPOSURE").toInt()) {
        fail(QStringLiteral("the board opened with trigger \"%1\" and exposure %2")
                 .arg(mode)
                 .arg(exposure));
    }
    std::printf("installed tool: %s opened from %s\n", qPrintable(env("HLD_PROBE_SAMPLE")),
                qPrintable(env("HLD_PROBE_FOLDER")));
    std::fflush(stdout);
    main->close();
    return true;
}

void watch() {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        static bool chosen = false;
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            fail(QStringLiteral("message box \"%1\": %2").arg(box->windowTitle(), box->text()));
        }
        if (!chosen) {
            if (modal && modal->objectName() == QStringLiteral("frmSelectVideoConfFile")) {
                chosen = true;
                chooseSample(modal);
            }
        } else if (!modal && checkOpened()) {
            timer->stop();
        }
    });
    timer->start();
    QTimer::singleShot(
        30000, qApp, [] { fail(QStringLiteral("no verdict in 30 s; shown: ") + shownWindows()); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watch)
