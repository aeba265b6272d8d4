/*
 * Checks an amount type that keeps money as a signed 64-bit count of ten-thousandths of a yuan, so
 * "1250.5" is 12505000 units. The tests go from text to units, from units to text and back again,
 * then through sums, overflow checks and divisibility. Each function ending in _data fills a
 * table, and Qt Test runs the function of the same name once per row. The tests share no state, so
 * they can run in any order.
 */
#include "data/Money.h"

#include <QTest>

#include <limits>

class tst_Money final : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void toString_data();
    void toString();
    void roundTrip_data();
    void roundTrip();
    void exactDecimalSums();
    void checkedArithmetic_data();
    void checkedArithmetic();
    void multipleOfYuan();
};

// Refused rows carry 0 units only to fill the column; parse() looks at the units just for accepted
// text.
void tst_Money::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("units");

    QTest::newRow("whole") << "1250" << true << qint64(12500000);
    QTest::newRow("half") << "1250.5" << true << qint64(12505000);
    // Four decimals are the finest step: 0.0001 is exactly one unit.
    QTest::newRow("four decimals") << "0.0001" << true << qint64(1);
    QTest::newRow("negative") << "-30" << true << qint64(-300000);
    QTest::newRow("negative fraction") << "-0.25" << true << qint64(-2500);
    // An integer count has no negative zero, so "-0" gives the same value as "0".
    QTest::newRow("minus zero") << "-0" << true << qint64(0);
    QTest::newRow("leading zeros") << "007" << true << qint64(70000);
    // Digits on one side of the dot are enough; a dot with no digit at all is refused further
    // down.
    QTest::newRow("trailing dot") << "5." << true << qint64(50000);
    QTest::newRow("leading dot") << ".5" << true << qint64(5000);
    QTest::newRow("negative leading dot") << "-.5" << true << qint64(-5000);
    // The greatest qint64, 9223372036854775807, with the dot placed four digits from the right.
    QTest::newRow("largest") << "922337203685477.5807" << true << std::numeric_limits<qint64>::max();
    // Its magnitude is one unit greater than the largest amount, so a parser that builds the
    // positive number in a qint64 and negates it last would overflow here.
    QTest::newRow("smallest") << "-922337203685477.5808" << true << std::numeric_limits<qint64>::min();

    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("dot only") << "." << false << qint64(0);
    QTest::newRow("minus only") << "-" << false << qint64(0);
    QTest::newRow("minus dot") << "-." << false << qint64(0);
    QTest::newRow("two dots") << "1.2.3" << false << qint64(0);
    // Refused, not rounded: 0.00001 is a tenth of a unit and has no exact value.
    QTest::newRow("five decimals") << "0.00001" << false << qint64(0);
    QTest::newRow("exponent") << "1e3" << false << qint64(0);
    QTest::newRow("plus sign") << "+5" << false << qint64(0);
    QTest::newRow("double minus") << "--5" << false << qint64(0);
    // The parser doesn't trim; a caller that wants to tolerate blanks has to remove them first.
    QTest::newRow("leading blank") << " 5" << false << qint64(0);
    QTest::newRow("trailing blank") << "5 " << false << qint64(0);
    QTest::newRow("grouping") << "1,000" << false << qint64(0);
    QTest::newRow("letters") << "12a" << false << qint64(0);
    QTest::newRow("hex") << "0x10" << false << qint64(0);
    // Unicode counts these as digits too, so a test with QChar::isDigit() would let them through.
    // Only 0 to 9 are accepted.
    QTest::newRow("full-width digits") << QStringLiteral("１２３") << false << qint64(0);
    QTest::newRow("arabic-indic digit") << QStringLiteral("\u0661") << false << qint64(0);
    QTest::newRow("overflow by one unit") << "922337203685477.5808" << false << qint64(0);
    QTest::newRow("negative overflow") << "-922337203685477.5809" << false << qint64(0);
    // The whole part alone is too large: 922337203685478 times 10000 is 9223372036854780000, which
    // is 4193 above the greatest qint64.
    QTest::newRow("overflow in whole part") << "922337203685478" << false << qint64(0);
    // Doesn't fit 64 bits even before scaling, so overflow must be caught while the digits are
    // read, not just at the end.
    QTest::newRow("huge") << "99999999999999999999999" << false << qint64(0);
}

void tst_Money::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(qint64, units);

    const std::optional<Money> parsed = Money::parse(text);
    // QCOMPARE returns from the test on a mismatch, so the value is read below only when there is
    // one.
    QCOMPARE(parsed.has_value(), accepted);
    if (accepted)
        QCOMPARE(parsed->units(), units);
}

// Text comes out in its shortest form: zeros at the end of the fraction go, along with the dot if
// nothing follows it, but zeros of the whole part stay, as in "5000".
void tst_Money::toString_data()
{
    QTest::addColumn<qint64>("units");
    QTest::addColumn<QString>("text");

    QTest::newRow("whole") << qint64(12500000) << "1250";
    QTest::newRow("half") << qint64(12505000) << "1250.5";
    QTest::newRow("negative") << qint64(-300000) << "-30";
    QTest::newRow("smallest unit") << qint64(1) << "0.0001";
    // The whole part of -1 / 10000 is 0 and carries no sign, so the minus has to come from the
    // units themselves.
    QTest::newRow("negative smallest unit") << qint64(-1) << "-0.0001";
    // 10050 units are 1 and a remainder of 50, padded to "0050" and then cut to "005". Without the
    // padding it would read 1.5.
    QTest::newRow("inner zero kept") << qint64(10050) << "1.005";
    QTest::newRow("zero") << qint64(0) << "0";
    QTest::newRow("round thousands") << qint64(50000000) << "5000";
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "922337203685477.5807";
    // This value can't be negated within a qint64, so formatting must get its magnitude another
    // way.
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "-922337203685477.5808";
}

void tst_Money::toString()
{
    QFETCH(qint64, units);
    QFETCH(QString, text);
    QCOMPARE(Money::fromUnits(units).toString(), text);
}

// The values sit at the edges: zero, one unit on either side, just below and exactly one yuan, and
// both ends of the range. Each row is named after its number.
void tst_Money::roundTrip_data()
{
    QTest::addColumn<qint64>("units");
    for (qint64 u : {qint64(0), qint64(1), qint64(-1), qint64(9999), qint64(10000), qint64(-123456789),
                     std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()})
        QTest::addRow("%lld", static_cast<long long>(u)) << u;
}

void tst_Money::roundTrip()
{
    QFETCH(qint64, units);
    const Money m = Money::fromUnits(units);
    const std::optional<Money> back = Money::parse(m.toString());
    QVERIFY(back.has_value());
    QCOMPARE(back->units(), units);
}

// 0.1 and 0.2 are 1000 and 2000 units and add up to exactly 3000, where binary floating point
// would miss 0.3 slightly.
void tst_Money::exactDecimalSums()
{
    const Money a = *Money::parse(u"0.1");
    const Money b = *Money::parse(u"0.2");
    QCOMPARE(a + b, *Money::parse(u"0.3"));
    QCOMPARE((a + b).toString(), QStringLiteral("0.3"));

    // Ten thousand cents of a cent make exactly one yuan, with no drift.
    Money sum;
    for (int i = 0; i < 10000; ++i)
        sum += Money::fromUnits(1);
    QCOMPARE(sum, Money::fromYuan(1));
    // In units this is 1000000 - 500000 + 5000 = 505000, written as 50.5.
    QCOMPARE((Money::fromYuan(100) - *Money::parse(u"50") + *Money::parse(u"0.5")).toString(),
             QStringLiteral("50.5"));
}

// Each pair is both added and subtracted, since it may overflow in one direction only. Where a
// result is marked as failing, its 0 is never compared.
void tst_Money::checkedArithmetic_data()
{
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<bool>("addOk");
    QTest::addColumn<qint64>("sum");
    QTest::addColumn<bool>("subOk");
    QTest::addColumn<qint64>("difference");

    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    QTest::newRow("small") << qint64(5) << qint64(3) << true << qint64(8) << true << qint64(2);
    QTest::newRow("max plus one") << max << qint64(1) << false << qint64(0) << true << max - 1;
    QTest::newRow("min minus one") << min << qint64(1) << true << min + 1 << false << qint64(0);
    // The sum is -1, but the difference would be 2^64 - 1, far outside the range.
    QTest::newRow("max plus min") << max << min << true << qint64(-1) << false << qint64(0);
    // Subtracting the minimum from zero gives 2^63, one more than the maximum. An implementation
    // that negates the second operand and adds it would go wrong here.
    QTest::newRow("zero minus min") << qint64(0) << min << true << min << false << qint64(0);
}

void tst_Money::checkedArithmetic()
{
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(bool, addOk);
    QFETCH(qint64, sum);
    QFETCH(bool, subOk);
    QFETCH(qint64, difference);

    const auto added = Money::fromUnits(a).checkedAdd(Money::fromUnits(b));
    QCOMPARE(added.has_value(), addOk);
    if (addOk)
        QCOMPARE(added->units(), sum);
    const auto subtracted = Money::fromUnits(a).checkedSub(Money::fromUnits(b));
    QCOMPARE(subtracted.has_value(), subOk);
    if (subOk)
        QCOMPARE(subtracted->units(), difference);
}

// The argument is in whole yuan, not units, and the sign of the amount doesn't matter.
void tst_Money::multipleOfYuan()
{
    QVERIFY(Money::parse(u"1000")->isMultipleOfYuan(50));
    QVERIFY(Money::parse(u"-150")->isMultipleOfYuan(50));
    QVERIFY(!Money::parse(u"120")->isMultipleOfYuan(50));
    // Dividing only the whole part would accept this one. In units, 505000 leaves 5000 when
    // divided by 500000.
    QVERIFY(!Money::parse(u"50.5")->isMultipleOfYuan(50));
    // A default amount is zero, and zero is a multiple of everything.
    QVERIFY(Money().isMultipleOfYuan(50));
}

QTEST_MAIN(tst_Money)
#include "tst_money.moc"
