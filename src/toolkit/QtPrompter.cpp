#include "toolkit/QtPrompter.h"

#include <QApplication>
#include <QMessageBox>

MsgAnswer QtPrompter::show(const Message& message) {
    QWidget* dialog = QApplication::activeModalWidget();
    QMessageBox box(dialog ? dialog : parent_.data());
    // The text carries what the operator typed and what the device answered: shown as it is,
    // never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(message.text);
    box.setIcon(message.icon == MsgIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.setWindowTitle(message.title.isEmpty() ? QApplication::applicationName() : message.title);
    if (message.buttons == MsgButtons::OkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
}
