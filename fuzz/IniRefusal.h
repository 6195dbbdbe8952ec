#pragma once

#include "HiddenText.h"
#include "device/ErrorCodes.h"
#include "device/ZelError.h"

#include <QRegularExpression>

// What a configuration reader's refusal must be, for the fuzz targets of both readers: code 2,
// and a description fit for a message box (whole characters, none hidden) that starts with
// "line N: " unless `withoutLine` is true for it. Nothing when it is so, else what is wrong.
inline const char* iniRefusalFault(const ZelError& error, bool withoutLine = false) {
    static const QRegularExpression linePrefix(QStringLiteral("^line [1-9][0-9]*: \\S"));
    if (error.code() != ZelCode::kConfigMalformed) {
        return "raised another code than kConfigMalformed:";
    }
    if (!error.description().isValidUtf16()) {
        return "a description with a broken surrogate pair:";
    }
    if (hasHiddenCharacter(error.description())) {
        return "a description with a character a message box would hide:";
    }
    if (!withoutLine && !linePrefix.match(error.description()).hasMatch()) {
        return "a description that does not start with \"line N: \":";
    }
    return nullptr;
}
