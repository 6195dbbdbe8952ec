#pragma once

#include "toolkit/RaisedError.h"

#include <exception>
#include <functional>

// Runs what an operator's choice started, inside the slot that received it: a failure goes to
// `handler` as a RaisedError (a library's own failure as number 0 with its text) and never into
// the event loop; without a handler, or for a failure that is not an exception class, it ends here.
template <class Action>
void reportFailureTo(const std::function<void(const RaisedError&)>& handler, Action&& action) {
    try {
        action();
    } catch (const RaisedError& error) {
        if (handler) {
            handler(error);
        }
    } catch (const std::exception& error) {
        if (handler) {
            handler(RaisedError(0, QString::fromLocal8Bit(error.what())));
        }
    } catch (...) {
    }
}
