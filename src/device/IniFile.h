#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <utility>
#include <vector>

// The strict ini reader every backend's configuration file goes through: it checks the bytes
// (size, line length, encoding, control characters) and the layout (sections, key = value,
// duplicates) and knows nothing of what the keys mean; IniTable binds them to settings.
// A file it refuses raises ZelError(ZelCode::kConfigMalformed, "line N: ..."), one that cannot
// be opened or read ZelError(ZelCode::kConfigUnreadable, ...).

namespace Ini {
inline constexpr qsizetype kMaxFileBytes = 1 << 20;
inline constexpr qsizetype kMaxLineBytes = 4096;

// Section names and keys compare without regard to ASCII case.
bool sameName(QByteArrayView a, QByteArrayView b);
bool startsWithName(QByteArrayView a, QByteArrayView prefix);

// The text of a value, key or section name. Unlike QString::fromUtf8 it keeps a byte order mark
// at the front as U+FEFF: "\xEF\xBB\xBFaravis" is not the name "aravis", and a message shows
// the mark instead of dropping it.
QString decoded(QByteArrayView utf8);

// File content as it may stand in a message: every control, format (bidi, zero-width, BOM) and
// line or paragraph separator character becomes a visible "<U+202E>", so no file can hide or
// reorder the text around it.
QString visible(QStringView text);
QString visible(QByteArrayView utf8);
// A value or line in double quotes, cut after 40 characters, made visible.
QString quoted(QByteArrayView utf8);
}  // namespace Ini

struct IniEntry {
    QByteArrayView key;
    QByteArrayView value;
    int line = 0;
};

struct IniSection {
    QByteArrayView name;
    int line = 0;
    std::vector<IniEntry> entries;
};

class IniDocument {
  public:
    // `origin` (a file name) leads every description this document raises: "board.ini, line 2:".
    static IniDocument parse(QByteArrayView bytes, const QString& origin = QString());
    // Opens only a regular file, never blocking (a FIFO or a device is refused, not waited on).
    static IniDocument load(const QString& path);

    // In file order; a name, key or value is its text without the blanks around it.
    const std::vector<IniSection>& sections() const { return sections_; }
    const IniSection* section(QByteArrayView name) const;
    // A key read before choosing what the rest of the file means, e.g. which backend it is for.
    const IniEntry* entry(QByteArrayView section, QByteArrayView key) const;
    // The document without that key: what is left for a reader the key does not concern.
    IniDocument without(QByteArrayView section, QByteArrayView key) const;

    // Raises ZelError(kConfigMalformed) for the line at fault.
    [[noreturn]] void fail(int line, const QString& what) const;

  private:
    IniDocument(QByteArray bytes, QString origin)
        : bytes_(std::move(bytes)), origin_(std::move(origin)) {}
    static IniDocument parseOwned(QByteArray bytes, QString origin, qint64 fileSize);

    // Shared with the views of sections_ and never changed, so copies keep them valid.
    QByteArray bytes_;
    QString origin_;
    std::vector<IniSection> sections_;
};
