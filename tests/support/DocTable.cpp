/*
 * Builds two lists of rows in one notation, one parsed from a Markdown table and one worded from
 * the rules in code. docRow fixes the wording of ranges and defaults, while readRows takes those
 * cells as they stand, so even a missing backtick shows up as a difference.
 */
#include "DocTable.h"

#include <QFile>
#include <QTest>

namespace {

// Quotes each word in backticks and puts "or" before the last: a, b, c becomes a, b or c. The list
// needs at least one choice, because takeLast removes one.
QString choiceWords(const std::vector<const char*>& choices) {
    QStringList quoted;
    for (const char* choice : choices) {
        quoted << QStringLiteral("`%1`").arg(QLatin1String(choice));
    }
    const QString last = quoted.takeLast();
    return quoted.isEmpty() ? last
                            : quoted.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

QString docRow(const IniRule& rule) {
    QString range;
    switch (rule.type) {
        case IniType::Integer:
            // Bounds 0 and 1 read "0 or 1", while 0 and 5 read "0 to 5".
            range = QString::fromLatin1(rule.high == rule.low + 1 ? "%1 or %2" : "%1 to %2")
                        .arg(qint64(rule.low))
                        .arg(qint64(rule.high));
            if (!rule.choices.empty()) {
                range += QStringLiteral(" or ") + choiceWords(rule.choices);
            }
            break;
        case IniType::Number:
            range = QStringLiteral("%1 to %2").arg(rule.low).arg(rule.high);
            break;
        case IniType::ErrorCode:
            range = QStringLiteral("error code");
            break;
        case IniType::Choice:
            range = choiceWords(rule.choices);
            break;
        case IniType::Text:
            range = QStringLiteral("text");
            break;
        case IniType::Name:
            range = QStringLiteral("a GenICam name");
            break;
    }
    QString fallback = rule.prefix   ? QStringLiteral("-")
                       : rule.absent ? QLatin1String(rule.absent)
                                     : QStringLiteral("unset");
    // A default value replaces whichever fallback was chosen above, including the dash of a prefix
    // rule.
    if (rule.defaultValue) {
        const bool word = rule.type == IniType::Choice || rule.type == IniType::Text ||
                          rule.type == IniType::Name;
        fallback = QString::fromLatin1(word ? "`%1`" : "%1").arg(QLatin1String(rule.defaultValue));
    }
    return QStringLiteral("[%1] %2%3 | %4 | %5")
        .arg(QLatin1String(rule.section), QLatin1String(rule.key),
             rule.prefix ? QStringLiteral("<command>") : QString(), range, fallback);
}

// QVERIFY returns from a void function only.
void readRows(const QString& path, const QString& heading, QStringList& rows) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.fileName()));
    const QString doc = QString::fromUtf8(file.readAll());
    // The line feeds on both sides match the heading as a whole line, so "### Keys" is not found
    // inside "#### Keys".
    const qsizetype start = doc.indexOf(QLatin1Char('\n') + heading + QLatin1Char('\n'));
    QVERIFY2(start >= 0, qPrintable(heading));
    QString section;
    bool inTable = false;
    // The text starts with the line feed before the heading, so the first two pieces are an empty
    // one and the heading itself.
    for (const QString& line : doc.mid(start).split(QLatin1Char('\n')).mid(2)) {
        if (!line.startsWith(QLatin1Char('|'))) {
            if (inTable) {
                break;
            }
            continue;
        }
        inTable = true;
        const QStringList cells = line.split(QLatin1Char('|'));
        // Five cells stand between six bars, which split into seven pieces with an empty one at
        // each end.
        QVERIFY2(cells.size() == 7, qPrintable(line));
        const QString key = cells[2].trimmed();
        if (key == QLatin1String("Key") || key.startsWith(QLatin1Char('-'))) {
            continue;
        }
        if (!cells[1].trimmed().isEmpty()) {
            section = cells[1].trimmed().remove(QLatin1Char('`'));
        }
        // The fifth cell is not compared. Backticks go from the section and key only, since docRow
        // writes them in ranges and defaults.
        rows << QStringLiteral("%1 %2 | %3 | %4")
                    .arg(section, QString(key).remove(QLatin1Char('`')), cells[3].trimmed(),
                         cells[4].trimmed());
    }
}

}  // namespace

QStringList documentedKeys(const QString& path, const QString& heading) {
    QStringList rows;
    // A failed check leaves readRows but not this function, which then returns the rows read so
    // far.
    readRows(path, heading, rows);
    return rows;
}

QStringList tableKeys(const std::vector<IniRule>& rules) {
    QStringList rows;
    for (const IniRule& rule : rules) {
        rows << docRow(rule);
    }
    return rows;
}
