// The tables of a new database: names, positions, comparisons, defaults and
// indexes, and the creation of a new file.

#include "common/TestSupport.h"
#include "data/schema/Schema.h"
#include "data/engines/SqlDialect.h"
#include "data/StoredDate.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

namespace {

// The engine's plan of `sql` with one text value bound. The server is told to
// avoid whole-table scans, which it prefers for the few rows of a test.
QString planOf(const QString &sql)
{
    QStringList lines;
    QSqlQuery q;
    // The two engines share no plan format, so each branch leaves its own rows in q and the
    // callers look for different words on each.
    if (OnServer()) {
        // The server prepares no EXPLAIN: the one constant goes into the text.
        // Its plan depends on what it knows of the rows: told what is in the
        // table and that every page is visible, it answers from an index alone
        // where it can.
        CurrentDb().ExeSql(QStringLiteral(
            R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "LogInCount", "date")
               SELECT 'c' || (g % 50), g, 'x', g % 7, LOCALTIMESTAMP(0) - g * interval '1 hour'
               FROM generate_series(1, 5000) g)"));
        // VACUUM marks pages as all-visible, which an index-only scan needs to skip the table, and
        // ANALYZE gives the planner its row counts. It must run after the insert and outside a
        // transaction block, which PostgreSQL refuses for VACUUM.
        CurrentDb().ExeSql(QStringLiteral(R"(VACUUM ANALYZE "tblAccount")"));
        // These settings only make a plan look expensive. Where no index fits, the plan still says
        // "Seq Scan", so the caller's check for those words keeps its meaning.
        CurrentDb().ExeSql(QStringLiteral("SET enable_seqscan = off"));
        // A bitmap plan contains the words "Bitmap Index Scan", which would satisfy a search for
        // "Index Scan", and it returns rows out of index order.
        CurrentDb().ExeSql(QStringLiteral("SET enable_bitmapscan = off"));
        // Every question mark in the statement is replaced, so `sql` may hold one only as its
        // placeholder. The copy is needed because replace() edits the string in place.
        q = CurrentDb().ExeSql(QStringLiteral("EXPLAIN ") + QString(sql).replace(QLatin1Char('?'), QStringLiteral("'x'")));
    } else {
        // Exactly one value is bound, so each statement passed in needs exactly one placeholder.
        q = CurrentDb().ExeSql(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, {QStringLiteral("x")});
    }
    // PostgreSQL returns one text column per plan line. SQLite returns id, parent, an unused
    // column and then the description, hence index 3.
    while (q.next())
        lines.append(q.value(OnServer() ? 0 : 3).toString());
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the matching _data slot. init() and
// cleanup() surround each of those runs, so every row starts with a database of its own and may
// insert the same card or user as another row. The _data slots run before init(), so they must not
// touch the database.
class TstSchema final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void tableColumns_data();
    void tableColumns();
    void textEqualityIgnoresCase_data();
    void textEqualityIgnoresCase();
    void storedHashesCompareExactly();
    void dateDefaultIsLocalNow();
    void moneyIsWholeUnits();
    void uniqueIndexes_data();
    void uniqueIndexes();
    void ledgerQueriesUseIndexes_data();
    void ledgerQueriesUseIndexes();
    void keyColumns();
    void newFileIsWalAndRefusesExisting();
    void unwritableFolderIsReported();

private:
    // Owns the folder of the running test, from init() to cleanup(); null in between.
    std::unique_ptr<ProgramFolder> m_folder;
};

void TstSchema::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
}

void TstSchema::cleanup()
{
    // Destroyed here rather than by the next init(), because assigning a new folder there would
    // build it before the old one is gone.
    m_folder.reset();
}

void TstSchema::tableColumns_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    // The order of the names matters as much as the names: the lists are compared position by
    // position.
    QTest::newRow("tblMember") << QStringLiteral("tblMember")
                               << QStringList{QStringLiteral("ID"), QStringLiteral("卡号"), QStringLiteral("名字"),
                                              QStringLiteral("CardPsw"), QStringLiteral("性别"), QStringLiteral("年龄"),
                                              QStringLiteral("联系电话"), QStringLiteral("邮箱"), QStringLiteral("通信地址"),
                                              QStringLiteral("邮编"), QStringLiteral("备注"), QStringLiteral("身份证号")};
    QTest::newRow("tblAccount") << QStringLiteral("tblAccount")
                                << QStringList{QStringLiteral("CardID"), QStringLiteral("Momeny"), QStringLiteral("Action"),
                                               QStringLiteral("FlagCardID"), QStringLiteral("ManagerID"),
                                               QStringLiteral("LogInCount"), QStringLiteral("date")};
    QTest::newRow("tblUser") << QStringLiteral("tblUser")
                             << QStringList{QStringLiteral("UserID"), QStringLiteral("UserName"), QStringLiteral("Password"),
                                            QStringLiteral("UserLevel")};
}

void TstSchema::tableColumns()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    // The server's ledger keeps its posting order in one more column, last.
    if (OnServer() && table == QLatin1String("tblAccount"))
        columns.append(QStringLiteral("rowid"));
    QCOMPARE(TableColumns(table), columns);
    // "Select *" hands the fields out in the same order.
    RecordsetPtr rs = CurrentDb().OpenRecordset(QStringLiteral("Select * From ") + table);
    // Comparing the counts first catches an extra field at the end, which the loop below would
    // never reach.
    QCOMPARE(rs->fieldCount(), int(columns.size()));
    for (int i = 0; i < columns.size(); ++i)
        QCOMPARE(rs->fieldName(i), columns.at(i));
}

void TstSchema::textEqualityIgnoresCase_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("asked");
    // Stored and asked text differ only in the case of the last letter, so an exact comparison
    // would find nothing.
    QTest::newRow("卡号") << QStringLiteral("tblMember") << QStringLiteral("卡号") << QStringLiteral("62220000000000a")
                        << QStringLiteral("62220000000000A");
    QTest::newRow("名字") << QStringLiteral("tblMember") << QStringLiteral("名字") << QStringLiteral("Alice")
                        << QStringLiteral("aLICE");
    QTest::newRow("年龄") << QStringLiteral("tblMember") << QStringLiteral("年龄") << QStringLiteral("3x")
                        << QStringLiteral("3X");
    // For this row and the next, the upper and lower case of the column name differ too. The
    // Chinese names above have no case, so there the last lookup of the test repeats the first.
    QTest::newRow("CardID") << QStringLiteral("tblAccount") << QStringLiteral("CardID")
                            << QStringLiteral("62220000000000b") << QStringLiteral("62220000000000B");
    QTest::newRow("UserName") << QStringLiteral("tblUser") << QStringLiteral("UserName") << QStringLiteral("Admin")
                              << QStringLiteral("admin");
}

void TstSchema::textEqualityIgnoresCase()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(QString, asked);
    // Table and column names cannot be bound as values, so they go into the text in quotes; only
    // the value is bound.
    CurrentDb().ExeSql(QStringLiteral("INSERT INTO \"%1\" (\"%2\") VALUES (?)").arg(table, column), {stored});
    // The result must be the stored spelling, not the one asked for: asking for "aLICE" gives
    // "Alice".
    QCOMPARE(ResultText(LookupField(table, column, {{column, asked}})), stored);
    // One more character must find nothing, which rules out a match on the beginning of the text
    // or a condition that is ignored.
    QVERIFY(!LookupField(table, column, {{column, asked + QStringLiteral("0")}}).has_value());
    // Column names too match in any case.
    QCOMPARE(ResultText(LookupField(table, column.toUpper(), {{column.toLower(), asked}})), stored);
}

void TstSchema::storedHashesCompareExactly()
{
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "CardPsw") VALUES ('622200000000001', 'AbC'))"));
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblUser" ("UserName", "Password") VALUES ('x', 'AbC'))"));
    // The exact text must be found first; otherwise the refusals below would also pass on an empty
    // table.
    QVERIFY(LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"), {{QStringLiteral("CardPsw"), QStringLiteral("AbC")}})
                .has_value());
    QVERIFY(!LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"), {{QStringLiteral("CardPsw"), QStringLiteral("abc")}})
                 .has_value());
    QVERIFY(!LookupField(QStringLiteral("tblUser"), QStringLiteral("UserName"), {{QStringLiteral("Password"), QStringLiteral("ABC")}})
                 .has_value());
}

void TstSchema::dateDefaultIsLocalNow()
{
    // The two clock readings bracket the insert. The stored text has no milliseconds, so the lower
    // bound drops them as well: with a start at 12:00:00.700, a stored 12:00:00 is still accepted.
    const QDateTime before = QDateTime::currentDateTime();
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny") VALUES ('c', 1))"));
    const QDateTime after = QDateTime::currentDateTime();
    // The cast makes the engine write the text itself, so the pattern sees its format, without
    // fraction or zone, and not a date converted by the driver.
    const QString text = ResultText(QueryFirstValue(QStringLiteral(R"(SELECT CAST("date" AS TEXT) AS t FROM "tblAccount")")));
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)")).match(text).hasMatch(),
             qPrintable(text));
    // fromString() reads the text as local time, so a default written in UTC would miss the
    // bracket wherever the local zone differs from UTC.
    const QDateTime stored = QDateTime::fromString(text, kStoredDateFormat);
    QVERIFY(stored.isValid());
    // Local wall-clock time, to the second.
    QVERIFY2(stored >= before.addMSecs(-before.time().msec()) && stored <= after, qPrintable(text));
    // A row that names no amount gets 0, not null.
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID") VALUES ('d'))"));
    QCOMPARE(ResultText(QueryFirstValue(QStringLiteral(R"(SELECT "Momeny" AS u FROM "tblAccount" WHERE "CardID" = 'd')"))),
             QStringLiteral("0"));
}

void TstSchema::moneyIsWholeUnits()
{
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny") VALUES ('c', ?))"),
                       {QVariant::fromValue(Money::fromUnits(5))});
    // Type and value are checked in one string. An amount kept as a floating-point number would
    // show another type, and a scaled one another number than 5.
    if (OnServer())
        QCOMPARE(ResultText(QueryFirstValue(QStringLiteral(R"(SELECT pg_typeof("Momeny")::text || ':' || "Momeny" FROM "tblAccount")"))),
                 QStringLiteral("bigint:5"));
    else
        QCOMPARE(ResultText(QueryFirstValue(QStringLiteral(R"(SELECT typeof("Momeny") || ':' || "Momeny" FROM "tblAccount")"))),
                 QStringLiteral("integer:5"));
}

void TstSchema::uniqueIndexes_data()
{
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("refused");
    const QString member = QStringLiteral(R"(INSERT INTO "tblMember" ("卡号") VALUES (?))");
    const QString user = QStringLiteral(R"(INSERT INTO "tblUser" ("UserName") VALUES (?))");
    const QString ledger = QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID") VALUES (?))");
    QTest::newRow("卡号 same") << member << QStringLiteral("622200000000001") << QStringLiteral("622200000000001") << true;
    // Uniqueness has to ignore case just as equality does; otherwise one lookup could match two
    // members.
    QTest::newRow("卡号 other case") << member << QStringLiteral("62220000000000a") << QStringLiteral("62220000000000A") << true;
    QTest::newRow("卡号 different") << member << QStringLiteral("622200000000001") << QStringLiteral("622200000000002") << false;
    QTest::newRow("UserName same") << user << QStringLiteral("admin") << QStringLiteral("admin") << true;
    QTest::newRow("UserName other case") << user << QStringLiteral("admin") << QStringLiteral("ADMIN") << true;
    // The ledger holds many rows for one card, so its index on the card must not be unique.
    QTest::newRow("ledger rows repeat") << ledger << QStringLiteral("c") << QStringLiteral("c") << false;
}

void TstSchema::uniqueIndexes()
{
    QFETCH(QString, insert);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, refused);
    // Outside the try block on purpose: a failure of the first insert must fail the test, not
    // count as the expected refusal.
    CurrentDb().ExeSql(insert, {first});
    bool threw = false;
    try {
        CurrentDb().ExeSql(insert, {second});
    } catch (const DbError &) {
        threw = true;
    }
    // One comparison covers both directions: a duplicate that got in and a valid row that was
    // refused.
    QCOMPARE(threw, refused);
}

void TstSchema::ledgerQueriesUseIndexes_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("covering");   // answered from the index alone
    // The amount is summed in two halves of 32 bits, so that neither sum overflows where a plain
    // one could. The shift keeps the sign: -1 gives -1 and 4294967295, and -1 * 4294967296 +
    // 4294967295 is -1 again. COALESCE turns the null sum of a card without rows into 0.
    QTest::newRow("balance") << QStringLiteral(R"(SELECT CAST(COALESCE(SUM("Momeny" >> 32), 0) AS BIGINT), )"
                                               R"(CAST(COALESCE(SUM("Momeny" & 4294967295), 0) AS BIGINT) )"
                                               R"(FROM "tblAccount" WHERE "CardID" = ?)")
                             << true;
    // To be answered from the index alone, the index must hold the amount and the date besides the
    // card.
    QTest::newRow("today's outgoing")
        << QStringLiteral(R"(SELECT SUM("Momeny") FROM "tblAccount" WHERE "CardID" = ? AND "Momeny" < 0 AND %TODAY%)")
        << true;
    QTest::newRow("session number")
        << QStringLiteral(R"(SELECT MAX("LogInCount") FROM "tblAccount" WHERE "LogInCount" <> 0 AND "CardID" = ?)")
        << true;
    // Selecting every column needs the table itself, so no covering index is expected, but the
    // index must still deliver the rows in date order.
    QTest::newRow("statement") << QStringLiteral(R"(SELECT * FROM "tblAccount" WHERE "CardID" = ? ORDER BY "date")")
                               << false;
}

void TstSchema::ledgerQueriesUseIndexes()
{
    QFETCH(QString, sql);
    QFETCH(bool, covering);
    // The engine's own condition for "today" (the data rows run before any session exists).
    sql.replace(QStringLiteral("%TODAY%"), Sql::SameDayAsNow(CurrentDb().engine(), QStringLiteral("date")));
    const QString plan = planOf(sql);
    if (OnServer()) {
        QVERIFY2(plan.contains(covering ? QStringLiteral("Index Only Scan") : QStringLiteral("Index Scan")),
                 qPrintable(plan));
        QVERIFY2(!plan.contains(QStringLiteral("Seq Scan")), qPrintable(plan));
        QVERIFY2(!plan.contains(QStringLiteral("Sort")), qPrintable(plan));
        return;
    }
    QVERIFY2(plan.contains(covering ? QStringLiteral("USING COVERING INDEX") : QStringLiteral("USING INDEX")),
             qPrintable(plan));
    QVERIFY2(!plan.contains(QStringLiteral("SCAN")), qPrintable(plan));
    QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(plan));
}

void TstSchema::keyColumns()
{
    QCOMPARE(Schema::KeyColumn(QStringLiteral("tblMember")), QStringLiteral("ID"));
    // The table name is matched in any case.
    QCOMPARE(Schema::KeyColumn(QStringLiteral("TBLMEMBER")), QStringLiteral("ID"));
    QCOMPARE(Schema::KeyColumn(QStringLiteral("tblUser")), QStringLiteral("UserName"));
    // The ledger has no key column, and an unknown table gives the same empty answer instead of an
    // error.
    QCOMPARE(Schema::KeyColumn(QStringLiteral("tblAccount")), QString());
    QCOMPARE(Schema::KeyColumn(QStringLiteral("other")), QString());
}

void TstSchema::newFileIsWalAndRefusesExisting()
{
    CORVAN_ONLY_ON_SQLITE("the write-ahead log and an existing file");
    QCOMPARE(ResultText(QueryFirstValue(QStringLiteral("PRAGMA journal_mode"))), QStringLiteral("wal"));
    // Closing the last connection moves the write-ahead log into the main file. Left open, the
    // file could change between the two readings below for reasons unrelated to the refused
    // creation.
    CloseDatabase();

    const QString path = m_folder->file(QStringLiteral("Data.mdb"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    QVERIFY_THROWS_EXCEPTION(DbError, Schema::CreateDatabaseFile(path));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The refusal must come before anything is written: the old file has to be the same byte for
    // byte.
    QCOMPARE(f.readAll(), before);
}

void TstSchema::unwritableFolderIsReported()
{
    CORVAN_ONLY_ON_SQLITE("a folder for the new file");
    // Neither of the two folders in this path exists, so the file cannot be created.
    const QString path = m_folder->file(QStringLiteral("missing/folder/Data.mdb"));
    try {
        Schema::CreateDatabaseFile(path);
        QFAIL("a file was created in a folder that does not exist");
    } catch (const DbError &error) {
        // The message must give both the reason and the file name.
        QVERIFY2(error.message().contains(QStringLiteral("无法创建数据库文件")), qPrintable(error.message()));
        QVERIFY(error.message().contains(QStringLiteral("Data.mdb")));
    }
    QVERIFY(!QFile::exists(path));
}

// Supplies main() for this test program. The .moc include below is needed because the Q_OBJECT
// class is defined in a source file, not in a header.
QTEST_MAIN(TstSchema)
#include "tst_schema.moc"
