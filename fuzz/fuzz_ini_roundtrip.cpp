// Ini::WriteValue then Ini::ReadValue on a real file whose earlier content is
// arbitrary bytes:
//  - a refused write leaves the file byte for byte as it was, and only a value
//    with a line break or a file that begins with a UTF-16 byte order mark
//    (another editor's file, never written to) is refused;
//  - after a write, the key reads back as the value written (blanks around it
//    trimmed, as the reader always does);
//  - every other key keeps the value it had;
//  - the file reads the same through the plain reference reading.
// Names are those a caller can use: not empty, no blanks around them, no "=",
// no line break, a section without "]" and a key that does not start with "[".

#include "data/files/IniFile.h"
#include "fuzz/IniReference.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QString filePath()
{
    static const QString path = QDir::tempPath() + QStringLiteral("/corvan-fuzz-ini-%1.ini").arg(getpid());
    return path;
}

QByteArray fileBytes()
{
    QFile f(filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool usableName(const QByteArray &name, bool isSection)
{
    // (QByteArray::trimmed also counts \v and \f as blanks: a key made of them
    // alone is refused by the writer.)
    if (name.trimmed().isEmpty() || IniReference::trimBlanks(name) != name)
        return false;
    if (name.contains('=') || name.contains('\n') || name.contains('\r'))
        return false;
    return isSection ? !name.contains(']') : !name.startsWith('[');
}

QByteArray consumeName(FuzzedDataProvider &input, const char *usual)
{
    if (input.ConsumeBool())
        return usual;
    const std::string s = input.ConsumeRandomLengthString(24);
    return QByteArray(s.data(), qsizetype(s.size()));
}

QByteArray g_section, g_key;

[[noreturn]] void fail(const char *what, const QByteArray &a, const QByteArray &b)
{
    fprintf(stderr, "ini round trip: section %s key %s: %s: \"%s\" vs \"%s\"\n", g_section.toHex().constData(),
            g_key.toHex().constData(), what, a.toHex().constData(), b.toHex().constData());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // The writer and reader take names as QString; the bytes they match are
    // that text's UTF-8 form (QString::fromUtf8 drops a leading byte order mark).
    const QString sectionText = QString::fromUtf8(consumeName(input, "UserDefault"));
    const QString keyText = QString::fromUtf8(consumeName(input, "DataBaseFilePath"));
    const QString otherSectionText = QString::fromUtf8(consumeName(input, "UserDefault"));
    const QString otherKeyText = QString::fromUtf8(consumeName(input, "UserName"));
    const QByteArray section = sectionText.toUtf8();
    const QByteArray key = keyText.toUtf8();
    const QByteArray otherSection = otherSectionText.toUtf8();
    const QByteArray otherKey = otherKeyText.toUtf8();
    const std::string valueBytes = input.ConsumeRandomLengthString(200);
    const QString value = QString::fromUtf8(valueBytes.data(), qsizetype(valueBytes.size()));
    const bool fileExists = input.ConsumeBool();
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray before(rest.data(), qsizetype(rest.size()));

    if (!usableName(section, true) || !usableName(key, false))
        return -1;  // not a name any caller can use: not kept in the corpus
    g_section = section;
    g_key = key;

    QFile::remove(filePath());
    if (fileExists) {
        QFile f(filePath());
        if (!f.open(QIODevice::WriteOnly) || f.write(before) != before.size())
            abort();
    }
    const QByteArray otherBefore = Ini::ReadValue(filePath(), otherSectionText, otherKeyText);

    const bool written = Ini::WriteValue(filePath(), sectionText, keyText, value);
    const QByteArray after = fileBytes();
    if (!written) {
        if (after != (fileExists ? before : QByteArray()))
            fail("a refused write changed the file", before, after);
        const bool utf16 = fileExists && (before.startsWith("\xFF\xFE") || before.startsWith("\xFE\xFF"));
        if (!value.contains(u'\n') && !value.contains(u'\r') && !utf16)
            fail("a write of a one-line value was refused", key, value.toUtf8());
        return 0;
    }

    const QByteArray expected = IniReference::trimBlanks(value.toUtf8());
    const QByteArray readBack = Ini::ReadValue(filePath(), sectionText, keyText);
    if (readBack != expected)
        fail("value read back differs", readBack, expected);
    if (IniReference::read(after, section, key) != expected)
        fail("the reference reading of the written file differs", IniReference::read(after, section, key), expected);

    const bool sameKey = IniReference::sameName(otherSection, section) && IniReference::sameName(otherKey, key);
    if (!sameKey) {
        const QByteArray otherAfter = Ini::ReadValue(filePath(), otherSectionText, otherKeyText);
        if (otherAfter != otherBefore)
            fail("another key changed its value", otherBefore, otherAfter);
    }
    return 0;
}
