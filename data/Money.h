#pragma once
// Money: signed fixed point with 4 decimals, a 64-bit count of ten-thousandths.
// Positive for money coming into a card, negative for money leaving it. Text is
// parsed and formatted here and nowhere else.

#include <QMetaType>
#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>
#include <optional>

class Money
{
public:
    static constexpr qint64 kScale = 10000;

    constexpr Money() = default;
    static constexpr Money fromUnits(qint64 units) { Money m; m.m_units = units; return m; }
    static constexpr Money fromYuan(qint64 yuan) { return fromUnits(yuan * kScale); }

    // A plain decimal number: an optional "-", ASCII digits, optionally "." and at
    // most 4 further digits, at least one digit in all ("5.", ".5" accepted). No
    // blanks, no "+", no grouping, no exponent, no full-width digits. Refuses
    // anything else (empty, ".", "1.2.3", 5 decimals, overflow, letters) with nullopt.
    static std::optional<Money> parse(QStringView text);

    constexpr qint64 units() const { return m_units; }
    // Plain text: digits, "-" when negative, "." only with a fractional part, no
    // trailing zeros, no grouping, no currency sign (1250, 1250.5, -30).
    QString toString() const;
    // For spreadsheets only (a sheet stores numbers as doubles).
    double toDouble() const { return double(m_units) / double(kScale); }

    constexpr bool isNegative() const { return m_units < 0; }
    constexpr bool isZero() const { return m_units == 0; }
    // True when the amount is a whole multiple of `yuan` yuan (fractions fail).
    constexpr bool isMultipleOfYuan(qint64 yuan) const { return m_units % (yuan * kScale) == 0; }

    // Exact arithmetic; nullopt on 64-bit overflow.
    std::optional<Money> checkedAdd(Money other) const;
    std::optional<Money> checkedSub(Money other) const;

    constexpr Money operator-() const { return fromUnits(-m_units); }
    friend constexpr Money operator+(Money a, Money b) { return fromUnits(a.m_units + b.m_units); }
    friend constexpr Money operator-(Money a, Money b) { return fromUnits(a.m_units - b.m_units); }
    Money &operator+=(Money o) { m_units += o.m_units; return *this; }
    Money &operator-=(Money o) { m_units -= o.m_units; return *this; }
    friend constexpr auto operator<=>(Money, Money) = default;
    friend constexpr bool operator==(Money, Money) = default;

private:
    qint64 m_units = 0;
};

Q_DECLARE_METATYPE(Money)
