// Ini::ReadValueFromText on arbitrary bytes: never crashes, and finds exactly
// what a plain line-by-line reading of the same text finds.

#include "data/files/IniFile.h"
#include "fuzz/IniReference.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // Names go in as QString; the reader matches their UTF-8 form (which is
    // not always the fuzzed bytes: QString::fromUtf8 drops a byte order mark).
    QString sectionText, keyText;
    if (input.ConsumeBool()) {
        sectionText = QStringLiteral("UserDefault");
        keyText = input.ConsumeBool() ? QStringLiteral("DataBaseFilePath") : QStringLiteral("UserName");
    } else {
        const std::string s = input.ConsumeRandomLengthString(32);
        const std::string k = input.ConsumeRandomLengthString(32);
        sectionText = QString::fromUtf8(QByteArray(s.data(), qsizetype(s.size())));
        keyText = QString::fromUtf8(QByteArray(k.data(), qsizetype(k.size())));
    }
    const QByteArray section = sectionText.toUtf8();
    const QByteArray key = keyText.toUtf8();
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray text(rest.data(), qsizetype(rest.size()));

    const QByteArray value = Ini::ReadValueFromText(text, sectionText, keyText);
    const QByteArray expected = IniReference::read(text, section, key);
    if (value != expected) {
        fprintf(stderr, "ini read: section \"%s\" key \"%s\": got \"%s\", expected \"%s\"\n",
                section.constData(), key.constData(), value.toHex().constData(), expected.toHex().constData());
        abort();
    }
    if (value.contains('\n'))
        abort();
    return 0;
}
