#pragma once

#include <QString>

// The save-file dialog as the export sees it: configured with a pattern and a default
// extension, shown modally, then its chosen path read (empty after Cancel or the close box).
class SaveFileChooser {
  public:
    virtual ~SaveFileChooser() = default;
    virtual void setStrDefaultExtension(const QString& extension) = 0;
    virtual void setStrPattern(const QString& pattern) = 0;
    virtual void showModal() = 0;
    virtual QString strFilePath() const = 0;
};
