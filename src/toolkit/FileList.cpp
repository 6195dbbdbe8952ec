/*
 * Lists the visible regular files of one folder that match a pattern, and runs a click handler
 * when one is selected. Names are read and sorted in namesIn() before fill() touches the widget,
 * so a folder that cannot be read raises and leaves path, pattern and entries as they were. Mouse
 * and keyboard choices go through clickedByOperator(), which swallows failures; setListIndex()
 * lets them reach its caller.
 */
#include "toolkit/FileList.h"

#include "toolkit/Drives.h"
#include "toolkit/Failure.h"
#include "toolkit/RaisedError.h"

#include <QDir>
#include <QKeyEvent>

#include <algorithm>

namespace {

bool sameLetter(QChar a, QChar b) {
    return a == b || a.toCaseFolded() == b.toCaseFolded();
}

// '*' and '?' against the whole name; a '*' backs up to its last position on a mismatch.
bool matchesWildcard(QStringView name, QStringView pattern) {
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starAt = -1;
    qsizetype resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
            // The star first stands for nothing; both positions are kept so that it can be widened
            // later.
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() &&
                   (pattern.at(p) == QLatin1Char('?') || sameLetter(pattern.at(p), name.at(n)))) {
            ++p;
            ++n;
        } else if (starAt >= 0) {
            // Widens the last star by one character and retries. With "*.txt" on "a.b.txt", the
            // first dot matches but "b" is not "t", so the star grows to "a." and then "a.b",
            // where ".txt" fits.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern.at(p) == QLatin1Char('*')) {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

FileList::FileList(QWidget* parent) : QListWidget(parent), pattern_(QStringLiteral("*.*")) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    const QString start = Drives::normalizedPath(QDir::currentPath());
    // An unreadable current folder gives an empty list instead of a failed construction.
    if (!ignoreFailure([&] { fill(start, namesIn(start, pattern_)); })) {
        fill(start, {});
    }
    connect(this, &QListWidget::itemClicked, this, &FileList::clickedByOperator);
}

bool FileList::matchesPattern(const QString& name, const QString& pattern) {
    bool anyPattern = false;
    for (const QString& part : pattern.split(QLatin1Char(';'))) {
        const QString one = part.trimmed();
        if (one.isEmpty()) {
            continue;
        }
        anyPattern = true;
        if (matchesWildcard(name, one)) {
            return true;
        }
        // A name without a dot also matches a pattern ending in ".*": for "README", "*.*" is cut
        // to "*" and matches.
        if (one.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.')) &&
            matchesWildcard(name, QStringView(one).chopped(2))) {
            return true;
        }
    }
    // A pattern of nothing but blanks and semicolons restricts nothing, so every name matches.
    return !anyPattern;
}

QStringList FileList::namesIn(const QString& path, const QString& pattern) const {
    QStringList names;
    for (const Drives::FolderEntry& entry : Drives::readFolder(path)) {
        if (entry.isFile && !entry.isHidden && matchesPattern(entry.name, pattern)) {
            names.append(entry.name);
        }
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        // Names that differ only in case get a fixed order here, independent of the order the
        // system lists them in.
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

void FileList::setPath(const QString& path) {
    const QString target = Drives::normalizedPath(path);
    fill(target, namesIn(target, pattern_));
}

void FileList::setPattern(const QString& pattern) {
    const QStringList names = namesIn(path_, pattern);
    pattern_ = pattern;
    fill(path_, names);
}

void FileList::refresh() {
    fill(path_, namesIn(path_, pattern_));
}

int FileList::listIndex() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    // The selection is asked, not the current row, because a row can be current without being
    // selected.
    return selected.isEmpty() ? -1 : row(selected.first());
}

void FileList::setListIndex(int index) {
    if (index < 0 || index >= count()) {
        clearSelection();
        setCurrentRow(-1);
        return;
    }
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    // itemClicked comes only from the mouse, so the handler is run directly, even when the same
    // entry is selected again.
    clicked();
}

QString FileList::fileName() const {
    const int index = listIndex();
    return index < 0 ? QString() : item(index)->text();
}

void FileList::keyPressEvent(QKeyEvent* event) {
    const int before = listIndex();
    QListWidget::keyPressEvent(event);
    const int after = listIndex();
    // Arrow keys and type-ahead move the selection without itemClicked. Comparing the index before
    // and after finds such moves, and a key that changes nothing runs nothing.
    if (after >= 0 && after != before) {
        clickedByOperator();
    }
}

void FileList::fill(const QString& path, const QStringList& names) {
    clear();
    addItems(names);
    setCurrentRow(-1);
    path_ = path;
    names_ = names;
}

void FileList::clicked() {
    if (clickHandler_ && listIndex() >= 0) {
        clickHandler_();
    }
}

void FileList::clickedByOperator() {
    // The handler belongs to a dialog with no error path here; nothing may reach the event loop.
    endOnFailure([&] { clicked(); });
}
