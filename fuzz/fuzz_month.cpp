// CheckStatementMonth, the month box of the statements: on any text it never
// crashes, gives exactly one of the three answers, and accepts a text exactly
// when a plain decimal number (blanks around it allowed) rounds, halves to
// even, to a month 1..12, which is then the month it names. The oracle reads
// the number digit by digit and compares the fraction with one half exactly.

#include "ledger/Statements.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// The rounded value, or nullopt when the text is not a plain decimal number.
// Whole parts beyond any month are capped: only 1..12 matters.
std::optional<long long> referenceRounded(const QString &text)
{
    qsizetype pos = 0;
    bool negative = false;
    if (pos < text.size() && (text.at(pos) == u'+' || text.at(pos) == u'-')) {
        negative = text.at(pos) == u'-';
        ++pos;
    }
    long long whole = 0;
    int digits = 0;
    while (pos < text.size() && text.at(pos) >= u'0' && text.at(pos) <= u'9') {
        whole = whole * 10 + (text.at(pos).unicode() - u'0');
        if (whole > 1000000)
            whole = 1000000;
        ++pos;
        ++digits;
    }
    int half = -1;  // fraction against one half: -1 below, 0 equal, 1 above
    if (pos < text.size() && text.at(pos) == u'.') {
        ++pos;
        bool first = true;
        bool rest = false;
        while (pos < text.size() && text.at(pos) >= u'0' && text.at(pos) <= u'9') {
            const int d = text.at(pos).unicode() - u'0';
            if (first)
                half = d > 5 ? 1 : (d == 5 ? 0 : -1);
            else if (d != 0)
                rest = true;
            first = false;
            ++pos;
            ++digits;
        }
        if (half == 0 && rest)
            half = 1;
    }
    if (pos != text.size() || digits == 0)
        return std::nullopt;
    if (half > 0 || (half == 0 && whole % 2 == 1))
        ++whole;
    return negative ? -whole : whole;
}

[[noreturn]] void fail(const char *what, const QString &text, const MonthCheck &check)
{
    fprintf(stderr, "month fuzz: %s: \"%s\" -> accepted %d month %d refusal %d\n", what,
            text.toUtf8().constData(), int(check.accepted), check.month, int(check.refusal.code));
    abort();
}

void checkOne(const QString &text)
{
    const MonthCheck check = CheckStatementMonth(text);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        if (check.accepted || check.refusal.code != RefusalCode::MonthMissing)
            fail("empty box not answered with the missing-month message", text, check);
        return;
    }
    const std::optional<long long> rounded = referenceRounded(trimmed);
    const bool valid = rounded && *rounded >= 1 && *rounded <= 12;
    if (!valid) {
        if (check.accepted || check.refusal.code != RefusalCode::MonthInvalid)
            fail("not a month, not refused with the invalid-month message", text, check);
        return;
    }
    if (!check.accepted || check.refusal || check.month != *rounded)
        fail("a month was not accepted as that month", text, check);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkOne(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    checkOne(QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2)));
    return 0;
}
