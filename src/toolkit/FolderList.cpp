/*
 * Shows one folder as an indented chain of its ancestors followed by its sub-folders, and lets a
 * double click or Enter move to another entry. Both gestures go through openRow, which calls
 * setPath; setPath reads the new folder, rebuilds the rows with fill and then runs the change
 * handler. Reading always comes before filling, because fill clears the old rows at once. Each row
 * carries its full path and its level as item data, which openRow and the delegate read back.
 */
#include "toolkit/FolderList.h"

#include "toolkit/Drives.h"
#include "toolkit/Failure.h"

#include <QDir>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Pixels per level: an entry at level 3 is shifted by 36.
constexpr int kIndent = 12;

// QListWidget has no indentation of its own; the delegate shifts each entry by its level.
class IndentDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shifted(option);
        // Only the left edge moves, so the right edge stays within the row.
        shifted.rect.setLeft(option.rect.left() + indentOf(index));
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The hint grows by the same shift, so that a deep entry still gets room for its whole
        // name.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(indentOf(index), 0);
    }

  private:
    static int indentOf(const QModelIndex& index) {
        return qMax(0, index.data(FolderList::LevelRole).toInt()) * kIndent;
    }
};

// The folders from the root down to the path, each as a full path in '/' form.
QStringList ancestorsOf(const QString& path) {
    // For "/home/user" the root is "/" and the rest "home/user"; for "c:/a/b" they are "c:/" and
    // "a/b".
    const QString p = QDir::fromNativeSeparators(path);
    QString root;
    QString rest;
    if (p.startsWith(QLatin1Char('/'))) {
        root = QStringLiteral("/");
        rest = p.mid(1);
    } else {
        const qsizetype slash = p.indexOf(QLatin1Char('/'));
        // A bare drive such as "c:" has no slash: it gets one and the chain is the root alone.
        root = slash < 0 ? p + QLatin1Char('/') : p.left(slash + 1);
        rest = slash < 0 ? QString() : p.mid(slash + 1);
    }
    QStringList chain{root};
    QString folder = root;
    for (const QString& part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // The root already ends in '/', so a second slash is added only from the next level on:
        // "/", "/home", "/home/user".
        folder =
            folder.endsWith(QLatin1Char('/')) ? folder + part : folder + QLatin1Char('/') + part;
        chain.append(folder);
    }
    return chain;
}

QString childPath(const QString& folder, const QString& name) {
    return folder.endsWith(Drives::separator()) ? folder + name
                                                : folder + Drives::separator() + name;
}

QStringList subFoldersOf(const QString& path) {
    QStringList names;
    for (const Drives::FolderEntry& entry : Drives::readFolder(path)) {
        if (entry.isFolder && !entry.isHidden) {
            names.append(entry.name);
        }
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Names that differ only in case fall back to an exact comparison, so "Data" and "data"
        // keep a fixed order.
        const int folded = QString::compare(a, b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    return names;
}

}  // namespace

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new IndentDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    const QString start = Drives::normalizedPath(QDir::currentPath());
    // If the current folder cannot be read, the list still starts there, showing the ancestors
    // without sub-folders.
    if (!ignoreFailure([&] { fill(start, subFoldersOf(start)); })) {
        fill(start, {});
    }
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { openRow(row(item)); });
}

void FolderList::setPath(const QString& path) {
    const QString target = Drives::normalizedPath(path);
    // Read before touching anything, so a failure leaves the list as it was.
    const QStringList subFolders = subFoldersOf(target);
    fill(target, subFolders);
    if (changeHandler_) {
        changeHandler_();
    }
}

void FolderList::refresh() {
    // The argument is read before fill is entered, so a failure here also leaves the rows
    // untouched.
    fill(path_, subFoldersOf(path_));
}

QString FolderList::folderAt(int row) const {
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(PathRole).toString() : QString();
}

int FolderList::levelAt(int row) const {
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(LevelRole).toInt() : -1;
}

void FolderList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Without a current row this passes -1, for which folderAt gives an empty path and openRow
        // does nothing.
        openRow(currentRow());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void FolderList::openRow(int row) {
    // A copy, since setPath deletes the item that held the path.
    const QString folder = folderAt(row);
    if (folder.isEmpty()) {
        return;
    }
    endOnFailure([&] { setPath(folder); },
                 [&](const RaisedError& failure) {
                     if (errorHandler_) {
                         errorHandler_(failure);
                     }
                 });
}

void FolderList::fill(const QString& path, const QStringList& subFolders) {
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const QStringList chain = ancestorsOf(path);

    clear();
    for (int level = 0; level < chain.size(); ++level) {
        const QString folder = QDir::toNativeSeparators(chain.at(level));
        // The last part of "/home/user" is "user"; the root has nothing after its slash and is
        // shown whole.
        const QString name = level == 0 ? folder : chain.at(level).section(QLatin1Char('/'), -1);
        auto* entry = new QListWidgetItem(openIcon, name, this);
        entry->setData(PathRole, folder);
        entry->setData(LevelRole, level);
    }
    for (const QString& name : subFolders) {
        auto* entry = new QListWidgetItem(closedIcon, name, this);
        entry->setData(PathRole, childPath(path, name));
        // For "/home/user" the chain fills levels 0 to 2, so the sub-folders get level 3 and the
        // path's own row is 2.
        entry->setData(LevelRole, int(chain.size()));
    }
    path_ = path;
    pathRow_ = int(chain.size()) - 1;
    setCurrentRow(pathRow_);
    scrollToItem(item(pathRow_));
}
