#include "common/TestSupport.h"
#include "data/DbError.h"
#include "data/StoredDate.h"
#include "data/session/clsCurrentDb.h"
#include "ledger/Transfer.h"
#include "ledger/Withdrawal.h"
#include "ledger/modAccount.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using TestSupport::AddLedgerRow;
using TestSupport::AddMember;
using TestSupport::CountRows;
using TestSupport::OtherProgram;
using TestSupport::ProgramFolder;

namespace {

const QString kCard = QStringLiteral("622200000000001");
const QString kOther = QStringLiteral("622200000000002");
// Differs from the login counts 0, 1 and 2 given to some seeded rows, so a posted row that carries
// 3 can only have taken it from the session.
constexpr qint64 kSession = 3;

Money yuan(qint64 y)
{
    return Money::fromYuan(y);
}

// The expected text depends only on what was taken before the request, not on the requested
// amount: 450 after 4600 gives the text with 4600, not 5050.
QString dayLimit(Money takenToday)
{
    return RefusalText(RefusalCode::WithdrawDayLimit, RefusalValues{takenToday, 0});
}

// Keeps the current time of day and moves only the date, in the stored format, so dayText(-1) is a
// row booked 24 hours back on the calendar and outside today's total.
QString dayText(int daysFromToday)
{
    return QDateTime::currentDateTime().addDays(daysFromToday).toString(kStoredDateFormat);
}

// NULL is recorded apart from the value, because toString() would turn both NULL and an empty text
// into an empty string.
struct LedgerRowFacts {
    Money amount;
    QString action;
    bool flagNull = false;
    bool managerNull = false;
    qint64 session = 0;
    QString date;
};

// Picks the newest row by rowid rather than by date, since seeded rows may be backdated and two
// rows can carry the same time. The value indexes below follow the column order of the SELECT.
LedgerRowFacts lastRowOf(const QString &card)
{
    QSqlQuery q = CurrentDb().ExeSql(
        QStringLiteral(R"(SELECT "Momeny", "Action", "FlagCardID", "ManagerID", "LogInCount", "date")"
                       R"( FROM "tblAccount" WHERE "CardID" = ? ORDER BY rowid DESC LIMIT 1)"),
        {card});
    // Without a row for the card the defaults are returned: amount zero, session 0 and both NULL
    // flags false, so a check for NULL columns fails instead of passing by accident.
    LedgerRowFacts facts;
    if (!q.next())
        return facts;
    // The column holds whole units, 10000 to the yuan, so 150 yuan taken out is stored as
    // -1500000.
    facts.amount = Money::fromUnits(q.value(0).toLongLong());
    facts.action = q.value(1).toString();
    facts.flagNull = q.value(2).isNull();
    facts.managerNull = q.value(3).isNull();
    facts.session = q.value(4).toLongLong();
    facts.date = q.value(5).toString();
    return facts;
}

} // namespace

// Qt Test calls the private slots by name: init() and cleanup() surround every data row, and a
// slot ending in _data supplies the rows for the slot without that ending.
class tst_Withdrawal final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checks_data();
    void checks();
    void sessionLimitAcrossRequests();
    void sessionLimitThenSmallerAmount();
    void transferCountsTowardsDailyLimit();
    void postedRowColumns();

    void recheckAtPosting_data();
    void recheckAtPosting();
    void databaseErrorLeavesNothing();

private:
    // Checks and postings of this session; a posting's outcome replaces it,
    // as the panel keeps what the posting returns.
    WithdrawalOutcome post(const WithdrawalRequest &request);

    // Owns the folder the database lives in; it has to outlive every query of a test.
    std::unique_ptr<ProgramFolder> m_folder;
    // Kept so that recheckAtPosting() can open the same database a second time, as another program
    // would.
    QString m_dbPath;
    CardSession m_session;
};

WithdrawalOutcome tst_Withdrawal::post(const WithdrawalRequest &request)
{
    const WithdrawalOutcome outcome = PostWithdrawal(m_session, request);
    // The session moves on only after a real posting. If PostWithdrawal throws, this is never
    // reached and the old counter stays.
    if (outcome.posted)
        m_session = outcome.session;
    return outcome;
}

void tst_Withdrawal::init()
{
    // cleanup() has already released the previous folder, so the old database is gone before this
    // one is made. The members can be added only once the database exists.
    m_folder = std::make_unique<ProgramFolder>();
    m_dbPath = m_folder->createDatabase();
    AddMember(kCard, QStringLiteral("123456"));
    AddMember(kOther, QStringLiteral("654321"), QStringLiteral("李四"));
    m_session = CardSession{kCard, kSession, Money(), false};
}

void tst_Withdrawal::cleanup()
{
    // Sets an empty hook, so that nothing left in it can run during a later test.
    SetTransferMidPostingHook({});
    m_folder.reset();
}

void tst_Withdrawal::checks_data()
{
    // The values streamed into a row must follow this column order and these types; a plain "300"
    // is stored as a QString by Qt Test.
    QTest::addColumn<Money>("deposit");          // booked yesterday at the counter
    QTest::addColumn<Money>("outToday");         // transfers out earlier today
    QTest::addColumn<Money>("outYesterday");     // withdrawals yesterday
    QTest::addColumn<Money>("inToday");          // money in today (deposit + transfer in)
    QTest::addColumn<Money>("withdrawnSoFar");   // withdrawn in the session before the request
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("refusal");        // "" = accepted
    QTest::addColumn<QString>("balanceAfter");   // after the posting (accepted rows)

    const Money z;
    const QString ok;
    const QString balance = RefusalText(RefusalCode::WithdrawOverBalance);
    const QString multiple = RefusalText(RefusalCode::WithdrawNotMultiple);
    const QString session = RefusalText(RefusalCode::WithdrawSessionLimit);
    const QString nan = RefusalText(RefusalCode::WithdrawNotANumber);
    const QString negative = RefusalText(RefusalCode::WithdrawNegative);

    // Several rows break two rules at once to fix the order of the checks. With 100 on the card,
    // 120 is both over the balance and no valid multiple, and the balance message must win.
    QTest::newRow("300 of 300 leaves 0") << yuan(300) << z << z << z << z << "300" << ok << "0";
    QTest::newRow("2000 over a 300 balance") << yuan(300) << z << z << z << z << "2000" << balance << "";
    QTest::newRow("balance before multiple") << yuan(100) << z << z << z << z << "120" << balance << "";
    QTest::newRow("balance before session limit") << yuan(300) << z << z << z << yuan(900) << "500" << balance << "";
    QTest::newRow("120 not a multiple") << yuan(1000) << z << z << z << z << "120" << multiple << "";
    QTest::newRow("50.5 not a multiple") << yuan(1000) << z << z << z << z << "50.5" << multiple << "";
    // Four decimals are still a number, 500001 units, and fail only as a multiple. Five decimals,
    // in the row "too many decimals", cannot be held in units and count as no number.
    QTest::newRow("50.0001 not a multiple") << yuan(1000) << z << z << z << z << "50.0001" << multiple << "";
    QTest::newRow("2000 of 5000 over the session limit") << yuan(5000) << z << z << z << z << "2000" << session << "";
    // The limit itself is allowed: 600 + 400 = 1000 passes, while 1000 + 50 in the next row does
    // not.
    QTest::newRow("exactly the session limit") << yuan(5000) << z << z << z << yuan(600) << "400" << ok << "4600";
    QTest::newRow("one step over the session limit") << yuan(5000) << z << z << z << yuan(1000) << "50" << session
                                                     << "";
    // Both limits are broken here, 600 + 450 = 1050 over 1000 for the session and 4600 + 450 =
    // 5050 over 5000 for the day; the session message comes first.
    QTest::newRow("session limit before daily limit")
        << yuan(10000) << yuan(4600) << z << z << yuan(600) << "450" << session << "";
    QTest::newRow("450 after 4600 out today") << yuan(10000) << yuan(4600) << z << z << z << "450"
                                              << dayLimit(yuan(4600)) << "";
    QTest::newRow("400 after 4600 out today") << yuan(10000) << yuan(4600) << z << z << z << "400" << ok << "5000";
    QTest::newRow("yesterday does not count") << yuan(10000) << z << yuan(4600) << z << z << "450" << ok << "9550";
    QTest::newRow("money in today does not offset")
        << yuan(10000) << yuan(4600) << z << yuan(4600) << z << "450" << dayLimit(yuan(4600)) << "";
    QTest::newRow("0 passes") << yuan(300) << z << z << z << z << "0" << ok << "300";
    QTest::newRow("0 on an empty card") << z << z << z << z << z << "0" << ok << "0";
    QTest::newRow("blanks around the amount") << yuan(300) << z << z << z << z << " 100 " << ok << "200";
    QTest::newRow("lone decimal point") << yuan(300) << z << z << z << z << "." << nan << "";
    QTest::newRow("two decimal points") << yuan(300) << z << z << z << z << "1.2.3" << nan << "";
    QTest::newRow("letters") << yuan(300) << z << z << z << z << "abc" << nan << "";
    QTest::newRow("too many decimals") << yuan(300) << z << z << z << z << "50.00001" << nan << "";
    // Twenty digits exceed a signed 64-bit integer, so the amount must be refused as no number
    // rather than wrap to some other value.
    QTest::newRow("huge") << yuan(300) << z << z << z << z << "99999999999999999999" << nan << "";
    QTest::newRow("negative") << yuan(300) << z << z << z << z << "-50" << negative << "";
    // The sign is tested ahead of the limits.
    QTest::newRow("negative beyond the limits") << yuan(300) << z << z << z << yuan(1000) << "-5000" << negative << "";
}

void tst_Withdrawal::checks()
{
    QFETCH(Money, deposit);
    QFETCH(Money, outToday);
    QFETCH(Money, outYesterday);
    QFETCH(Money, inToday);
    QFETCH(Money, withdrawnSoFar);
    QFETCH(QString, amount);
    QFETCH(QString, refusal);
    QFETCH(QString, balanceAfter);

    // Zero columns add no row, so "0 on an empty card" runs with no ledger entry for the card at
    // all.
    if (!deposit.isZero())
        AddLedgerRow(kCard, deposit, int(LedgerAction::Deposit), {}, QStringLiteral("admin"), 0, dayText(-1));
    if (!outToday.isZero())
        AddLedgerRow(kCard, -outToday, int(LedgerAction::TransferOut), kOther, {}, 1);
    // Yesterday's withdrawal is paired with an equal deposit, so the balance stays at the deposit
    // column: 10000 + 4600 - 4600, and 450 taken leaves 9550.
    if (!outYesterday.isZero()) {
        AddLedgerRow(kCard, outYesterday, int(LedgerAction::Deposit), {}, QStringLiteral("admin"), 0, dayText(-1));
        AddLedgerRow(kCard, -outYesterday, int(LedgerAction::Withdrawal), {}, {}, 1, dayText(-1));
    }
    // Splits the money into a deposit and a transfer of 1 yuan, so that neither kind of income is
    // netted against what was taken today.
    if (!inToday.isZero()) {
        AddLedgerRow(kCard, inToday - yuan(1), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
        AddLedgerRow(kCard, yuan(1), int(LedgerAction::TransferIn), kOther, {}, 2);
    }
    // Sets only the session's counter and books no row, so these earlier withdrawals lower neither
    // the balance nor the day's remainder: 5000 less 400 leaves 4600 even with 600 counted.
    m_session.withdrawn = withdrawnSoFar;
    const int rowsBefore = CountRows(QStringLiteral("tblAccount"));

    const WithdrawalCheck check = CheckWithdrawal(m_session, amount);
    QCOMPARE(check.message(), refusal);
    QCOMPARE(check.accepted, refusal.isEmpty());
    if (!check.accepted) {
        QCOMPARE(check.refusal.focus, RefusalFocus::Amount);
        QCOMPARE(m_session.withdrawn, withdrawnSoFar);
        QCOMPARE(CountRows(QStringLiteral("tblAccount")), rowsBefore);
        return;
    }
    // Refused rows have returned by now, so parse() has a value to dereference. It gets the text
    // without the blanks that the check tolerates around an amount.
    const Money requested = *Money::parse(amount.trimmed());
    QCOMPARE(check.request.cardID, kCard);
    QCOMPARE(check.request.amount, requested);
    QCOMPARE(check.request.logInCount, kSession);

    const WithdrawalOutcome outcome = post(check.request);
    QVERIFY(outcome.posted);
    QCOMPARE(outcome.message(), QStringLiteral("操作成功! 您卡上有金额") + balanceAfter);
    // The new balance is compared as reported by the posting and again as read from the ledger, so
    // the two cannot drift apart.
    QCOMPARE(outcome.newBalance.toString(), balanceAfter);
    QCOMPARE(GetBalance(kCard).toString(), balanceAfter);
    QCOMPARE(m_session.withdrawn, withdrawnSoFar + requested);
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), rowsBefore + 1);
    // Withdrawals are stored with a negative amount.
    QCOMPARE(lastRowOf(kCard).amount, -requested);
}

void tst_Withdrawal::sessionLimitAcrossRequests()
{
    AddLedgerRow(kCard, yuan(3000), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    // Each check sees the counter left by the posting before it: 0 + 600, then 600 + 400, which
    // just reaches 1000.
    for (const char *amount : {"600", "400"}) {
        const WithdrawalCheck check = CheckWithdrawal(m_session, QString::fromLatin1(amount));
        QVERIFY2(check.accepted, qPrintable(check.message()));
        QVERIFY(post(check.request).posted);
    }
    QCOMPARE(m_session.withdrawn, yuan(1000));
    const WithdrawalCheck third = CheckWithdrawal(m_session, QStringLiteral("50"));
    QCOMPARE(third.refusal.code, RefusalCode::WithdrawSessionLimit);
    QCOMPARE(m_session.withdrawn, yuan(1000));
    QCOMPARE(GetBalance(kCard), yuan(2000));

    // A new card session (the main menu resets the counter) may take 50 again.
    m_session = StartMenu(CardSession{kCard, NextLogInCount(kCard), m_session.withdrawn, false});
    QCOMPARE(m_session.withdrawn, Money());
    // The postings above carried login count 3, so the next session of this card is 4.
    QCOMPARE(m_session.logInCount, qint64(4));
    const WithdrawalCheck again = CheckWithdrawal(m_session, QStringLiteral("50"));
    QVERIFY2(again.accepted, qPrintable(again.message()));
    QVERIFY(post(again.request).posted);
    QCOMPARE(lastRowOf(kCard).session, qint64(4));
}

// A refused amount must not use up the session limit. If the 2000 were counted, the 1000 that
// follows would be refused too.
void tst_Withdrawal::sessionLimitThenSmallerAmount()
{
    AddLedgerRow(kCard, yuan(5000), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    QCOMPARE(CheckWithdrawal(m_session, QStringLiteral("2000")).refusal.code, RefusalCode::WithdrawSessionLimit);
    QCOMPARE(m_session.withdrawn, Money());
    const WithdrawalCheck check = CheckWithdrawal(m_session, QStringLiteral("1000"));
    QVERIFY2(check.accepted, qPrintable(check.message()));
    const WithdrawalOutcome outcome = post(check.request);
    QCOMPARE(outcome.message(), QStringLiteral("操作成功! 您卡上有金额4000"));
}

void tst_Withdrawal::transferCountsTowardsDailyLimit()
{
    AddLedgerRow(kCard, yuan(10000), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    const TransferCheck transfer = CheckTransfer(m_session, kOther, QStringLiteral("4600"));
    QVERIFY2(transfer.accepted, qPrintable(transfer.message()));
    const TransferOutcome sent = PostTransfer(m_session, transfer.request);
    QVERIFY(sent.posted);
    // post() handles withdrawals only, so the session returned by the transfer is taken over by
    // hand.
    m_session = sent.session;
    QCOMPARE(m_session.withdrawn, Money());   // transfers are no withdrawal of this session

    const WithdrawalCheck refused = CheckWithdrawal(m_session, QStringLiteral("450"));
    QCOMPARE(refused.refusal.code, RefusalCode::WithdrawDayLimit);
    QCOMPARE(refused.refusal.values.takenToday, yuan(4600));
    QCOMPARE(refused.message(),
             QStringLiteral("每日取钱的最大数目只能为5000元!您今天已经取出4600"
                            "元钱,于您现在要取出的钱数总额超出规定范围,无法完成该动作!"));
    // 4600 + 400 reaches exactly 5000 and is still allowed.
    QVERIFY(CheckWithdrawal(m_session, QStringLiteral("400")).accepted);
    // A refusal by the daily limit does not count towards the session limit.
    QCOMPARE(m_session.withdrawn, Money());
}

void tst_Withdrawal::postedRowColumns()
{
    AddLedgerRow(kCard, yuan(500), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    const WithdrawalCheck check = CheckWithdrawal(m_session, QStringLiteral("150"));
    QVERIFY(check.accepted);
    QVERIFY(post(check.request).posted);
    const LedgerRowFacts row = lastRowOf(kCard);
    QCOMPARE(row.amount, -yuan(150));
    QCOMPARE(row.action, QStringLiteral("取出"));
    QVERIFY(row.flagNull);
    QVERIFY(row.managerNull);
    QCOMPARE(row.session, kSession);
    // The stored date starts with year, month and day in ISO form; the time after the first ten
    // characters is left out of the comparison.
    QCOMPARE(row.date.left(10), QDate::currentDate().toString(Qt::ISODate));
}

void tst_Withdrawal::recheckAtPosting_data()
{
    QTest::addColumn<Money>("deposit");
    QTest::addColumn<Money>("outToday");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<Money>("otherPosting");    // posted by another program after the check
    QTest::addColumn<Money>("otherSession");    // withdrawn by another panel of this session meanwhile
    QTest::addColumn<QString>("refusal");

    const Money z;
    // Each request passes the check and then one limit closes: 300 - 100 leaves 200 for a request
    // of 300; 4500 + 100 + 450 = 5050 for the day; 600 + 500 = 1100 for the session. In the last
    // row 400 + 500 = 900 still fits and the posting goes through.
    QTest::newRow("balance spent meanwhile") << yuan(300) << z << "300" << yuan(100) << z
                                             << RefusalText(RefusalCode::WithdrawOverBalance);
    QTest::newRow("day filled meanwhile") << yuan(10000) << yuan(4500) << "450" << yuan(100) << z
                                          << dayLimit(yuan(4600));
    QTest::newRow("session filled meanwhile") << yuan(3000) << z << "500" << z << yuan(600)
                                              << RefusalText(RefusalCode::WithdrawSessionLimit);
    QTest::newRow("still within everything") << yuan(3000) << z << "500" << yuan(100) << yuan(400) << QString();
}

// Puts a change between check and posting, to prove that PostWithdrawal decides on the state it
// finds and not on the earlier acceptance.
void tst_Withdrawal::recheckAtPosting()
{
    QFETCH(Money, deposit);
    QFETCH(Money, outToday);
    QFETCH(QString, amount);
    QFETCH(Money, otherPosting);
    QFETCH(Money, otherSession);
    QFETCH(QString, refusal);

    AddLedgerRow(kCard, deposit, int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    if (!outToday.isZero())
        AddLedgerRow(kCard, -outToday, int(LedgerAction::TransferOut), kOther, {}, 1);

    const WithdrawalCheck check = CheckWithdrawal(m_session, amount);
    QVERIFY2(check.accepted, qPrintable(check.message()));

    // While the sequence runs: another program takes money from the card, or
    // another withdrawal of this session is posted first.
    if (!otherPosting.isZero()) {
        // The second program lives only in this block, so it is closed before the counts and the
        // posting below.
        OtherProgram other(m_dbPath);
        QVERIFY(other.post(kCard, -otherPosting, QStringLiteral("转出")));
    }
    if (!otherSession.isZero()) {
        // A withdrawal by another panel shows in two places, the ledger and the shared counter,
        // and both must be changed to imitate it.
        AddLedgerRow(kCard, -otherSession, int(LedgerAction::Withdrawal), {}, {}, kSession);
        m_session.withdrawn += otherSession;
    }
    // Taken after the interference, so the comparisons below measure the posting alone.
    const int rowsBefore = CountRows(QStringLiteral("tblAccount"));
    const Money withdrawnBefore = m_session.withdrawn;
    const Money balanceBefore = GetBalance(kCard);

    // Calls PostWithdrawal directly, because the outcome's own session is under test here, also
    // when the posting is refused.
    const WithdrawalOutcome outcome = PostWithdrawal(m_session, check.request);
    if (!refusal.isEmpty()) {
        QVERIFY(!outcome.posted);
        QCOMPARE(outcome.message(), refusal);
        QCOMPARE(outcome.refusal.focus, RefusalFocus::Amount);
        QCOMPARE(CountRows(QStringLiteral("tblAccount")), rowsBefore);
        QCOMPARE(outcome.session.withdrawn, withdrawnBefore);
        QCOMPARE(GetBalance(kCard), balanceBefore);
    } else {
        QVERIFY(outcome.posted);
        QCOMPARE(CountRows(QStringLiteral("tblAccount")), rowsBefore + 1);
        QCOMPARE(GetBalance(kCard), balanceBefore - check.request.amount);
        QCOMPARE(outcome.session.withdrawn, withdrawnBefore + check.request.amount);
    }
    // The transaction is over either way: the connection takes new writes.
    AddLedgerRow(kCard, yuan(1), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
}

void tst_Withdrawal::databaseErrorLeavesNothing()
{
    AddLedgerRow(kCard, yuan(500), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    const WithdrawalCheck check = CheckWithdrawal(m_session, QStringLiteral("100"));
    QVERIFY(check.accepted);
    // Planted after the deposit and the check, so the first write to fail is the insert of the
    // withdrawal row, whose action text this is.
    TestSupport::PlantFailingLedgerInsert(QStringLiteral("取出"));
    const int rowsBefore = CountRows(QStringLiteral("tblAccount"));
    // The exception leaves post() before the session is replaced, so counter, row count and
    // balance must all be those from before.
    QVERIFY_THROWS_EXCEPTION(DbError, post(check.request));
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), rowsBefore);
    QCOMPARE(m_session.withdrawn, Money());
    QCOMPARE(GetBalance(kCard), yuan(500));
}

// The class with Q_OBJECT is declared in this .cpp, so its generated moc code has to be included
// at the end.
QTEST_MAIN(tst_Withdrawal)
#include "tst_withdrawal.moc"
