#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

// A character that a message box would not show, or that reorders the text around it: control,
// format (bidi, zero-width), surrogate and line or paragraph separator characters. The reader's
// descriptions must show every one of them as "<U+XXXX>"; the tests and the fuzz target check
// them with this, a predicate of their own.
inline bool hasHiddenCharacter(const QString& text) {
    for (const char32_t cp : QStringView(text).toUcs4()) {
        switch (QChar::category(cp)) {
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Other_Surrogate:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
                return true;
            default:
                break;
        }
    }
    return false;
}
