#pragma once

#include <QString>

// The configuration-file dialog as the open sequence sees it: shown modally, then its result
// read. The result keeps its last value when the dialog is closed with the close box.
class VideoConfFileChooser {
  public:
    virtual ~VideoConfFileChooser() = default;
    virtual void showModal() = 0;
    virtual QString strVideoConfFilePath() const = 0;
};
