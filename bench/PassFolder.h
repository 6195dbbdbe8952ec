#pragma once

// A fresh folder for one pass of a benchmark that writes files, removed with its files.
#include <QDir>
#include <QString>

#include <cstdlib>
#include <string>

namespace bench {

struct PassFolder {
    QString path;
    // An empty folder "<parent>/<prefix>.XXXXXX".
    PassFolder(const char* parent, const char* prefix) {
        std::string name = std::string(parent) + "/" + prefix + ".XXXXXX";
        if (::mkdtemp(name.data()) == nullptr) {
            std::abort();
        }
        path = QString::fromStdString(name);
    }
    ~PassFolder() { QDir(path).removeRecursively(); }
    PassFolder(const PassFolder&) = delete;
    PassFolder& operator=(const PassFolder&) = delete;

    qsizetype files() const { return QDir(path).entryList(QDir::Files | QDir::Hidden).size(); }
    std::string file(const char* name) const { return path.toStdString() + "/" + name; }
};

}  // namespace bench
