#pragma once

#include "toolkit/MessageBox.h"
#include "toolkit/RaisedError.h"

#include <type_traits>

// The three ways a handler meets a failure of what it calls: it skips the statement, ends
// itself, or ends itself and reports the failure with a message. These are the only places that
// catch a failure, so every handler shows its rule at the line that applies it.

// The failure being handled, called inside a catch block: a RaisedError as it is, any other
// exception as number 0 with the text descriptionOf gives it, anything else as number 0 and
// "不明なエラーです。".
RaisedError currentFailure();

// Skip the statement: runs it and goes on whatever happens, as in
// ignoreFailure([&] { video.Close(); }). True when it ran to its end.
template <class Statement>
bool ignoreFailure(Statement&& statement) noexcept {
    try {
        statement();
        return true;
    } catch (...) {
        return false;
    }
}

// End the handler: a failure ends `body` at the failing statement, with nothing before it
// undone, and nothing reaches the caller (the event loop). True when the body ran to its end.
template <class Body>
bool endOnFailure(Body&& body) noexcept {
    return ignoreFailure(body);
}

// End the handler and hand its failure on: `onFailure` runs with the failure once the body has
// ended.
template <class Body, class OnFailure>
bool endOnFailure(Body&& body, OnFailure&& onFailure) {
    try {
        body();
        return true;
    } catch (...) {
        onFailure(currentFailure());
        return false;
    }
}

// End the handler and report: the failure ends `body`, then the prompter shows `message`, a
// Message or a function that makes one from the failure.
template <class Body, class MessageOrMaker>
bool reportFailure(Prompter& prompter, MessageOrMaker&& message, Body&& body) {
    return endOnFailure(std::forward<Body>(body), [&](const RaisedError& failure) {
        if constexpr (std::is_invocable_v<MessageOrMaker, const RaisedError&>) {
            prompter.show(message(failure));
        } else {
            prompter.show(message);
        }
    });
}
