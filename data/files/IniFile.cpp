#include "data/files/IniFile.h"

#include "data/files/PrivateFile.h"
#include "data/files/SiteFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

// Reading follows the profile-string functions of the original platform:
//  - a section line is "[name]" (blanks around the brackets and the name are
//    allowed, anything after "]" is ignored);
//  - a key line is "key=value": the key is what stands before the first "=",
//    the value what follows it, both with leading and trailing blanks (spaces
//    and tabs) removed, so " x " is read back as "x";
//  - names match without regard to ASCII letter case; the first matching key of
//    the first section that has it wins;
//  - every other line (comments, garbage, lines before the first section) is
//    ignored when reading and kept byte for byte when writing.
// Lines end in LF or CRLF (or a lone CR at the end of the file); the CR is not
// part of the line. A UTF-8 byte order mark in front of the first line is
// skipped. A file that begins with a UTF-16 byte order mark is read as UTF-16
// and never written to.
//
// A file is read a piece at a time and only up to the key asked for: a huge
// settings file (a log written into it, a disk image copied over it) costs
// neither its size in memory nor, when the key comes early, the time to read
// it. Of a line longer than kLongestLine only the beginning is looked at; a
// key line cut so is reported as too long, never read as a shorter value.

namespace Ini {

namespace {

struct Line {
    qsizetype begin = 0;       // first byte of the line
    qsizetype contentEnd = 0;  // end of the text, before CR/LF
    qsizetype end = 0;         // after the line's LF (== contentEnd when there is none)
};

std::vector<Line> splitLines(const QByteArray &text)
{
    std::vector<Line> lines;
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size) {
        Line line;
        line.begin = pos;
        const qsizetype lf = text.indexOf('\n', pos);
        if (lf < 0) {
            // A CR that ends the file ends its last line as well.
            line.contentEnd = (size > pos && text.at(size - 1) == '\r') ? size - 1 : size;
            line.end = size;
        } else {
            line.contentEnd = (lf > pos && text.at(lf - 1) == '\r') ? lf - 1 : lf;
            line.end = lf + 1;
        }
        lines.push_back(line);
        pos = line.end;
    }
    if (!lines.empty() && text.startsWith("\xEF\xBB\xBF"))
        lines.front().begin = qMin<qsizetype>(3, lines.front().contentEnd);
    return lines;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimBlanks(QByteArrayView bytes)
{
    qsizetype first = 0;
    qsizetype last = bytes.size();
    while (first < last && isBlank(bytes.at(first)))
        ++first;
    while (last > first && isBlank(bytes.at(last - 1)))
        --last;
    return bytes.sliced(first, last - first);
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a.at(i)) != asciiLower(b.at(i)))
            return false;
    }
    return true;
}

QByteArrayView content(const QByteArray &text, const Line &line)
{
    return QByteArrayView(text).sliced(line.begin, line.contentEnd - line.begin);
}

// The name of a section line, or nullopt for any other line.
std::optional<QByteArrayView> sectionName(QByteArrayView lineText)
{
    const QByteArrayView trimmed = trimBlanks(lineText);
    if (!trimmed.startsWith('['))
        return std::nullopt;
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return trimBlanks(trimmed.sliced(1, close - 1));
}

struct Location {
    std::vector<Line> lines;
    bool sectionFound = false;
    std::size_t lastSectionLine = 0;  // last non-blank line of the first matching section
    std::optional<std::size_t> keyLine;
    qsizetype valueBegin = 0;         // byte after the "=" of the key line
};

Location locate(const QByteArray &text, QByteArrayView section, QByteArrayView key)
{
    Location loc;
    loc.lines = splitLines(text);
    bool inSection = false;
    bool firstMatchOpen = false;  // still inside the first matching section
    for (std::size_t i = 0; i < loc.lines.size(); ++i) {
        const Line &line = loc.lines[i];
        const QByteArrayView lineText = content(text, line);
        if (const auto name = sectionName(lineText)) {
            inSection = sameName(*name, section);
            firstMatchOpen = inSection && !loc.sectionFound;
            if (firstMatchOpen) {
                loc.sectionFound = true;
                loc.lastSectionLine = i;
            }
            continue;
        }
        if (firstMatchOpen && !trimBlanks(lineText).isEmpty())
            loc.lastSectionLine = i;
        if (!inSection || key.isEmpty())
            continue;
        const qsizetype eq = lineText.indexOf('=');
        if (eq < 0 || !sameName(trimBlanks(lineText.first(eq)), key))
            continue;
        loc.keyLine = i;
        loc.valueBegin = line.begin + eq + 1;
        break;
    }
    return loc;
}

QByteArray lineEndingOf(const QByteArray &text)
{
    const qsizetype lf = text.indexOf('\n');
    return (lf > 0 && text.at(lf - 1) == '\r') ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

bool hasLineBreak(QByteArrayView bytes)
{
    return bytes.contains('\n') || bytes.contains('\r');
}

// Gives the open file `fd` the group of the existing file `path` (its mode
// is copied by QSaveFile). False when that group cannot be given (one the
// user is not in); the file then keeps the user's group.
bool keepGroupOf(const QString &path, int fd)
{
    struct stat existing {};
    struct stat written {};
    if (fd < 0 || ::stat(QFile::encodeName(path).constData(), &existing) != 0 || ::fstat(fd, &written) != 0)
        return true;  // a new file: nothing to keep
    return existing.st_gid == written.st_gid || ::fchown(fd, uid_t(-1), existing.st_gid) == 0;
}

bool startsWithUtf16Mark(QByteArrayView bytes)
{
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

// The reading half of locate(), one line at a time: stops at the first key.
class ValueScanner
{
public:
    ValueScanner(QByteArrayView section, QByteArrayView key) : m_section(section), m_key(key) {}

    // False once the key was found (value() holds it): nothing further counts.
    // `cut`: only the beginning of the line is in `lineText`.
    bool feed(QByteArrayView lineText, bool cut = false)
    {
        if (const auto name = sectionName(lineText)) {
            m_inSection = sameName(*name, m_section);
            return true;
        }
        if (!m_inSection || m_key.isEmpty())
            return true;
        const qsizetype eq = lineText.indexOf('=');
        if (eq < 0 || !sameName(trimBlanks(lineText.first(eq)), m_key))
            return true;
        if (cut)
            m_overlong = true;
        else
            m_value = trimBlanks(lineText.sliced(eq + 1)).toByteArray();
        return false;
    }

    QByteArray value() const { return m_value; }
    bool overlong() const { return m_overlong; }

private:
    QByteArrayView m_section;
    QByteArrayView m_key;
    bool m_inSection = false;
    QByteArray m_value;
    bool m_overlong = false;
};

constexpr qsizetype kReadPiece = 64 * 1024;

// The lines of a file, read a piece at a time with read(2) (which hands over
// what a pipe has without waiting for more), as UTF-8 for a UTF-16 file.
class FileLines
{
public:
    explicit FileLines(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~FileLines()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileLines(const FileLines &) = delete;
    FileLines &operator=(const FileLines &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // The next line's text without its line end; false at the end of the file.
    // `cut`: the line was longer than kLongestLine and only its beginning came.
    bool next(QByteArray &line, bool &cut)
    {
        cut = false;
        if (!m_started) {
            m_started = true;
            while (!m_end && m_raw.size() < 3)
                readPiece();
            if (startsWithUtf16Mark(m_raw)) {
                m_utf16.emplace(m_raw.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                             : QStringConverter::Utf16BE);
                m_raw.remove(0, 2);
            } else if (m_raw.startsWith("\xEF\xBB\xBF")) {
                m_raw.remove(0, 3);
            }
            takeRaw();
        }
        for (;;) {
            const qsizetype lf = m_text.indexOf('\n');
            if (lf >= 0) {
                line = m_cut ? std::exchange(m_held, {}) : m_text.left(lf);
                if (!m_cut && line.endsWith('\r'))
                    line.chop(1);
                m_text.remove(0, lf + 1);
                cut = std::exchange(m_cut, false);
                return true;
            }
            if (!m_cut && m_text.size() > kLongestLine) {
                m_held = m_text.left(kLongestLine);
                m_cut = true;
            }
            if (m_cut)
                m_text.clear();   // the rest of an overlong line is skipped
            if (m_end) {
                if (!m_cut && m_text.isEmpty())
                    return false;
                line = m_cut ? std::exchange(m_held, {}) : std::exchange(m_text, {});
                if (!m_cut && line.endsWith('\r'))
                    line.chop(1);
                cut = std::exchange(m_cut, false);
                return true;
            }
            readPiece();
            takeRaw();
        }
    }

private:
    void readPiece()
    {
        if (m_fd < 0) {
            m_end = true;
            return;
        }
        char piece[kReadPiece];
        ssize_t got = 0;
        do {
            got = ::read(m_fd, piece, sizeof piece);
        } while (got < 0 && errno == EINTR);
        if (got <= 0)
            m_end = true;
        else
            m_raw.append(piece, got);
    }

    // Moves what was read into the text, decoding UTF-16 (a character split
    // between two pieces is kept by the decoder for the next one).
    void takeRaw()
    {
        if (m_utf16)
            m_text += QString((*m_utf16)(m_raw)).toUtf8();
        else
            m_text += m_raw;
        m_raw.clear();
    }

    int m_fd = -1;
    bool m_started = false;
    bool m_end = false;
    bool m_cut = false;
    QByteArray m_raw;
    QByteArray m_text;
    QByteArray m_held;
    std::optional<QStringDecoder> m_utf16;
};

} // namespace

QByteArray ReadValueFromText(const QByteArray &text, const QString &section, const QString &key)
{
    const QByteArray sectionUtf8 = section.toUtf8();
    const QByteArray keyUtf8 = key.toUtf8();
    ValueScanner scanner(sectionUtf8, keyUtf8);
    for (const Line &line : splitLines(text)) {
        if (!scanner.feed(content(text, line)))
            break;
    }
    return scanner.value();
}

QByteArray ReadValue(const QString &file, const QString &section, const QString &key, bool *overlong)
{
    if (overlong)
        *overlong = false;
    FileLines lines(file);
    if (!lines.isOpen())
        return {};
    const QByteArray sectionUtf8 = section.toUtf8();
    const QByteArray keyUtf8 = key.toUtf8();
    ValueScanner scanner(sectionUtf8, keyUtf8);
    QByteArray line;
    bool cut = false;
    while (lines.next(line, cut)) {
        if (!scanner.feed(line, cut))
            break;
    }
    if (overlong)
        *overlong = scanner.overlong();
    return scanner.value();
}

qsizetype LongestValueBytes(const QString &key)
{
    // "key=value" and a CR must fit in the line the reader takes whole.
    return kLongestLine - 1 - key.toUtf8().size() - 1;
}

bool WriteValue(const QString &file, const QString &section, const QString &key, const QString &value)
{
    const QByteArray sectionUtf8 = section.toUtf8();
    const QByteArray keyUtf8 = key.toUtf8();
    const QByteArray valueUtf8 = value.toUtf8();
    // A line break inside a name or value would split the line and plant a
    // key of its own in the file; such a write is refused.
    if (keyUtf8.trimmed().isEmpty() || keyUtf8.contains('=') || hasLineBreak(keyUtf8)
        || sectionUtf8.contains(']') || hasLineBreak(sectionUtf8) || hasLineBreak(valueUtf8))
        return false;

    // An installed program reaches its settings through a link into the site
    // folder; the file behind the link is the one read and replaced.
    const QString target = FinalLinkTarget(file);
    QByteArray text;
    const bool existed = QFileInfo::exists(target);
    if (existed) {
        QFile existing(target);
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        text = existing.readAll();
    }
    // A UTF-16 file (another editor's) is left as it is: a line added in
    // UTF-8 would make it neither.
    if (startsWithUtf16Mark(text))
        return false;

    const QByteArray eol = lineEndingOf(text);
    const Location loc = locate(text, sectionUtf8, keyUtf8);
    QByteArray result;
    // What is written must come back whole: a value longer than the reader
    // takes is refused, not stored to be read cut.
    if (valueUtf8.size() > LongestValueBytes(key))
        return false;
    if (loc.keyLine) {
        // Keep the key as it was spelt; replace only what follows its "="
        // (unless blanks around the key would make the line too long).
        const Line &line = loc.lines[*loc.keyLine];
        if (loc.valueBegin - line.begin + valueUtf8.size() < kLongestLine)
            result = text.left(loc.valueBegin) + valueUtf8 + text.mid(line.contentEnd);
        else
            result = text.left(line.begin) + keyUtf8 + '=' + valueUtf8 + text.mid(line.contentEnd);
    } else {
        const QByteArray keyLine = keyUtf8 + '=' + valueUtf8;
        if (loc.sectionFound) {
            const Line &after = loc.lines[loc.lastSectionLine];
            if (text.at(after.end - 1) == '\n')
                result = text.left(after.end) + keyLine + eol + text.mid(after.end);
            else  // the last line of a file without a final line break
                result = text + eol + keyLine + eol;
        } else {
            result = text;
            if (!result.isEmpty() && !result.endsWith('\n'))
                result += eol;
            result += '[' + sectionUtf8 + ']' + eol + keyLine + eol;
        }
    }

    // Written beside the target and renamed over it, so that a crash leaves
    // either the old or the new file, never half of one. Behind a link the
    // new file goes beside the link's target (the link and the read-only
    // program folder stay as they are) and gets the target's group back,
    // which the temporary file does not inherit outside a setgid folder.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // A new file is private whatever the umask (an existing one keeps its
    // mode, which QSaveFile copies).
    if (!existed && ::fchmod(out.handle(), PrivateFileModeFor(QFileInfo(target).absolutePath())) != 0) {
        out.cancelWriting();
        return false;
    }
    if (out.write(result) != result.size()) {
        out.cancelWriting();
        return false;
    }
    keepGroupOf(target, out.handle());
    return out.commit();
}

} // namespace Ini
