// Money::parse / toString: every accepted text means the value an independent
// 128-bit reading gives it, and its formatted text parses back to the same
// value and formats to itself. The first eight bytes also act as a raw unit
// count so that every 64-bit value (the most negative included) is formatted.

#include "data/Money.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

[[noreturn]] void fail(const char *what, const QString &text)
{
    fprintf(stderr, "money fuzz: %s: \"%s\"\n", what, text.toUtf8().constData());
    abort();
}

// The grammar of Money::parse, read into 128 bits: -?digits*(.digits{0,4})?
// with at least one digit, in range of a signed 64-bit unit count.
std::optional<int64_t> reference(const QString &text)
{
    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && text.at(pos) == u'-') {
        negative = true;
        ++pos;
    }
    __int128 value = 0;
    int digits = 0;
    int decimals = 0;
    bool inFraction = false;
    for (; pos < text.size(); ++pos) {
        const char16_t c = text.at(pos).unicode();
        if (c == u'.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (inFraction && ++decimals > 4)
            return std::nullopt;
        value = value * 10 + (c - u'0');
        ++digits;
        if (value > (__int128(1) << 70))
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    for (; decimals < 4; ++decimals)
        value *= 10;
    if (negative)
        value = -value;
    if (value > INT64_MAX || value < INT64_MIN)
        return std::nullopt;
    return int64_t(value);
}

void checkFormatted(Money money)
{
    const QString text = money.toString();
    const std::optional<Money> back = Money::parse(text);
    if (!back)
        fail("formatted text does not parse", text);
    if (back->units() != money.units())
        fail("formatted text parses to another value", text);
    if (back->toString() != text)
        fail("formatting is not stable", text);
    // Canonical form: no "+", no leading zeros, no trailing zeros after ".".
    if (text.endsWith(u'.') || (text.contains(u'.') && text.endsWith(u'0')))
        fail("trailing zero or dot", text);
    const QString magnitude = text.startsWith(u'-') ? text.mid(1) : text;
    if (magnitude.size() > 1 && magnitude.startsWith(u'0') && magnitude.at(1) != u'.')
        fail("leading zero", text);
    if (money.units() == 0 && text != QStringLiteral("0"))
        fail("zero is not \"0\"", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size >= sizeof(int64_t)) {
        int64_t units;
        memcpy(&units, data, sizeof units);
        checkFormatted(Money::fromUnits(units));
    }

    // Two readings of the bytes: as UTF-8 (invalid sequences become U+FFFD) and
    // as UTF-16 code units (any QChar, lone surrogates included).
    const QString utf8 = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString utf16 = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    for (const QString &text : {utf8, utf16}) {
        const std::optional<Money> parsed = Money::parse(text);
        const std::optional<int64_t> expected = reference(text);
        if (parsed.has_value() != expected.has_value())
            fail(parsed ? "accepted a text outside the grammar" : "refused a valid text", text);
        if (!parsed)
            continue;
        if (parsed->units() != *expected)
            fail("parsed to the wrong value", text);
        checkFormatted(*parsed);
    }
    return 0;
}
