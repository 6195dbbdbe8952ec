/*
 * Turns the bytes of an ini file into sections and entries, or throws at the first line that
 * breaks a rule. load reads a regular file and parse copies the caller's bytes; both end in
 * parseOwned, which puts the bytes into the document and then lets Reader walk them line by line.
 * Names, keys and values are views into that buffer, so the document must own the bytes before
 * reading starts. The lookups compare names by ASCII case, and text from the file passes through
 * visible or quoted before it enters a message.
 */
#include "device/IniFile.h"

#include "device/ErrorCodes.h"
#include "device/ZelError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <cerrno>

namespace {

using Bytes = QByteArrayView;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Cuts spaces and tabs at both ends and returns a view of the same bytes; a line of blanks alone
// becomes empty.
Bytes trimmed(Bytes v) {
    qsizetype begin = 0;
    qsizetype end = v.size();
    while (begin < end && isBlank(v[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(v[end - 1])) {
        --end;
    }
    return v.sliced(begin, end - begin);
}

// Independent of the locale, and bytes of multi-byte characters pass unchanged.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(Bytes v) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    const qsizetype n = v.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned min = 0;
        unsigned cp = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            // The smallest code point that needs this many bytes. C0 AF decodes to 0x2F, which is
            // below 0x80, so the check at the end refuses it as overlong.
            min = 0x80;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the last continuation byte. A lone C3 at the end gives 0 + 1
        // >= 1 and is refused before anything past the end is read.
        if (i + extra >= n) {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Pads to at least the given digits and does not cut longer values: hex(7, 2) is "07", while
// U+E0001 keeps its five digits.
QString hex(unsigned value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// Decides which characters visible spells out. The surrogate case concerns unpaired halves, as
// visible joins proper pairs first.
bool isHidden(char32_t cp) {
    switch (QChar::category(cp)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

// Parses one document in a single run. It refers to the document's own section list and uses the
// document for raising errors, so it must not outlive it; line_ is the line that fail reports.
class Reader {
  public:
    Reader(Bytes bytes, std::vector<IniSection>& sections, const IniDocument& document)
        : bytes_(bytes), sections_(sections), document_(document) {}

    void run(qint64 fileSize);

  private:
    [[noreturn]] void fail(const QString& what) const { document_.fail(line_, what); }

    void readLine(Bytes line);
    void checkCharacters(Bytes line) const;
    void openSection(Bytes name);

    Bytes bytes_;
    std::vector<IniSection>& sections_;
    const IniDocument& document_;
    int line_ = 0;
    QHash<QString, qsizetype> sectionIndex_;
    QSet<QString> seenKeys_;
};

void Reader::run(qint64 fileSize) {
    // Both sizes count: load hands over at most one byte more than the limit, and a file may have
    // grown or shrunk since its size was taken.
    if (bytes_.size() > Ini::kMaxFileBytes || fileSize > Ini::kMaxFileBytes) {
        // Names the line in which the limit is reached: the line breaks within the allowed bytes,
        // plus one.
        line_ = 1 + int(bytes_.first(qMin(bytes_.size(), Ini::kMaxFileBytes)).count('\n'));
        fail(QStringLiteral("the file is larger than 1 MiB (%1 bytes)")
                 .arg(qMax(fileSize, qint64(bytes_.size()))));
    }
    Bytes bytes = bytes_;
    // Only a mark at the very start of the file is skipped. One further on stays part of the text
    // around it.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes = bytes.sliced(3);
    }
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        ++line_;
        qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0) {
            end = bytes.size();
        }
        Bytes line = bytes.sliced(pos, end - pos);
        // Steps over the line break. A last line without one is still read, and a final line break
        // adds no empty line: "a=1\n" ends with pos 4 at size 4.
        pos = end + 1;
        // Accepts CRLF endings by dropping one carriage return; another one in the line is refused
        // as a control character.
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        readLine(line);
    }
}

void Reader::checkCharacters(Bytes line) const {
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0) {
            fail(QStringLiteral("NUL byte (not a text file?)"));
        }
        if ((u < 0x20 && c != '\t') || u == 0x7F) {
            fail(QStringLiteral("control character 0x%1").arg(hex(u, 2)));
        }
    }
    if (!isValidUtf8(line)) {
        fail(QStringLiteral("not valid UTF-8"));
    }
    // In valid UTF-8 the C1 controls U+0080..U+009F are exactly C2 80 .. C2 9F.
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        const auto next = static_cast<unsigned char>(line[i + 1]);
        // The UTF-8 check has passed, so the byte after C2 is at least 80 and the upper bound is
        // enough.
        if (static_cast<unsigned char>(line[i]) == 0xC2 && next <= 0x9F) {
            fail(QStringLiteral("control character U+%1").arg(hex(next, 4)));
        }
    }
}

void Reader::readLine(Bytes line) {
    if (line.size() > Ini::kMaxLineBytes) {
        fail(QStringLiteral("the line is longer than %1 bytes").arg(Ini::kMaxLineBytes));
    }
    // Comes before the comment test, so comment lines must be clean text too.
    checkCharacters(line);
    const Bytes content = trimmed(line);
    // A comment takes a whole line. In "gain=3 ; high" the value is "3 ; high".
    if (content.isEmpty() || content.front() == ';' || content.front() == '#') {
        return;
    }
    if (content.front() == '[') {
        // Also catches a lone "[", which guarantees two characters for the slice below.
        if (content.back() != ']') {
            fail(
                QStringLiteral("a section header must end with ']': %1").arg(Ini::quoted(content)));
        }
        openSection(trimmed(content.sliced(1, content.size() - 2)));
        return;
    }
    // The first '=' separates, so "a=b=c" is key "a" with value "b=c". An empty value is accepted.
    const qsizetype eq = content.indexOf('=');
    if (eq < 0) {
        fail(QStringLiteral("expected key=value or [Section], found %1").arg(Ini::quoted(content)));
    }
    const Bytes key = trimmed(content.first(eq));
    const Bytes value = trimmed(content.sliced(eq + 1));
    if (key.isEmpty()) {
        fail(QStringLiteral("a key is missing before '='"));
    }
    if (sections_.empty()) {
        fail(QStringLiteral("key %1 comes before any [Section]").arg(Ini::quoted(key)));
    }
    IniSection& section = sections_.back();
    // The section's number keeps equal keys in different sections apart: "Gain" in the second
    // section becomes "2/gain". Folding covers all of Unicode here, so it treats more spellings as
    // duplicates than sameName does.
    const QString id =
        QString::number(sections_.size()) + QLatin1Char('/') + Ini::decoded(key).toCaseFolded();
    if (seenKeys_.contains(id)) {
        fail(QStringLiteral("duplicate key %1 in [%2]")
                 .arg(Ini::quoted(key), Ini::visible(section.name)));
    }
    seenKeys_.insert(id);
    section.entries.push_back({key, value, line_});
}

void Reader::openSection(Bytes name) {
    const QString id = Ini::decoded(name).toCaseFolded();
    if (sectionIndex_.contains(id)) {
        fail(QStringLiteral("section [%1] appears twice")
                 .arg(Ini::visible(sections_[sectionIndex_.value(id)].name)));
    }
    // The size before the push is the index of the section about to be added; the message for a
    // repeated section uses it to show the first spelling.
    sectionIndex_.insert(id, qsizetype(sections_.size()));
    sections_.push_back({name, line_, {}});
}

[[noreturn]] void unreadable(const QString& what, const QString& path, const QString& reason) {
    throw ZelError(
        ZelCode::kConfigUnreadable,
        QStringLiteral("ビデオ設定ファイルを%1: %2 (%3)").arg(what, Ini::visible(path), reason));
}

QString notRegularReason(mode_t mode) {
    return S_ISDIR(mode) ? QStringLiteral("フォルダです")
                         : QStringLiteral("通常のファイルではありません");
}

// Closes the descriptor on every way out of load, including the throws. Copying is barred because
// two owners would close the same number twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

// Bytes outside ASCII must match exactly, so "Gain" equals "GAIN" but "É" does not equal "é".
bool Ini::sameName(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The size is tested first because first() requires that many bytes.
bool Ini::startsWithName(QByteArrayView a, QByteArrayView prefix) {
    return a.size() >= prefix.size() && sameName(a.first(prefix.size()), prefix);
}

QString Ini::decoded(QByteArrayView utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(utf8);
}

QString Ini::visible(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        char32_t cp = text[i].unicode();
        qsizetype units = 1;
        // Joins a surrogate pair so that the category is looked up for the real character and both
        // halves are copied together.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        if (isHidden(cp)) {
            out += QStringLiteral("<U+%1>").arg(hex(cp, 4));
        } else {
            out += text.sliced(i, units);
        }
        i += units;
    }
    return out;
}

QString Ini::visible(QByteArrayView utf8) {
    return visible(Ini::decoded(utf8));
}

QString Ini::quoted(QByteArrayView utf8) {
    QString text = Ini::decoded(utf8);
    const bool cut = text.size() > 40;
    if (cut) {
        // If the 40th unit opens a surrogate pair, the cut moves before it rather than splitting
        // the character. Cutting precedes visible, so a "<U+202E>" is not cut in the middle.
        text.truncate(text.at(39).isHighSurrogate() ? 39 : 40);
    }
    return QLatin1Char('"') + visible(text) + (cut ? QStringLiteral("...") : QString()) +
           QLatin1Char('"');
}

IniDocument IniDocument::parse(QByteArrayView bytes, const QString& origin) {
    return parseOwned(bytes.toByteArray(), origin, bytes.size());
}

// Reader gets the document's buffer, not the argument, since the views must point there. Returning
// the document moves or elides it and leaves the bytes at the same address.
IniDocument IniDocument::parseOwned(QByteArray bytes, QString origin, qint64 fileSize) {
    IniDocument document(std::move(bytes), std::move(origin));
    Reader(document.bytes_, document.sections_, document).run(fileSize);
    return document;
}

IniDocument IniDocument::load(const QString& path) {
    if (path.isEmpty()) {
        throw ZelError(ZelCode::kConfigUnreadable,
                       QStringLiteral("ビデオ設定ファイルが指定されていません"));
    }
    const QByteArray native = QFile::encodeName(path);
    const QString open = QStringLiteral("開けません");
    // Anything but a regular file is refused before it is opened, so that opening a device has
    // no side effect; fstat on the opened descriptor is what decides, whatever was swapped in
    // between. O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
    struct stat info {};
    // A failing stat is passed over here; the open below then reports the reason.
    if (::stat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        unreadable(open, path, notRegularReason(info.st_mode));
    }
    const Descriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        unreadable(open, path, qt_error_string(errno));
    }
    if (::fstat(fd.get(), &info) != 0) {
        unreadable(open, path, qt_error_string(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        unreadable(open, path, notRegularReason(info.st_mode));
    }
    // One byte past the limit is enough for the reader to refuse an oversized file; the size it
    // reports is the file's own.
    QByteArray bytes(Ini::kMaxFileBytes + 1, Qt::Uninitialized);
    qsizetype got = 0;
    // read may deliver less than asked, so it repeats until the file ends or the buffer is full.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            unreadable(QStringLiteral("読めません"), path, qt_error_string(errno));
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    // Drops the tail of the buffer, which was never initialised.
    bytes.truncate(got);
    return parseOwned(std::move(bytes), QFileInfo(path).fileName(), qint64(info.st_size));
}

// The pointer leads into this document and is valid as long as the document lives unchanged;
// nullptr means no such section.
const IniSection* IniDocument::section(QByteArrayView name) const {
    for (const IniSection& s : sections_) {
        if (Ini::sameName(s.name, name)) {
            return &s;
        }
    }
    return nullptr;
}

const IniEntry* IniDocument::entry(QByteArrayView section, QByteArrayView key) const {
    if (const IniSection* s = this->section(section)) {
        for (const IniEntry& e : s->entries) {
            if (Ini::sameName(e.key, key)) {
                return &e;
            }
        }
    }
    return nullptr;
}

// The remaining entries keep their line numbers, so later messages still point to the right line.
// The section stays even when its last key goes.
IniDocument IniDocument::without(QByteArrayView section, QByteArrayView key) const {
    IniDocument rest = *this;
    for (IniSection& each : rest.sections_) {
        if (Ini::sameName(each.name, section)) {
            std::erase_if(each.entries,
                          [&](const IniEntry& entry) { return Ini::sameName(entry.key, key); });
        }
    }
    return rest;
}

void IniDocument::fail(int line, const QString& what) const {
    const QString where = QStringLiteral("line %1: ").arg(line);
    // The file name is made visible too, as it may itself contain control characters.
    throw ZelError(ZelCode::kConfigMalformed,
                   origin_.isEmpty() ? where + what
                                     : Ini::visible(origin_) + QStringLiteral(", ") + where + what);
}
