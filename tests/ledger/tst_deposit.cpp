// The counter deposit's booking rule (the window over it: backoffice/tst_intoaccount).

#include "common/TestSupport.h"

#include "data/Money.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "ledger/CounterDeposit.h"
#include "ledger/modAccount.h"

#include <QSqlQuery>
#include <QTest>
#include <limits>

using namespace TestSupport;

namespace {

// Books deposits from amounts given as typed text and checks both the returned outcome and the
// ledger rows behind it. Every test starts with one member and an empty ledger, adds earlier rows
// if it needs a balance, calls BookCounterDeposit and then reads the table directly. Refusals are
// checked twice over: the outcome must say so, and the row count must not have moved.
const QString kCard = QStringLiteral("622200000000001");
const QString kOperator = QStringLiteral("柜员甲");

// QVariant keeps NULL apart from an empty text or zero, which typed members would hide.
struct LedgerRow {
    QVariant card, amount, action, flag, manager, logInCount, date;
};

QList<LedgerRow> ledgerRows(const QString &card)
{
    QList<LedgerRow> rows;
    // The column order must match the member order of LedgerRow, because rows are filled by
    // position. Ordering by rowid puts the newest booking last.
    QSqlQuery q = CurrentDb().ExeSql(
        QStringLiteral(R"(SELECT "CardID","Momeny","Action","FlagCardID","ManagerID","LogInCount","date")"
                       R"( FROM "tblAccount" WHERE "CardID" = ? ORDER BY rowid)"),
        {card});
    while (q.next())
        rows.append({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5), q.value(6)});
    return rows;
}

} // namespace

class tst_deposit final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void depositOnTopOfBalance();
    void zeroIsBooked();
    void negativeIsRefusedButBalanceShown();
    void cardMatchedExactlyAsTyped_data();
    void cardMatchedExactlyAsTyped();
    void amountNotANumberIsRefused_data();
    void amountNotANumberIsRefused();
    void balanceOverflowIsRefused();

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

void tst_deposit::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    // The member gets no ledger row, so the balance starts at zero.
    AddMember(kCard, QStringLiteral("123456"), QStringLiteral("张三"));
    // Session globals, set anew for each test; the booking itself is also given the operator as an
    // argument.
    OperatorName = kOperator;
    OperatorLevel = QStringLiteral("3");   // every level may book deposits
}

void tst_deposit::cleanup()
{
    m_folder.reset();
}

void tst_deposit::depositOnTopOfBalance()
{
    AddLedgerRow(kCard, Money::fromYuan(50), 0);
    // The amount goes in as text, just as typed, so parsing it is part of what is tested.
    const DepositOutcome outcome = BookCounterDeposit(kCard, QStringLiteral("100"), kOperator);
    QCOMPARE(outcome.message(), QStringLiteral("交易成功!"));
    QVERIFY(outcome.posted);
    QVERIFY(outcome.refreshBalance);
    // The outcome carries the balance after the booking: 50 already there plus 100.
    QCOMPARE(outcome.balance.toString(), QStringLiteral("150"));
    QCOMPARE(GetBalance(kCard), Money::fromYuan(150));

    const QList<LedgerRow> rows = ledgerRows(kCard);
    QCOMPARE(rows.size(), 2);
    const LedgerRow &row = rows.last();
    QCOMPARE(row.card.toString(), kCard);
    // The table stores whole units of 1/10000 yuan, so 100 yuan is stored as 1000000.
    QCOMPARE(row.amount.toLongLong(), Money::fromYuan(100).units());
    QCOMPARE(row.action.toString(), QStringLiteral("存入"));
    QCOMPARE(row.manager.toString(), kOperator);
    // A deposit has no counterpart card; NULL and empty text are both accepted as "none".
    QVERIFY(row.flag.isNull() || row.flag.toString().isEmpty());
    QVERIFY(row.logInCount.isNull() || row.logInCount.toLongLong() == 0);
    QVERIFY(!row.date.toString().isEmpty());
}

void tst_deposit::zeroIsBooked()
{
    // Zero is a valid amount: it leaves the balance alone but still adds a row.
    const DepositOutcome outcome = BookCounterDeposit(kCard, QStringLiteral("0"), kOperator);
    QCOMPARE(outcome.message(), QStringLiteral("交易成功!"));
    QCOMPARE(outcome.balance.toString(), QStringLiteral("0"));
    const QList<LedgerRow> rows = ledgerRows(kCard);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().amount.toLongLong(), 0);
}

void tst_deposit::negativeIsRefusedButBalanceShown()
{
    AddLedgerRow(kCard, Money::fromUnits(125000), 0);   // 12.5
    const DepositOutcome outcome = BookCounterDeposit(kCard, QStringLiteral("-20"), kOperator);
    QCOMPARE(outcome.message(), QStringLiteral("操作失败!"));
    QVERIFY(!outcome.posted);
    // The amount is refused, yet the card was found, so its unchanged balance of 12.5 is handed
    // back for display.
    QVERIFY(outcome.refreshBalance);
    QCOMPARE(outcome.balance.toString(), QStringLiteral("12.5"));
    // Only the row added above is there.
    QCOMPARE(ledgerRows(kCard).size(), 1);
}

void tst_deposit::cardMatchedExactlyAsTyped_data()
{
    QTest::addColumn<QString>("card");
    // Blanks are not trimmed: a card number with one at either end is a different, unknown card.
    QTest::newRow("blank before") << QStringLiteral(" ") + kCard;
    QTest::newRow("blank after") << kCard + QStringLiteral(" ");
    // The card has 15 digits; a prefix of 14 must not match it.
    QTest::newRow("one digit short") << kCard.left(14);
    // Put into the SQL text, this would make the condition true for every member; it has to be
    // compared as plain data.
    QTest::newRow("apostrophe") << QStringLiteral("6222' OR '1'='1");
    QTest::newRow("empty") << QString();
}

void tst_deposit::cardMatchedExactlyAsTyped()
{
    QFETCH(QString, card);
    const DepositOutcome outcome = BookCounterDeposit(card, QStringLiteral("100"), kOperator);
    QCOMPARE(outcome.message(), QStringLiteral("银行卡号不存在"));
    QVERIFY(!outcome.posted);
    // With no card there is no balance to show, unlike the refused negative amount.
    QVERIFY(!outcome.refreshBalance);
    // Counts the whole table, so a row booked to some other card would be noticed too.
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 0);
}

void tst_deposit::amountNotANumberIsRefused_data()
{
    QTest::addColumn<QString>("amount");
    QTest::newRow("empty") << QString();
    QTest::newRow("lone point") << QStringLiteral(".");
    QTest::newRow("two points") << QStringLiteral("1.2.3");
    QTest::newRow("letters") << QStringLiteral("abc");
    // Money has four decimals, so a fifth cannot be stored and is refused rather than rounded.
    QTest::newRow("five decimals") << QStringLiteral("1.23456");
    QTest::newRow("blank around") << QStringLiteral(" 100");
    // Twenty digits exceed the 64-bit range (about 9.2 * 10^18) even before scaling to units.
    QTest::newRow("beyond the money range") << QStringLiteral("99999999999999999999");
}

void tst_deposit::amountNotANumberIsRefused()
{
    QFETCH(QString, amount);
    const DepositOutcome outcome = BookCounterDeposit(kCard, amount, kOperator);
    QCOMPARE(outcome.message(), QStringLiteral("请输入正确的存入金额!"));
    // The code and the focus are checked apart from the text, as they tell a caller which field to
    // return to.
    QCOMPARE(outcome.refusal.code, RefusalCode::DepositAmountInvalid);
    QCOMPARE(outcome.refusal.focus, RefusalFocus::Amount);
    QVERIFY(!outcome.posted);
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 0);
}

void tst_deposit::balanceOverflowIsRefused()
{
    // Leaves room for exactly 5 more units before the 64-bit sum would overflow.
    const qint64 nearMax = std::numeric_limits<qint64>::max() - 5;
    AddLedgerRow(kCard, Money::fromUnits(nearMax), 0);
    // One yuan is 10000 units, far beyond the 5 left, so the sum must be refused and not wrap
    // round to a negative balance.
    const DepositOutcome outcome = BookCounterDeposit(kCard, QStringLiteral("1"), kOperator);
    QCOMPARE(outcome.message(), RefusalText(RefusalCode::DepositTooLarge));
    QVERIFY(!outcome.posted);
    QCOMPARE(ledgerRows(kCard).size(), 1);
    QCOMPARE(GetBalance(kCard), Money::fromUnits(nearMax));
    // A small amount that still fits is booked.
    QCOMPARE(BookCounterDeposit(kCard, QStringLiteral("0.0005"), kOperator).message(), QStringLiteral("交易成功!"));
    // 0.0005 yuan is 5 units and lands exactly on the maximum, so the limit itself is still
    // allowed.
    QCOMPARE(GetBalance(kCard), Money::fromUnits(nearMax + 5));
}

QTEST_MAIN(tst_deposit)
#include "tst_deposit.moc"
