// The upgrade of a database made by an older program, one step at a time:
// from each earlier schema version the database comes up to the present one
// when it is opened, its rows kept, the objects of every later version made
// and filled from what is there (the card index, each card's total); a
// database of a newer program is refused untouched.

#include "common/TestSupport.h"
#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/schema/SchemaDescription.h"
#include "data/session/clsCurrentDb.h"
#include "ledger/CounterDeposit.h"
#include "ledger/modAccount.h"

#include <QTest>

#include <memory>

using namespace TestSupport;

namespace {

const QString kCard = QStringLiteral("622200000000001");
const QString kLetters = QStringLiteral("ab2200000000007");   // written in both letter cases

int storedVersion()
{
    return CurrentDb()
        .FirstValue(OnServer() ? QStringLiteral(R"(SELECT max("version") FROM "CorvanSchema")")
                               : QStringLiteral("PRAGMA user_version"))
        .value_or(QVariant())
        .toInt();
}

Money freshSum(const QString &card)
{
    return Money::fromUnits(CurrentDb()
                                .FirstValue(QStringLiteral(R"(SELECT COALESCE(SUM("Momeny"), 0) FROM "tblAccount" WHERE "CardID" = ?)"),
                                            {card})
                                .value_or(QVariant())
                                .toLongLong());
}

} // namespace

class tst_SchemaUpgrade final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void upgradesFrom_data();
    void upgradesFrom();
    void newerVersionIsRefused();

private:
    std::unique_ptr<ProgramFolder> m_folder;
    QString m_location;
};

void tst_SchemaUpgrade::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_location = m_folder->createDatabase();
    AddMember(kCard, QStringLiteral("123456"));
    AddMember(kLetters, QStringLiteral("654321"), QStringLiteral("李四"));
    AddLedgerRow(kCard, Money::fromYuan(1000), 0);
    AddLedgerRow(kCard, -Money::fromYuan(250), 1, {}, {}, 3);
    AddLedgerRow(kLetters, Money::fromUnits(12345), 0);
    AddLedgerRow(kLetters.toUpper(), Money::fromUnits(1), 0);
}

void tst_SchemaUpgrade::cleanup()
{
    CloseDatabase();
    m_folder.reset();
}

void tst_SchemaUpgrade::upgradesFrom_data()
{
    QTest::addColumn<int>("version");
    for (int version = 1; version < Schema::kVersion; ++version)
        QTest::addRow("%d to %d", version, Schema::kVersion) << version;
}

void tst_SchemaUpgrade::upgradesFrom()
{
    QFETCH(int, version);
    MakeOlderDatabase(version);
    // Rows an older program adds: no total, no index keeps them yet.
    AddLedgerRow(kCard, Money::fromYuan(5), 0);
    AddMember(QStringLiteral("622200000000999"), QStringLiteral("111111"));
    QCOMPARE(storedVersion(), version);
    CloseDatabase();

    // The next session brings it up to date, in one go.
    QCOMPARE(GetBalance(kCard), Money::fromYuan(755));
    QCOMPARE(storedVersion(), Schema::kVersion);
    QCOMPARE(GetBalance(kLetters), Money::fromUnits(12346));
    QCOMPARE(GetBalance(kLetters.toUpper()), Money::fromUnits(12346));
    QCOMPARE(CardsWithWrongTotals(), QStringList());
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 5);
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 3);
    QCOMPARE(CountRows(QStringLiteral("CorvanPostings")), 0);
    // Every part works: a posting keeps its key and moves the total.
    const QString key = NewPostingKey();
    QVERIFY(BookCounterDeposit(kCard, QStringLiteral("45"), QStringLiteral("admin"), key).posted);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(800));
    QCOMPARE(freshSum(kCard), Money::fromYuan(800));
    QCOMPARE(CountRows(QStringLiteral("CorvanPostings")), 1);
    QCOMPARE(CardsWithWrongTotals(), QStringList());
    // Opening it once more changes nothing (the program's own objects pass).
    CloseDatabase();
    QCOMPARE(GetBalance(kCard), Money::fromYuan(800));
    QCOMPARE(storedVersion(), Schema::kVersion);
}

void tst_SchemaUpgrade::newerVersionIsRefused()
{
    CurrentDb().ExeSql(OnServer() ? QStringLiteral(R"(UPDATE "CorvanSchema" SET "version" = %1)").arg(Schema::kVersion + 1)
                                  : QStringLiteral("PRAGMA user_version = %1").arg(Schema::kVersion + 1));
    CloseDatabase();
    try {
        GetBalance(kCard);
        QFAIL("a database of a newer program was used");
    } catch (const DbError &error) {
        QVERIFY2(error.message().contains(QStringLiteral("较新版本")), qPrintable(error.message()));
        QVERIFY2(error.message().contains(QString::number(Schema::kVersion + 1)), qPrintable(error.message()));
    }
    // Untouched: its rows and its version are as they were.
    {
        OtherProgram other(m_location);
        QCOMPARE(other.amounts(kCard), QStringLiteral("1000,-250"));
    }
}

QTEST_MAIN(tst_SchemaUpgrade)
#include "tst_schema_upgrade.moc"
