#pragma once

// Runs one statement and skips its failure, so that a sequence that ignores failures statement
// by statement shows the rule at every line: ignoreFailure([&] { video.Open(); });
// Returns true when the statement ran to its end.
template <class Statement>
bool ignoreFailure(Statement&& statement) noexcept {
    try {
        statement();
        return true;
    } catch (...) {
        return false;
    }
}
