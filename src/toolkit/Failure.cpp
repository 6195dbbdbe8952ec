/*
 * Rethrows the exception being handled to learn its type; with none being handled, the bare throw
 * terminates the process.
 */
#include "toolkit/Failure.h"

#include <exception>

RaisedError currentFailure() {
    try {
        throw;
    } catch (const RaisedError& raised) {
        return raised;
    } catch (const std::exception& other) {
        return RaisedError(0, descriptionOf(other));
    } catch (...) {
        return RaisedError(0, QStringLiteral("不明なエラーです。"));
    }
}
