#pragma once

#include <QListWidget>
#include <functional>

// The file list: the names of the regular files of one folder that match a pattern, sorted
// without regard to case. Hidden files (names beginning with '.') are left out.
//
// The pattern holds wildcards (* any run of characters, ? one character; every other character
// stands for itself) and may list several patterns separated by ';'. Names match without regard
// to case on every platform, so "*.ini" finds "CAMERA.INI": configuration files are copied
// between Windows and Linux machines and keep whatever case they had. As on Windows, a pattern
// ending in ".*" also matches a name without any dot ("*.*" matches every file), and an empty
// pattern matches every file.
class FileList : public QListWidget {
    Q_OBJECT

  public:
    // Starts at the process's current folder with the pattern "*.*".
    explicit FileList(QWidget* parent = nullptr);

    QString path() const { return path_; }
    // Normalises the path (absolute, cleaned) and lists it; no file is selected afterwards. When
    // the folder cannot be opened, raises RaisedError with the system's error number and text
    // and keeps the path, the names and the selection as they were.
    void setPath(const QString& path);

    QString pattern() const { return pattern_; }
    // Lists the path again with the new pattern; fails like setPath and then keeps the old one.
    void setPattern(const QString& pattern);

    // Lists the path again; no file is selected afterwards. Fails like setPath.
    void refresh();

    // The selected row, -1 when nothing is selected.
    int listIndex() const;
    // Selects a row as the operator's click would, running the click handler; -1 (or a row
    // outside the list) only clears the selection.
    void setListIndex(int index);
    // The selected name (name and extension, no folder); empty when nothing is selected.
    QString fileName() const;
    QStringList fileNames() const { return names_; }

    // Runs when the operator selects a name: a click (also on the name already selected) or a
    // keyboard move. A double click runs nothing more than its first click.
    void setClickHandler(std::function<void()> handler) { clickHandler_ = std::move(handler); }

    static bool matchesPattern(const QString& name, const QString& pattern);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void fill(const QString& path, const QStringList& names);
    QStringList namesIn(const QString& path, const QString& pattern) const;
    void clicked();
    void clickedByOperator();

    QString path_;
    QString pattern_;
    QStringList names_;
    std::function<void()> clickHandler_;
};
