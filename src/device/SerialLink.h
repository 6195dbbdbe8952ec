#pragma once

#include <QString>

// Whether the tool has opened a board's serial link (or the console in its place), and what
// every transfer checks before the board answers.
class SerialLink {
  public:
    void open() { open_ = true; }
    void close() { open_ = false; }
    // Raises unless the link is open and `option` is one a transfer knows.
    void checkTransfer(qint32 option) const;
    // The answer as `option` asks: CR LF after it (0) or nothing (1).
    static QString terminated(const QString& answer, qint32 option);

  private:
    bool open_ = false;
};
