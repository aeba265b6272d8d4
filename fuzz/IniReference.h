#pragma once
// A deliberately plain second reading of INI text, line by line, used as the
// oracle of the INI fuzzers:
//  - a UTF-8 byte order mark in front of the text is skipped;
//  - lines end in LF; one CR before the LF, or at the end of the text, is not
//    part of the line;
//  - "[name]" (blanks around, anything after the first "]" ignored) starts a
//    section; names compare without regard to ASCII letter case;
//  - in a matching section, the first line "key=value" whose key (blanks
//    trimmed) matches gives the value with its blanks trimmed.

#include <QByteArray>
#include <QList>

namespace IniReference {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

inline QByteArray trimBlanks(const QByteArray &bytes)
{
    qsizetype first = 0;
    qsizetype last = bytes.size();
    while (first < last && isBlank(bytes.at(first)))
        ++first;
    while (last > first && isBlank(bytes.at(last - 1)))
        --last;
    return bytes.mid(first, last - first);
}

inline bool sameName(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char x = a.at(i), y = b.at(i);
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

inline QList<QByteArray> lines(QByteArray text)
{
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QList<QByteArray> result = text.split('\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();  // nothing after the last line break
    // One CR in front of the LF (or at the very end of the file) belongs to
    // the line's end.
    for (QByteArray &line : result) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return result;
}

// The name of a section line, or false for any other line.
inline bool sectionName(const QByteArray &line, QByteArray *name)
{
    const QByteArray trimmed = trimBlanks(line);
    if (!trimmed.startsWith('['))
        return false;
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0)
        return false;
    *name = trimBlanks(trimmed.mid(1, close - 1));
    return true;
}

inline QByteArray read(const QByteArray &text, const QByteArray &section, const QByteArray &key)
{
    if (key.isEmpty())
        return {};
    bool inSection = false;
    for (const QByteArray &line : lines(text)) {
        QByteArray name;
        if (sectionName(line, &name)) {
            inSection = sameName(name, section);
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq >= 0 && sameName(trimBlanks(line.left(eq)), key))
            return trimBlanks(line.mid(eq + 1));
    }
    return {};
}

} // namespace IniReference
