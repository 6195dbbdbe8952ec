#pragma once

#include "toolkit/RaisedError.h"

#include <QListWidget>
#include <functional>

// The folder list: the folder tree of its current path. It shows the path's ancestors from the
// file-system root down to the path itself (the path's own entry selected), then the path's
// sub-folders, sorted without regard to case and indented one level deeper. Hidden folders
// (names beginning with '.') are left out, as a file chooser does.
//
// Every change of the path, whether the operator opens a folder (double click or Enter) or code
// calls setPath, runs the change handler synchronously inside setPath.
class FolderList : public QListWidget {
    Q_OBJECT

  public:
    // Roles of the entries: the full path and the indentation level (0 for the root).
    static constexpr int PathRole = Qt::UserRole;
    static constexpr int LevelRole = Qt::UserRole + 1;

    // Starts at the process's current folder, without running a handler.
    explicit FolderList(QWidget* parent = nullptr);

    QString path() const { return path_; }
    // Normalises the path (absolute, cleaned) and lists it. When the folder cannot be opened,
    // raises RaisedError with the system's error number and text and leaves the path and the
    // entries as they were. Otherwise runs the change handler, also when the path is the
    // current one; a failure of the handler propagates to the caller with the new path shown.
    void setPath(const QString& path);
    // Lists the current path again, without running the change handler. Raises like setPath.
    void refresh();

    // The full path and the level of an entry; empty and -1 outside the list.
    QString folderAt(int row) const;
    int levelAt(int row) const;
    // The row of the path's own entry.
    int pathRow() const { return pathRow_; }

    void setChangeHandler(std::function<void()> handler) { changeHandler_ = std::move(handler); }
    // Receives the failures of a folder the operator opened (a folder that cannot be listed, or
    // a failing change handler); the list keeps what it showed and nothing escapes into the
    // event loop.
    void setErrorHandler(std::function<void(const RaisedError&)> handler) {
        errorHandler_ = std::move(handler);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void openRow(int row);
    void fill(const QString& path, const QStringList& subFolders);

    QString path_;
    int pathRow_ = -1;
    std::function<void()> changeHandler_;
    std::function<void(const RaisedError&)> errorHandler_;
};
