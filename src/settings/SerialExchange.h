#pragma once

#include "device/ZelVideo.h"
#include "toolkit/MessageBox.h"

#include <QString>

class QLineEdit;

// The SIO frame: one exchange with the camera over the board's serial link per click of the
// send button, the reply shown with its control characters written as hexadecimal codes.
class SerialExchange {
  public:
    SerialExchange(ZelVideo& video, const QLineEdit& txtSendSio, QLineEdit& txtReceive,
                   const QLineEdit& txtSioOption, Prompter& prompter);

    void onCmdSendSioClick();

    // The rendering of one reply: U+0000 to U+001F as "0x", the code in upper-case
    // hexadecimal and a blank; DEL, U+0080 to U+009F and the bidirectional controls (U+061C,
    // U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) the same way, so that nothing
    // invisible reaches the screen; every other character unchanged.
    static QString renderReply(const QString& reply);

  private:
    void exchange();

    ZelVideo& video_;
    const QLineEdit& txtSendSio_;
    QLineEdit& txtReceive_;
    const QLineEdit& txtSioOption_;
    Prompter& prompter_;
};
