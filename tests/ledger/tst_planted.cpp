// Objects planted in the database by someone with access to it: a trigger or
// rewrite rule that makes a posting (or a password change) write nothing and
// report no error. Made before the program opens the database, it is refused
// at opening with one message naming it; made while the program runs, every
// posting it swallows fails instead of being reported as done, and nothing of
// the operation stays.

#include "common/TestSupport.h"
#include "data/DbError.h"
#include "data/keys/Password.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/CounterDeposit.h"
#include "ledger/PinChange.h"
#include "ledger/Transfer.h"
#include "ledger/Withdrawal.h"
#include "ledger/modAccount.h"

#include <QTest>

#include <memory>

using namespace TestSupport;

namespace {

const QString kCard = QStringLiteral("622200000000001");
const QString kTarget = QStringLiteral("622200000000002");

QString storedHash(const QString &card)
{
    return ResultText(LookupField(QStringLiteral("tblMember"), QStringLiteral("CardPsw"), {{QStringLiteral("卡号"), card}}));
}

} // namespace

class tst_Planted final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void refusedAtOpen_data();
    void refusedAtOpen();
    void swallowedWithdrawalFails_data();
    void swallowedWithdrawalFails();
    void transferWithOneRowSwallowedLeavesNone_data();
    void transferWithOneRowSwallowedLeavesNone();
    void swallowedDepositFails();
    void swallowedPinChangeFails_data();
    void swallowedPinChangeFails();
    void pinChangeOfAGoneMemberFails();
    void refusedAtOpenOnEveryWrittenTable_data();
    void refusedAtOpenOnEveryWrittenTable();
    void postingChangedBehindItsBackFails_data();
    void postingChangedBehindItsBackFails();

private:
    void addPlantingRows();

    std::unique_ptr<ProgramFolder> m_folder;
    QString m_location;
    CardSession m_session;
};

void tst_Planted::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_location = m_folder->createDatabase();
    AddMember(kCard, QStringLiteral("123456"));
    AddMember(kTarget, QStringLiteral("654321"), QStringLiteral("李四"));
    AddLedgerRow(kCard, Money::fromYuan(800), int(LedgerAction::Deposit), {}, QStringLiteral("admin"));
    m_session = CardSession{kCard, 4, Money(), false};
}

void tst_Planted::cleanup()
{
    m_folder.reset();
}

// A trigger on every engine; a rewrite rule where the engine has them.
void tst_Planted::addPlantingRows()
{
    QTest::addColumn<bool>("asRule");
    QTest::newRow("trigger") << false;
    if (OnServer())
        QTest::newRow("rewrite rule") << true;
}

void tst_Planted::refusedAtOpen_data()
{
    addPlantingRows();
}

void tst_Planted::refusedAtOpen()
{
    QFETCH(bool, asRule);
    const QString planted = PlantSwallowedLedgerInsert({}, asRule);
    CloseDatabase();

    // The next session refuses the database, naming the object; nothing is
    // posted through it.
    try {
        PostLedgerEntry(kCard, Money::fromYuan(1), LedgerAction::Deposit, {}, QStringLiteral("admin"), 0);
        QFAIL("a database with a planted object was used");
    } catch (const DbError &error) {
        QVERIFY2(error.message().contains(planted), qPrintable(error.message()));
        QVERIFY2(error.message().contains(QStringLiteral("tblAccount")), qPrintable(error.message()));
        QVERIFY2(error.message().contains(QStringLiteral("不是本程序建立的")), qPrintable(error.message()));
    }
    QVERIFY_THROWS_EXCEPTION(DbError, GetBalance(kCard));

    // Without it the database is used again, with its rows as they were.
    CloseDatabase();
    RemovePlanted(m_location, planted, QStringLiteral("tblAccount"), asRule);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(800));
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 1);
}

void tst_Planted::swallowedWithdrawalFails_data()
{
    addPlantingRows();
}

void tst_Planted::swallowedWithdrawalFails()
{
    QFETCH(bool, asRule);
    const WithdrawalCheck check = CheckWithdrawal(m_session, QStringLiteral("100"));
    QVERIFY(check.accepted);
    PlantSwallowedLedgerInsert({}, asRule);
    std::optional<WithdrawalOutcome> outcome;
    try {
        outcome = PostWithdrawal(m_session, check.request);
    } catch (const DbError &error) {
        // The posting reads its rows back before its COMMIT: a row that is
        // not there fails it, nothing posted.
        Q_UNUSED(asRule)
        QVERIFY2(error.message().contains(QStringLiteral("没有记账")), qPrintable(error.message()));
    }
    QVERIFY2(!outcome, qPrintable(outcome ? outcome->message() : QString()));
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 1);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(800));
}

void tst_Planted::transferWithOneRowSwallowedLeavesNone_data()
{
    QTest::addColumn<bool>("asRule");
    QTest::addColumn<QString>("swallowed");
    for (const QString &action : {QStringLiteral("转出"), QStringLiteral("转入")}) {
        QTest::newRow(qPrintable(QStringLiteral("trigger on ") + action)) << false << action;
        if (OnServer())
            QTest::newRow(qPrintable(QStringLiteral("rule on ") + action)) << true << action;
    }
}

// A transfer that wrote fewer than its two rows fails and leaves neither.
void tst_Planted::transferWithOneRowSwallowedLeavesNone()
{
    QFETCH(bool, asRule);
    QFETCH(QString, swallowed);
    const TransferCheck check = CheckTransfer(m_session, kTarget, QStringLiteral("300"));
    QVERIFY(check.accepted);
    PlantSwallowedLedgerInsert(QStringLiteral("NEW.\"Action\" = '%1'").arg(swallowed), asRule);
    QVERIFY_THROWS_EXCEPTION(DbError, PostTransfer(m_session, check.request));
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 1);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(800));
    QCOMPARE(GetBalance(kTarget), Money());
}

void tst_Planted::swallowedDepositFails()
{
    PlantSwallowedLedgerInsert();
    std::optional<DepositOutcome> outcome;
    try {
        outcome = BookCounterDeposit(kCard, QStringLiteral("100"), QStringLiteral("admin"));
    } catch (const DbError &error) {
        QVERIFY2(error.message().contains(QStringLiteral("没有记账")), qPrintable(error.message()));
    }
    QVERIFY2(!outcome, qPrintable(outcome ? outcome->message() : QString()));
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 1);
}

void tst_Planted::swallowedPinChangeFails_data()
{
    addPlantingRows();
}

// The card password's UPDATE changed no row: no "密码成功修改" follows, and the
// old password still opens the card.
void tst_Planted::swallowedPinChangeFails()
{
    QFETCH(bool, asRule);
    const QString before = storedHash(kCard);
    PlantSwallowedMemberUpdate(asRule);
    try {
        ChangeCardPin(kCard, QStringLiteral("999999"));
        QFAIL("a password change that changed nothing was taken");
    } catch (const DbError &error) {
        QVERIFY2(error.message().startsWith(QString::fromUtf16(kPinNotChanged)), qPrintable(error.message()));
    }
    QCOMPARE(storedHash(kCard), before);
    QVERIFY(VerifyPassword(before, QStringLiteral("123456")));
}

void tst_Planted::pinChangeOfAGoneMemberFails()
{
    // The member is deleted while the terminal's sequence runs.
    CurrentDb().ExeSql(QStringLiteral(R"(DELETE FROM "tblMember" WHERE "卡号" = ?)"), {kCard});
    QVERIFY_THROWS_EXCEPTION(DbError, ChangeCardPin(kCard, QStringLiteral("999999")));
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 1);
}

void tst_Planted::refusedAtOpenOnEveryWrittenTable_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("plant");   // statements, separated by ";;"
    QTest::addColumn<QString>("named");   // what the refusal names
    if (OnServer()) {
        const QString function = QStringLiteral(
            R"(CREATE FUNCTION "tstNothing"() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;;)");
        for (const char *table : {"CorvanPostings", "CorvanSchema", "tblUser", "tblMember"})
            QTest::newRow(table) << table
                                 << function + QStringLiteral(R"(CREATE TRIGGER "tstPlanted" AFTER INSERT ON "%1" )"
                                                              R"(FOR EACH ROW EXECUTE FUNCTION "tstNothing"())")
                                                   .arg(QLatin1String(table))
                                 << "tstPlanted";
        QTest::newRow("rule on the keys") << "CorvanPostings"
                                          << R"(CREATE RULE "tstRule" AS ON INSERT TO "CorvanPostings" DO ALSO NOTIFY x)"
                                          << "tstRule";
        QTest::newRow("policy") << "tblAccount"
                                << R"(CREATE POLICY "tstPolicy" ON "tblAccount" USING ("Momeny" > 0))"
                                << "tstPolicy";
        QTest::newRow("row security") << "tblAccount" << R"(ALTER TABLE "tblAccount" ENABLE ROW LEVEL SECURITY)"
                                      << "ROW LEVEL SECURITY";
        QTest::newRow("trigger on the totals") << "CorvanCardTotals"
                                               << function + QStringLiteral(R"(CREATE TRIGGER "tstPlanted" BEFORE UPDATE ON )"
                                                                            R"("CorvanCardTotals" FOR EACH ROW EXECUTE FUNCTION "tstNothing"())")
                                               << "tstPlanted";
        // The program's own trigger that keeps the totals, switched off or
        // made to run other code, is no longer its own.
        QTest::newRow("totals trigger off") << "tblAccount"
                                            << R"(ALTER TABLE "tblAccount" DISABLE TRIGGER "CorvanCardTotalsAdded")"
                                            << "CorvanCardTotalsAdded";
        QTest::newRow("totals code replaced")
            << "tblAccount"
            << R"(CREATE OR REPLACE FUNCTION "CorvanKeepCardTotals"() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$)"
            << "CorvanCardTotals";
    } else {
        QTest::newRow("totals trigger replaced")
            << "tblAccount"
            << R"(DROP TRIGGER "CorvanTotalAdded";;CREATE TRIGGER "CorvanTotalAdded" AFTER INSERT ON "tblAccount" BEGIN SELECT 1; END)"
            << "CorvanTotalAdded";
        for (const char *table : {"CorvanPostings", "tblUser", "tblMember", "CorvanMemberCardIndex_data",
                                  "CorvanMemberCardIndex_idx", "CorvanCardTotals"})
            QTest::newRow(table) << table
                                 << QStringLiteral(R"(CREATE TRIGGER "tstPlanted" AFTER INSERT ON "%1" BEGIN SELECT 1; END)")
                                        .arg(QLatin1String(table))
                                 << "tstPlanted";
    }
}

void tst_Planted::refusedAtOpenOnEveryWrittenTable()
{
    QFETCH(QString, table);
    QFETCH(QString, plant);
    QFETCH(QString, named);
    CloseDatabase();
    {
        OtherProgram other(m_location);
        for (const QString &statement : plant.split(QStringLiteral(";;")))
            QVERIFY2(other.exec(statement), qPrintable(statement));
    }
    try {
        GetBalance(kCard);
        QFAIL("a database with a planted object was used");
    } catch (const DbError &error) {
        QVERIFY2(error.message().contains(named) && error.message().contains(table)
                     && error.message().contains(QStringLiteral("不是本程序建立的")),
                 qPrintable(error.message()));
    }
}

void tst_Planted::postingChangedBehindItsBackFails_data()
{
    // Planted while the program runs: a trigger that deletes the ledger row
    // as the posting's key is stored, or one that sets its amount to 0.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("plant");
    QString removeRow, zeroAmount;
    if (OnServer()) {
        removeRow = QStringLiteral(
            R"(CREATE FUNCTION "tstRemove"() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN )"
            R"(DELETE FROM "tblAccount" WHERE "rowid" = (SELECT max("rowid") FROM "tblAccount"); RETURN NEW; END $$;;)"
            R"(CREATE TRIGGER "tstRemove" AFTER INSERT ON "CorvanPostings" FOR EACH ROW EXECUTE FUNCTION "tstRemove"())");
        zeroAmount = QStringLiteral(
            R"(CREATE FUNCTION "tstZero"() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN )"
            R"(UPDATE "tblAccount" SET "Momeny" = 0 WHERE "rowid" = NEW."rowid"; RETURN NEW; END $$;;)"
            R"(CREATE TRIGGER "tstZero" AFTER INSERT ON "tblAccount" FOR EACH ROW EXECUTE FUNCTION "tstZero"())");
    } else {
        removeRow = QStringLiteral(R"(CREATE TRIGGER "tstRemove" AFTER INSERT ON "CorvanPostings" BEGIN )"
                                   R"(DELETE FROM "tblAccount" WHERE rowid = (SELECT max(rowid) FROM "tblAccount"); END)");
        zeroAmount = QStringLiteral(R"(CREATE TRIGGER "tstZero" AFTER INSERT ON "tblAccount" BEGIN )"
                                    R"(UPDATE "tblAccount" SET "Momeny" = 0 WHERE rowid = new.rowid; END)");
    }
    for (const char *kind : {"withdrawal", "transfer", "deposit"}) {
        QTest::addRow("%s, row removed", kind) << kind << removeRow;
        QTest::addRow("%s, amount zeroed", kind) << kind << zeroAmount;
    }
}

void tst_Planted::postingChangedBehindItsBackFails()
{
    QFETCH(QString, kind);
    QFETCH(QString, plant);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(800));   // open before the plant
    for (const QString &statement : plant.split(QStringLiteral(";;")))
        CurrentDb().ExeSql(statement);
    const int rowsBefore = CountRows(QStringLiteral("tblAccount"));
    bool reportedDone = false;
    try {
        if (kind == QLatin1String("withdrawal")) {
            const WithdrawalCheck check = CheckWithdrawal(m_session, QStringLiteral("100"));
            QVERIFY(check.accepted);
            reportedDone = PostWithdrawal(m_session, check.request).posted;
        } else if (kind == QLatin1String("transfer")) {
            const TransferCheck check = CheckTransfer(m_session, kTarget, QStringLiteral("100"));
            QVERIFY(check.accepted);
            reportedDone = PostTransfer(m_session, check.request).posted;
        } else {
            reportedDone = BookCounterDeposit(kCard, QStringLiteral("100"), QStringLiteral("admin")).posted;
        }
    } catch (const DbError &error) {
        QVERIFY2(error.message().contains(QStringLiteral("没有记账")), qPrintable(error.message()));
    }
    QVERIFY2(!reportedDone, "a posting changed behind its back was reported as done");
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), rowsBefore);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(800));
    QCOMPARE(CountRows(QStringLiteral("CorvanPostings")), 0);
}

QTEST_MAIN(tst_Planted)
#include "tst_planted.moc"
