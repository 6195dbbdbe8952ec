/*
 * Hangs two actions on the main window and on a context menu of the display area, and opens the
 * two windows behind them. The one Recording held here is shared: the record dialog drives it and
 * the statistics window reads it. Each window is made on first request as a child of the main
 * window and then reused. On closing, the recording ends before the windows are closed.
 */
#include "recordwindow/RecordWindows.h"

#include "recordwindow/RecordDialog.h"
#include "recordwindow/StatisticsWindow.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QMenu>

namespace {
QAction* action(QWidget& window, const char* name, const QString& text, const QKeySequence& key) {
    auto* a = new QAction(text, &window);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    // The action is added to the window itself because its shortcut must also work while the popup
    // menu is not open.
    window.addAction(a);
    return a;
}

// Brings a window of the tool to the front, shown where it was last.
void present(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}
}  // namespace

RecordWindows::RecordWindows(QWidget& mainWindow, QWidget& displayArea, ContinuousGrab& grab,
                             const RecordingSources& sources, ImageMemoryTable& objImageMemory,
                             const SlotTable& tImgInfo, const SessionState& state,
                             Prompter& prompter)
    : mainWindow_(mainWindow),
      sources_(sources),
      recording_(grab, sources, objImageMemory, tImgInfo, state, prompter) {
    record_ = action(mainWindow, "mnuRecord", QStringLiteral("記録..."),
                     QKeySequence(Qt::CTRL | Qt::Key_R));
    statistics_ = action(mainWindow, "mnuStatistics", QStringLiteral("統計..."),
                         QKeySequence(Qt::CTRL | Qt::Key_I));
    // These handlers capture this, so the object has to live for as long as the actions can be
    // triggered.
    QObject::connect(record_, &QAction::triggered, record_, [this] { showRecordDialog(); });
    QObject::connect(statistics_, &QAction::triggered, statistics_, [this] { showStatistics(); });

    menu_ = new QMenu(&displayArea);
    menu_->setObjectName(QStringLiteral("mnuDisplay"));
    menu_->addAction(record_);
    menu_->addAction(statistics_);
    displayArea.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&displayArea, &QWidget::customContextMenuRequested, menu_,
                     [this, &displayArea](const QPoint& at) {
                         // A scroll area reports the point in its viewport's coordinates.
                         auto* area = qobject_cast<QAbstractScrollArea*>(&displayArea);
                         QWidget* origin = area ? area->viewport() : &displayArea;
                         menu_->popup(origin->mapToGlobal(at));
                     });
}

RecordWindows::~RecordWindows() = default;

void RecordWindows::showRecordDialog() {
    if (!dialog_) {
        dialog_ = new RecordDialog(recording_, &mainWindow_);
        // Set once the dialog exists, so the handler can use dialog_ without a null test.
        recording_.setChangeHandler([this] { dialog_->showFigures(); });
    }
    present(*dialog_);
}

void RecordWindows::showStatistics() {
    if (!statisticsWindow_) {
        // The statistics pointer is dereferenced here, so the sources must be available() before
        // this window is asked for.
        statisticsWindow_ = new StatisticsWindow(*sources_.statistics, recording_,
                                                 sources_.framesShown, &mainWindow_);
    }
    present(*statisticsWindow_);
}

void RecordWindows::windowClosing() {
    recording_.abandon();
    for (QWidget* window :
         {static_cast<QWidget*>(dialog_), static_cast<QWidget*>(statisticsWindow_)}) {
        // Either pointer is null when its window was never opened.
        if (window) {
            window->close();
        }
    }
}
