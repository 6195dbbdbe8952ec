#pragma once

#include "recordwindow/Recording.h"

class QAction;
class QMenu;
class QWidget;
class RecordDialog;
class StatisticsWindow;

// What recording adds to the main window, without moving or changing any of its controls: a
// menu on the display's right click with 記録... (Ctrl+R) and 統計... (Ctrl+I), the keys working
// anywhere in the main window, and the two non-modal windows they open, made at their first
// showing and kept for the window's life.
class RecordWindows {
  public:
    RecordWindows(QWidget& mainWindow, QWidget& displayArea, ContinuousGrab& grab,
                  const RecordingSources& sources, ImageMemoryTable& objImageMemory,
                  const SlotTable& tImgInfo, const SessionState& state, Prompter& prompter);
    ~RecordWindows();

    void showRecordDialog();
    void showStatistics();
    // The main window closes: a recording ends at once, before the board closes, and the two
    // windows close with it.
    void windowClosing();

  private:
    QWidget& mainWindow_;
    const RecordingSources& sources_;
    Recording recording_;
    QMenu* menu_ = nullptr;
    QAction* record_ = nullptr;
    QAction* statistics_ = nullptr;
    RecordDialog* dialog_ = nullptr;
    StatisticsWindow* statisticsWindow_ = nullptr;
};
