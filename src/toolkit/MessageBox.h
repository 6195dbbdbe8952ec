#pragma once

#include <QString>

enum class MsgIcon { None, Warning };
enum class MsgButtons { Ok, OkCancel };
enum class MsgAnswer { Ok, Cancel };

// One message box as the operator sees it. An empty title means the application's own name.
struct Message {
    QString text;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    QString title;

    bool operator==(const Message&) const = default;
};

// Every message box of the tool goes through one prompter; the window gets it injected, so a
// test can read and answer every box without a person.
class Prompter {
  public:
    virtual ~Prompter() = default;
    virtual MsgAnswer show(const Message& message) = 0;
};
