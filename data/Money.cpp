/*
 * Turns decimal text into a count of ten-thousandths and back, and adds and subtracts with an
 * overflow check. The work is done in integers, so no rounding occurs. parse gathers digits
 * without regard to the point, scales them to four decimals and applies the sign last; toString
 * goes the other way, and its text parses back to the same amount.
 */
#include "data/Money.h"

#include <limits>

namespace {

constexpr int kDecimals = 4;

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

} // namespace

std::optional<Money> Money::parse(QStringView text)
{
    qsizetype pos = 0;
    const bool negative = !text.isEmpty() && text.at(0) == u'-';
    if (negative)
        ++pos;

    // The magnitude is gathered unsigned so that the most negative value, whose
    // magnitude is one more than the largest positive one, still fits.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    int digits = 0;
    auto addDigit = [&](QChar c) {
        const quint64 d = quint64(c.unicode() - u'0');
        // Tests magnitude * 10 + d against the limit without computing it, since the product
        // itself could overflow.
        if (magnitude > (limit - d) / 10)
            return false;
        magnitude = magnitude * 10 + d;
        return true;
    };

    while (pos < text.size() && isAsciiDigit(text.at(pos))) {
        if (!addDigit(text.at(pos)))
            return std::nullopt;
        ++pos;
        ++digits;
    }
    int decimals = 0;
    if (pos < text.size() && text.at(pos) == u'.') {
        ++pos;
        while (pos < text.size() && isAsciiDigit(text.at(pos))) {
            // A fifth decimal is refused even when it is zero, so "1.00000" fails.
            if (++decimals > kDecimals || !addDigit(text.at(pos)))
                return std::nullopt;
            ++pos;
            ++digits;
        }
    }
    // Refuses leftover characters, and also "", "-" and ".", which hold no digit.
    if (pos != text.size() || digits == 0)
        return std::nullopt;
    // "12.5" arrives as 125 with one decimal; three more tens make it 125000 units.
    for (; decimals < kDecimals; ++decimals) {
        if (magnitude > limit / 10)
            return std::nullopt;
        magnitude *= 10;
    }

    qint64 units;
    // The lowest value is named outright, because its magnitude has no positive qint64 to negate.
    if (negative)
        units = magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    else
        units = qint64(magnitude);
    return fromUnits(units);
}

QString Money::toString() const
{
    // Subtracting as unsigned also gives the right magnitude for the lowest value, where negating
    // m_units would overflow.
    const quint64 magnitude = m_units < 0 ? quint64(0) - quint64(m_units) : quint64(m_units);
    QString text = m_units < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / quint64(kScale));
    quint64 fraction = magnitude % quint64(kScale);
    if (fraction != 0) {
        // The width shrinks with each zero dropped, so the leading zeros survive: 500 units become
        // 5 with width 2, printed as "0.05".
        int width = kDecimals;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --width;
        }
        text += QLatin1Char('.') + QString::number(fraction).rightJustified(width, QLatin1Char('0'));
    }
    return text;
}

std::optional<Money> Money::checkedAdd(Money other) const
{
    qint64 sum;
    if (__builtin_add_overflow(m_units, other.m_units, &sum))
        return std::nullopt;
    return fromUnits(sum);
}

std::optional<Money> Money::checkedSub(Money other) const
{
    qint64 difference;
    if (__builtin_sub_overflow(m_units, other.m_units, &difference))
        return std::nullopt;
    return fromUnits(difference);
}
