#include "common/TestSupport.h"
#include "data/records/Recordset.h"
#include "data/session/clsCurrentDb.h"
#include "ledger/Statements.h"
#include "ledger/modAccount.h"

#include <QDate>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <memory>

using TestSupport::AddLedgerRow;
using TestSupport::AddMember;
using TestSupport::ProgramFolder;

namespace {

const QString kCard = QStringLiteral("622200000000001");
const QString kOther = QStringLiteral("622200000000002");

QString dateIn(int year, int month, int day = 15)
{
    return QDate(year, month, day).toString(Qt::ISODate) + QStringLiteral(" 10:30:00");
}

// Each fixture row carries its own amount (a power of two) so that a set of
// amounts names the rows a statement found.
QList<qint64> amountsOf(const RecordsetPtr &records)
{
    // Amounts are brought back to whole yuan and sorted, so a comparison tells which rows were
    // found and says nothing about their order. Order has its own test, which reads through
    // amountsInOrder().
    QList<qint64> amounts;
    const int field = records->fieldIndex(QStringLiteral("Momeny"));
    for (int row = 0; row < records->RecordCount(); ++row)
        amounts.append(records->valueAt(row, field).value<Money>().units() / Money::kScale);
    std::sort(amounts.begin(), amounts.end());
    return amounts;
}

// The logged-in card and the session number the statement buttons ask for.
CardSession sessionOf(const QString &card, qint64 logInCount)
{
    // The last two members start as they do for a session that has posted nothing, so the tests
    // vary just the card and the session number.
    return CardSession{card, logInCount, Money(), false};
}

// The amounts in the order the statement lists its rows.
QList<qint64> amountsInOrder(const RecordsetPtr &records)
{
    QList<qint64> amounts;
    const int field = records->fieldIndex(QStringLiteral("Momeny"));
    for (int row = 0; row < records->RecordCount(); ++row)
        amounts.append(records->valueAt(row, field).value<Money>().units() / Money::kScale);
    return amounts;
}

// Takes its list by value, so a literal can be sorted in place and handed back. Expected sets must
// pass through here because amountsOf() returns ascending amounts: {-1, -2, 512} becomes {-2, -1,
// 512}.
QList<qint64> sorted(QList<qint64> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data. It calls init() and cleanup() around every data row, so no row sees ledger entries
// left by another.
class tst_Statements final : public QObject
{
    Q_OBJECT

private slots:
    void month_data();
    void month();

    void init();
    void cleanup();
    void rows_data();
    void rows();
    void allColumnsInTableOrder();
    void sessionWithoutPostingsIsEmpty();
    void valuesTravelAsParameters();
    void postingOrder_data();
    void postingOrder();

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

void tst_Statements::month_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("month");

    // The expected text separates two refusals: nothing typed, blanks included, is a missing
    // month, while anything typed that gives no month from 1 to 12 is an invalid one. The month
    // column is 0 on refused rows and is not compared there.
    const QString missing = RefusalText(RefusalCode::MonthMissing);
    const QString invalid = RefusalText(RefusalCode::MonthInvalid);
    QTest::newRow("empty") << "" << missing << 0;
    QTest::newRow("blanks") << "   " << missing << 0;
    QTest::newRow("0") << "0" << invalid << 0;
    QTest::newRow("13") << "13" << invalid << 0;
    QTest::newRow("1") << "1" << QString() << 1;
    QTest::newRow("12") << "12" << QString() << 12;
    QTest::newRow("blanks around") << " 7 " << QString() << 7;
    QTest::newRow("leading zero") << "011" << QString() << 11;
    // Fractions are rounded before the range is checked, and an exact half goes to the even
    // neighbour. So 0.5 becomes 0 and is refused, 1.5 and 2.5 both become 2, and 12.5 becomes 12
    // and is accepted, while 12.50001 is past the half, becomes 13 and is refused.
    QTest::newRow("0.5 to even 0") << "0.5" << invalid << 0;
    QTest::newRow("1.5 to even 2") << "1.5" << QString() << 2;
    QTest::newRow("2.5 to even 2") << "2.5" << QString() << 2;
    QTest::newRow("12.5 to even 12") << "12.5" << QString() << 12;
    QTest::newRow("12.50001 up to 13") << "12.50001" << invalid << 0;
    QTest::newRow("2.51 up") << "2.51" << QString() << 3;
    QTest::newRow("0.49 down") << "0.49" << invalid << 0;
    QTest::newRow("0.51 up") << "0.51" << QString() << 1;
    QTest::newRow("trailing point") << "7." << QString() << 7;
    QTest::newRow("leading point") << ".9" << QString() << 1;
    QTest::newRow("plus sign") << "+3" << QString() << 3;
    QTest::newRow("negative") << "-1" << invalid << 0;
    QTest::newRow("negative half") << "-0.5" << invalid << 0;
    QTest::newRow("lone point") << "." << invalid << 0;
    QTest::newRow("two points") << "1.2.3" << invalid << 0;
    QTest::newRow("letters") << "abc" << invalid << 0;
    // Only plain decimal notation counts as a number: 1e1 would be 10, a valid month, yet it is
    // refused, and so is a digit outside ASCII.
    QTest::newRow("exponent") << "1e1" << invalid << 0;
    QTest::newRow("full-width digit") << QStringLiteral("１") << invalid << 0;
    QTest::newRow("16-bit edge") << "32767" << invalid << 0;
    QTest::newRow("past 16 bits") << "32768" << invalid << 0;
    // A number too long for an integer type must end as an ordinary refusal. Length alone is no
    // reason to refuse, though: the next row has 25 digits and still means 12.
    QTest::newRow("huge") << "99999999999999999999999999" << invalid << 0;
    QTest::newRow("huge with leading zeros") << "0000000000000000000000012" << QString() << 12;
}

void tst_Statements::month()
{
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    QFETCH(int, month);

    const MonthCheck check = CheckStatementMonth(text);
    QCOMPARE(RefusalText(check.refusal), refusal);
    // An accepted month has an empty refusal text, so the one column tells both which message is
    // expected and whether the check should pass.
    QCOMPARE(check.accepted, refusal.isEmpty());
    if (check.accepted)
        QCOMPARE(check.month, month);
    else
        QCOMPARE(check.refusal.focus, RefusalFocus::Month);
}

void tst_Statements::init()
{
    // The folder has to exist before the database, and the database before the members and ledger
    // rows that are written into it.
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    AddMember(kCard, QStringLiteral("123456"));
    AddMember(kOther, QStringLiteral("654321"), QStringLiteral("李四"));

    const QDate today = QDate::currentDate();
    const int year = today.year();
    // January stands for the other month except in January itself, when it is February. It is
    // therefore neither the current month nor December, so the 64 row never mixes with the current
    // rows or with the 128 row.
    const int otherMonth = today.month() == 1 ? 2 : 1;
    const QString now;   // "" = the database's own time stamp

    AddLedgerRow(kCard, Money::fromYuan(-1), int(LedgerAction::Withdrawal), {}, {}, 3, now);
    AddLedgerRow(kCard, Money::fromYuan(-2), int(LedgerAction::TransferOut), kOther, {}, 3, now);
    AddLedgerRow(kCard, Money::fromYuan(-4), int(LedgerAction::Withdrawal), {}, {}, 2, now);
    AddLedgerRow(kCard, Money::fromYuan(8), int(LedgerAction::Deposit), {}, QStringLiteral("admin"), 0, now);
    // This row belongs to the other card but shares session 3, so 16 would turn up in the session
    // statement if the query forgot to filter by card.
    AddLedgerRow(kOther, Money::fromYuan(16), int(LedgerAction::TransferIn), kCard, {}, 3, now);
    // Same month as today but a year earlier: it shows that the month statements compare the year
    // as well. The 256 row does the same for a named December.
    AddLedgerRow(kCard, Money::fromYuan(-32), int(LedgerAction::Withdrawal), {}, {}, 1, dateIn(year - 1, today.month()));
    AddLedgerRow(kCard, Money::fromYuan(64), int(LedgerAction::Deposit), {}, QStringLiteral("admin"), 0,
                 dateIn(year, otherMonth));
    AddLedgerRow(kCard, Money::fromYuan(128), int(LedgerAction::Deposit), {}, QStringLiteral("admin"), 0,
                 dateIn(year, 12, 20));
    AddLedgerRow(kCard, Money::fromYuan(256), int(LedgerAction::Deposit), {}, QStringLiteral("admin"), 0,
                 dateIn(year - 1, 12, 20));
    AddLedgerRow(kCard, Money::fromYuan(512), int(LedgerAction::TransferIn), kOther, {}, 3, now);
    // An incoming transfer can carry a session number higher than the card's own postings. This 5
    // is the highest number on the card, which is why the next login is expected to be 6.
    AddLedgerRow(kCard, Money::fromYuan(1024), int(LedgerAction::TransferIn), kOther, {}, 5, now);
    // A counter deposit stored with an explicit 0 as its session number.
    CurrentDb().ExeSql(QStringLiteral(
                           R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "ManagerID", "LogInCount"))"
                           R"( VALUES (?, ?, '存入', 'admin', 0))"),
                       {kCard, Money::fromYuan(2048).units()});
}

void tst_Statements::cleanup()
{
    m_folder.reset();
}

void tst_Statements::rows_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("session");
    QTest::addColumn<int>("month");
    QTest::addColumn<QList<qint64>>("amounts");

    const QDate today = QDate::currentDate();
    const bool december = today.month() == 12;
    const int otherMonth = today.month() == 1 ? 2 : 1;
    // Left out are 16, which is the other card's, and -32, which is last year's. In December the
    // row dated the 20th falls in the current month too, so 128 joins the set whatever the day of
    // the run.
    QList<qint64> thisMonth{-1, -2, -4, 8, 512, 1024, 2048};
    if (december)
        thisMonth.append(128);

    QTest::newRow("this session") << int(StatementKind::ThisSession) << "3" << 0 << sorted({-1, -2, 512});
    QTest::newRow("an earlier session") << int(StatementKind::ThisSession) << "2" << 0 << sorted({-4});
    QTest::newRow("incoming transfer of session 5") << int(StatementKind::ThisSession) << "5" << 0
                                                    << sorted({1024});
    QTest::newRow("current month") << int(StatementKind::CurrentMonth) << "3" << 0 << sorted(thisMonth);
    QTest::newRow("named current month") << int(StatementKind::NamedMonth) << "3" << today.month()
                                         << sorted(thisMonth);
    QTest::newRow("named other month") << int(StatementKind::NamedMonth) << "3" << otherMonth << sorted({64});
    // A named month means that month of the current year, so 128 is expected and last year's 256
    // is not. In December the named month is also the current one and brings all its rows.
    QTest::newRow("named December") << int(StatementKind::NamedMonth) << "3" << 12
                                    << sorted(december ? thisMonth : QList<qint64>{128});
    QTest::newRow("all") << int(StatementKind::All) << "3" << 0
                         << sorted({-1, -2, -4, 8, -32, 64, 128, 256, 512, 1024, 2048});
}

void tst_Statements::rows()
{
    QFETCH(int, kind);
    QFETCH(QString, session);
    QFETCH(int, month);
    QFETCH(QList<qint64>, amounts);

    // Session and month are passed for every kind. The expected sets show which of them count:
    // session 3 does not narrow the month statements, and month 0 does no harm where no month is
    // named.
    const StatementQuery query = BuildStatementQuery(StatementKind(kind), sessionOf(kCard, session.toLongLong()), month);
    RecordsetPtr records = OpenStatement(query);
    QCOMPARE(amountsOf(records), amounts);
    // Every row is the card's own.
    for (int row = 0; row < records->RecordCount(); ++row)
        QCOMPARE(records->valueAt(row, records->fieldIndex(QStringLiteral("CardID"))).toString(), kCard);
}

void tst_Statements::allColumnsInTableOrder()
{
    // The expected order is read from the table itself, so a column added to the ledger has to
    // appear in all four statements without a change here.
    QStringList tableOrder = TestSupport::TableColumns(QStringLiteral("tblAccount"));
    // A server's ledger keeps its posting order in one more column, last, that
    // no statement shows.
    if (TestSupport::OnServer())
        QCOMPARE(tableOrder.takeLast(), QStringLiteral("rowid"));
    QVERIFY(tableOrder.contains(QStringLiteral("Momeny")));

    for (StatementKind kind : {StatementKind::ThisSession, StatementKind::CurrentMonth, StatementKind::NamedMonth,
                               StatementKind::All}) {
        // Month 12 matters to the named month alone, and the fixture has a row there in any month
        // of the year.
        RecordsetPtr records = OpenStatement(BuildStatementQuery(kind, sessionOf(kCard, 3), 12));
        QStringList fields;
        for (int i = 0; i < records->fieldCount(); ++i)
            fields.append(records->fieldName(i));
        QCOMPARE(fields, tableOrder);
    }
}

void tst_Statements::sessionWithoutPostingsIsEmpty()
{
    // The highest session number on the card is 5, so the next one is 6 and no row carries it yet.
    // A statement opened right after login must be an empty recordset, not an error.
    const qint64 next = NextLogInCount(kCard);
    QCOMPARE(next, qint64(6));
    RecordsetPtr records = OpenStatement(BuildStatementQuery(StatementKind::ThisSession, sessionOf(kCard, next)));
    QCOMPARE(records->RecordCount(), 0);
}

void tst_Statements::valuesTravelAsParameters()
{
    // Pasted into the SQL text, the quote would end the card literal and the OR would make the
    // condition true for other rows. Bound as a value, it is just a card number that no row has.
    const QString hostile = kCard + QStringLiteral("' OR '1'='1");
    for (StatementKind kind : {StatementKind::ThisSession, StatementKind::CurrentMonth, StatementKind::NamedMonth,
                               StatementKind::All}) {
        const StatementQuery query = BuildStatementQuery(kind, sessionOf(hostile, 3), 1);
        QVERIFY(!query.sql.contains(hostile));
        // The card is expected as the first bound value for every kind, so the order of the
        // placeholders is part of what is checked.
        QCOMPARE(query.values.first().toString(), hostile);
        // Zero rows means something here because the real card has rows for all four kinds. Month
        // 1 is covered too: it is either the current month or the other month of the fixture.
        QCOMPARE(OpenStatement(query)->RecordCount(), 0);
    }
}

void tst_Statements::postingOrder_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("this session") << int(StatementKind::ThisSession);
    QTest::newRow("current month") << int(StatementKind::CurrentMonth);
    QTest::newRow("named month") << int(StatementKind::NamedMonth);
    QTest::newRow("all") << int(StatementKind::All);
}

void tst_Statements::postingOrder()
{
    QFETCH(int, kind);
    // Rows of one card added out of date order, three of them in the same
    // second; neither their amounts nor the order they were added follow the
    // dates, so no index of the table lists them by posting.
    const QString card = QStringLiteral("622200000000009");
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    const auto at = [&day](const char *time) { return day + QLatin1Char(' ') + QLatin1String(time); };
    // All five rows share session 7 and today's date, so each of the four kinds selects the whole
    // set and one expected list serves them all.
    AddLedgerRow(card, Money::fromYuan(40), int(LedgerAction::TransferIn), kOther, {}, 7, at("10:00:00"));
    AddLedgerRow(card, Money::fromYuan(30), int(LedgerAction::TransferIn), kOther, {}, 7, at("09:00:00"));
    AddLedgerRow(card, Money::fromYuan(-20), int(LedgerAction::Withdrawal), {}, {}, 7, at("10:00:00"));
    AddLedgerRow(card, Money::fromYuan(10), int(LedgerAction::TransferIn), kOther, {}, 7, at("10:00:00"));
    AddLedgerRow(card, Money::fromYuan(50), int(LedgerAction::TransferIn), kOther, {}, 7, at("00:00:01"));

    const StatementQuery query =
        BuildStatementQuery(StatementKind(kind), sessionOf(card, 7), QDate::currentDate().month());
    // Sorted by time first: 50 at 00:00:01, then 30 at 09:00:00. The three rows of 10:00:00 keep
    // the order in which they were added, 40, -20, 10, so the time alone is not enough as a sort
    // key.
    QCOMPARE(amountsInOrder(OpenStatement(query)), (QList<qint64>{50, 30, 40, -20, 10}));
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included below, after
// the class is complete.
QTEST_MAIN(tst_Statements)
#include "tst_statements.moc"
