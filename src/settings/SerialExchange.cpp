#include "settings/SerialExchange.h"

#include "toolkit/Conversions.h"
#include "toolkit/Failure.h"
#include "toolkit/Messages.h"

#include <QLineEdit>

SerialExchange::SerialExchange(ZelVideo& video, const QLineEdit& txtSendSio, QLineEdit& txtReceive,
                               const QLineEdit& txtSioOption, Prompter& prompter)
    : video_(video),
      txtSendSio_(txtSendSio),
      txtReceive_(txtReceive),
      txtSioOption_(txtSioOption),
      prompter_(prompter) {}

namespace {

// The characters that show nothing of their own: C0, DEL and C1, and the bidirectional marks,
// embeddings, overrides and isolates, which would reorder the reply around them on screen.
bool shownAsCode(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString SerialExchange::renderReply(const QString& reply) {
    QString rendered;
    rendered.reserve(reply.size());
    for (const QChar ch : reply) {
        if (shownAsCode(ch.unicode())) {
            rendered += QStringLiteral("0x") + QString::number(ch.unicode(), 16).toUpper() +
                        QLatin1Char(' ');
        } else {
            rendered += ch;
        }
    }
    return rendered;
}

void SerialExchange::onCmdSendSioClick() {
    // The link stays open after a failure between OpenSerial and CloseSerial; the next click
    // opens it again. Only a device error code is reported.
    endOnFailure([&] { exchange(); },
                 [&](const RaisedError&) {
                     qint32 code = 0;
                     ignoreFailure([&] { video_.GetLastError(code); });
                     if (code != 0) {
                         prompter_.show(Messages::serialFailed(code));
                     }
                 });
}

void SerialExchange::exchange() {
    video_.OpenSerial();
    txtReceive_.clear();
    const QString send = txtSendSio_.text();
    const qint32 option = Conv::toInt32(txtSioOption_.text());
    QString reply;
    video_.SerialTransfer(send, reply, option);
    video_.CloseSerial();
    txtReceive_.setText(txtReceive_.text() + renderReply(reply));
}
