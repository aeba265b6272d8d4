// Ledger operations: balances, postings, session numbers and today's outgoing sum.

#include "common/TestSupport.h"
#include "data/records/Recordset.h"
#include "data/StoredDate.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/modAccount.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

namespace {

const QString kCard = QStringLiteral("622200000000001");
const QString kOther = QStringLiteral("622200000000002");

Money money(const char *text)
{
    const std::optional<Money> m = Money::parse(QString::fromLatin1(text));
    if (!m)
        qFatal("bad money literal %s", text);
    return *m;
}

// One ledger row as the database holds it: column name → value (null invalid).
QVariantMap onlyRow()
{
    QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(R"(SELECT * FROM "tblAccount")"));
    QVariantMap row;
    if (!q.next())
        return row;
    for (const char *name : {"CardID", "Momeny", "Action", "FlagCardID", "ManagerID", "LogInCount", "date"}) {
        const QVariant v = q.value(QLatin1String(name));
        row.insert(QLatin1String(name), v.isNull() ? QVariant() : v);
    }
    if (q.next())
        row.insert(QStringLiteral("second row"), true);
    return row;
}

} // namespace

class TstModAccount final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void actionTexts_data();
    void actionTexts();
    void balance_data();
    void balance();
    void nextLogInCount_data();
    void nextLogInCount();
    void sessionWithoutPostingsGetsSameNumber();
    void plainPostingKeepsDefaults();
    void postingStoresEverySetColumn();
    void transferRowsMirrorEachOther();
    void todayOutgoing();
    void totalsFollowEveryWrite_data();
    void totalsFollowEveryWrite();

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

void TstModAccount::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
}

void TstModAccount::cleanup()
{
    m_folder.reset();
}

void TstModAccount::actionTexts_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("text");
    QTest::newRow("Deposit") << 0 << QStringLiteral("存入");
    QTest::newRow("Withdrawal") << 1 << QStringLiteral("取出");
    QTest::newRow("TransferIn") << 2 << QStringLiteral("转入");
    QTest::newRow("TransferOut") << 3 << QStringLiteral("转出");
}

void TstModAccount::actionTexts()
{
    QFETCH(int, action);
    QFETCH(QString, text);
    QCOMPARE(LedgerActionText(static_cast<LedgerAction>(action)), text);
}

void TstModAccount::balance_data()
{
    QTest::addColumn<QStringList>("amounts");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no rows") << QStringList{} << QStringLiteral("0");
    QTest::newRow("100 - 50") << QStringList{QStringLiteral("100"), QStringLiteral("-50")} << QStringLiteral("50");
    QTest::newRow("cents") << QStringList{QStringLiteral("0.5"), QStringLiteral("0.25")} << QStringLiteral("0.75");
    QTest::newRow("ten-thousandths") << QStringList{QStringLiteral("0.1"), QStringLiteral("0.2"), QStringLiteral("-0.3")}
                                     << QStringLiteral("0");
    QTest::newRow("overdrawn") << QStringList{QStringLiteral("10"), QStringLiteral("-10.0001")}
                               << QStringLiteral("-0.0001");
    QTest::newRow("large") << QStringList{QStringLiteral("900000000000"), QStringLiteral("0.0001")}
                           << QStringLiteral("900000000000.0001");
}

void TstModAccount::balance()
{
    QFETCH(QStringList, amounts);
    QFETCH(QString, expected);
    for (const QString &a : amounts) {
        const Money m = *Money::parse(a);
        PostLedgerEntry(kCard, m, m.isNegative() ? LedgerAction::Withdrawal : LedgerAction::Deposit, {}, {}, 0);
    }
    // Another card's rows never count.
    PostLedgerEntry(kOther, money("777"), LedgerAction::Deposit, {}, {}, 0);
    QCOMPARE(GetBalance(kCard).toString(), expected);
    QCOMPARE(GetBalance(QStringLiteral("000000000000000")), Money());
}

void TstModAccount::nextLogInCount_data()
{
    QTest::addColumn<QList<qint64>>("counts");   // one row each; 0 = a counter deposit
    QTest::addColumn<qint64>("expected");
    QTest::newRow("no rows") << QList<qint64>{} << qint64(1);
    QTest::newRow("counter deposits only") << QList<qint64>{0, 0} << qint64(1);
    QTest::newRow("sessions 1 to 4") << QList<qint64>{1, 2, 3, 4} << qint64(5);
    QTest::newRow("out of order, deposits between") << QList<qint64>{3, 0, 1, 3} << qint64(4);
    QTest::newRow("beyond 32 bits") << QList<qint64>{5000000000LL} << qint64(5000000001LL);
}

void TstModAccount::nextLogInCount()
{
    QFETCH(QList<qint64>, counts);
    QFETCH(qint64, expected);
    for (qint64 c : counts)
        PostLedgerEntry(kCard, money("1"), c == 0 ? LedgerAction::Deposit : LedgerAction::Withdrawal, {},
                        c == 0 ? QStringLiteral("admin") : QString(), c);
    PostLedgerEntry(kOther, money("1"), LedgerAction::Withdrawal, {}, {}, 99);
    QCOMPARE(NextLogInCount(kCard), expected);
}

void TstModAccount::sessionWithoutPostingsGetsSameNumber()
{
    PostLedgerEntry(kCard, money("-50"), LedgerAction::Withdrawal, {}, {}, 1);
    const qint64 first = NextLogInCount(kCard);
    QCOMPARE(first, qint64(2));
    QCOMPARE(NextLogInCount(kCard), first);   // the session posted nothing
    PostLedgerEntry(kCard, money("-50"), LedgerAction::Withdrawal, {}, {}, first);
    QCOMPARE(NextLogInCount(kCard), qint64(3));
}

void TstModAccount::plainPostingKeepsDefaults()
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    PostLedgerEntry(kCard, money("100"), LedgerAction::Deposit, QString(), QString(), 0);
    const QVariantMap row = onlyRow();
    QVERIFY(!row.contains(QStringLiteral("second row")));
    QCOMPARE(row.value(QStringLiteral("CardID")).toString(), kCard);
    QCOMPARE(row.value(QStringLiteral("Momeny")).toLongLong(), 1000000LL);
    QCOMPARE(row.value(QStringLiteral("Action")).toString(), QStringLiteral("存入"));
    QVERIFY(!row.value(QStringLiteral("FlagCardID")).isValid());
    QVERIFY(!row.value(QStringLiteral("ManagerID")).isValid());
    QVERIFY(!row.value(QStringLiteral("LogInCount")).isValid());
    const QDateTime date = Recordset::typedValue(QStringLiteral("date"), row.value(QStringLiteral("date"))).toDateTime();
    QVERIFY(date >= before && date <= QDateTime::currentDateTime().addSecs(1));
}

void TstModAccount::postingStoresEverySetColumn()
{
    PostLedgerEntry(kCard, money("250.5"), LedgerAction::Deposit, QString(), QStringLiteral("张经理"), 0);
    const QVariantMap row = onlyRow();
    QCOMPARE(row.value(QStringLiteral("Momeny")).toLongLong(), 2505000LL);
    QCOMPARE(row.value(QStringLiteral("ManagerID")).toString(), QStringLiteral("张经理"));
    QVERIFY(!row.value(QStringLiteral("FlagCardID")).isValid());
    QVERIFY(!row.value(QStringLiteral("LogInCount")).isValid());
}

void TstModAccount::transferRowsMirrorEachOther()
{
    const Money amount = money("123.45");
    PostLedgerEntry(kCard, -amount, LedgerAction::TransferOut, kOther, {}, 7);
    PostLedgerEntry(kOther, amount, LedgerAction::TransferIn, kCard, {}, 7);

    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral(R"(SELECT * FROM "tblAccount" ORDER BY rowid)"));
    QCOMPARE(rs->RecordCount(), 2);
    QCOMPARE(rs->text(QStringLiteral("CardID")), kCard);
    QCOMPARE(rs->value(QStringLiteral("Momeny")).value<Money>(), -amount);
    QCOMPARE(rs->text(QStringLiteral("Action")), QStringLiteral("转出"));
    QCOMPARE(rs->text(QStringLiteral("FlagCardID")), kOther);
    QCOMPARE(rs->text(QStringLiteral("LogInCount")), QStringLiteral("7"));
    rs->MoveNext();
    QCOMPARE(rs->text(QStringLiteral("CardID")), kOther);
    QCOMPARE(rs->value(QStringLiteral("Momeny")).value<Money>(), amount);
    QCOMPARE(rs->text(QStringLiteral("Action")), QStringLiteral("转入"));
    QCOMPARE(rs->text(QStringLiteral("FlagCardID")), kCard);
    QCOMPARE(rs->text(QStringLiteral("LogInCount")), QStringLiteral("7"));
    QCOMPARE(GetBalance(kCard) + GetBalance(kOther), Money());
}

void TstModAccount::todayOutgoing()
{
    const QString yesterday =
        QDateTime::currentDateTime().addDays(-1).toString(kStoredDateFormat);
    const QString earlyToday = QDateTime(QDate::currentDate(), QTime(0, 0, 0)).toString(kStoredDateFormat);
    QCOMPARE(TodayOutgoing(kCard), Money());

    AddLedgerRow(kCard, money("-200"), 1, {}, {}, 1, yesterday);       // yesterday: not counted
    AddLedgerRow(kCard, money("1000"), 0, {}, QStringLiteral("admin"));  // incoming: not counted
    AddLedgerRow(kOther, money("-70"), 1, {}, {}, 1);                   // another card
    AddLedgerRow(kCard, money("-30"), 1, {}, {}, 2, earlyToday);
    PostLedgerEntry(kCard, money("-100"), LedgerAction::Withdrawal, {}, {}, 2);
    PostLedgerEntry(kCard, money("-50.5"), LedgerAction::TransferOut, kOther, {}, 2);
    QCOMPARE(TodayOutgoing(kCard), money("-180.5"));
    QCOMPARE(GetBalance(kCard), money("619.5"));
}

void TstModAccount::totalsFollowEveryWrite_data()
{
    // Written straight into the ledger, as any program with access may: the
    // totals the database keeps follow every row, whoever writes it.
    QTest::addColumn<QStringList>("statements");
    const QString insert = QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action") VALUES )");
    QTest::newRow("rows added") << QStringList{insert + QStringLiteral("('622200000000001', 7, '存入')"),
                                               insert + QStringLiteral("('622200000000001', -3, '取出')")};
    QTest::newRow("a row deleted") << QStringList{
        insert + QStringLiteral("('622200000000001', 7, '存入')"),
        QStringLiteral(R"(DELETE FROM "tblAccount" WHERE "Momeny" = 7)")};
    QTest::newRow("amount changed") << QStringList{
        QStringLiteral(R"(UPDATE "tblAccount" SET "Momeny" = "Momeny" * 3 WHERE "CardID" = '622200000000001')")};
    QTest::newRow("card changed") << QStringList{
        QStringLiteral(R"(UPDATE "tblAccount" SET "CardID" = '622200000000002' WHERE "Momeny" > 0)")};
    QTest::newRow("card in other letters") << QStringList{insert + QStringLiteral("('AB22', 5, '存入')"),
                                                          insert + QStringLiteral("('ab22', 6, '存入')")};
    QTest::newRow("row without a card") << QStringList{
        insert + QStringLiteral("(NULL, 9, '存入')"),
        QStringLiteral(R"(UPDATE "tblAccount" SET "CardID" = NULL WHERE "Momeny" < 0)")};
    QTest::newRow("largest amounts") << QStringList{
        insert + QStringLiteral("('622200000000003', 9223372036854775807, '存入')"),
        insert + QStringLiteral("('622200000000003', -9223372036854775807, '取出')"),
        insert + QStringLiteral("('622200000000003', -4294967297, '取出')")};
    QTest::newRow("every row deleted") << QStringList{QStringLiteral(R"(DELETE FROM "tblAccount")")};
    if (OnServer())
        QTest::newRow("ledger truncated") << QStringList{QStringLiteral(R"(TRUNCATE "tblAccount")"),
                                                         insert + QStringLiteral("('622200000000001', 3, '存入')")};
}

void TstModAccount::totalsFollowEveryWrite()
{
    QFETCH(QStringList, statements);
    PostLedgerEntry(kCard, money("100"), LedgerAction::Deposit, {}, {}, 0);
    PostLedgerEntry(kCard, money("-30.5"), LedgerAction::Withdrawal, {}, {}, 1);
    PostLedgerEntry(kOther, money("0.0001"), LedgerAction::Deposit, {}, {}, 0);
    for (const QString &statement : statements)
        CurrentDb().ExeSql(statement);
    QCOMPARE(CardsWithWrongTotals(), QStringList());
    for (const QString &card : {kCard, kOther, QStringLiteral("622200000000003"), QStringLiteral("ab22")}) {
        // Summed in two halves, as a single sum of the largest amounts
        // would leave the 64-bit range on the way.
        const QVariantList halves =
            CurrentDb()
                .FirstRow(QStringLiteral(R"(SELECT COALESCE(SUM("Momeny" >> 32), 0), COALESCE(SUM("Momeny" & 4294967295), 0) )"
                                         R"(FROM "tblAccount" WHERE "CardID" = ?)"),
                          {card})
                .value_or(QVariantList{0, 0});
        const __int128 fresh = (__int128(halves.at(0).toLongLong()) << 32) + halves.at(1).toLongLong();
        QVERIFY(GetBalance(card).units() == fresh);
    }
}

QTEST_MAIN(TstModAccount)
#include "tst_modaccount.moc"
