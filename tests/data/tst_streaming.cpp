// Rows read as a stream (clsCurrentDb::ForEachRow): the cells as a record set
// reads them, each row handed over as the engine's cursor gives it (a query
// far longer than memory could hold stops where the visitor stops it), the
// session busy for anything else meanwhile and closed only after the stream,
// failures mid-way, and on a server the bounded, announced wait for each row.

#include "common/TestSupport.h"
#include "data/session/DatabaseWait.h"
#include "data/records/PackedRow.h"
#include "data/records/Recordset.h"
#include "data/engines/SqlDialect.h"
#include "data/session/clsCurrentDb.h"

#include <QTest>
#include <QThread>

using namespace TestSupport;

namespace {

const QString kCard = QStringLiteral("622200000000001");

// A query of more rows than any memory holds: only a reader that hands each
// row on as it comes ever sees the first one.
QString endlessQuery()
{
    if (OnServer())
        return QStringLiteral("SELECT generate_series(CAST(1 AS bigint), CAST(4611686018427387904 AS bigint)) AS x");
    return QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 4611686018427387904) "
                          "SELECT x FROM n");
}

// Five rows of which the third fails in the engine.
QString failingAtTheThirdRow()
{
    if (OnServer())
        return QStringLiteral("SELECT CASE WHEN x = 3 THEN 1 / (x - 3) ELSE x END FROM generate_series(1, 5) AS x");
    return QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5) "
                          "SELECT CASE WHEN x = 3 THEN abs(-9223372036854775807 - 1) ELSE x END FROM n");
}

QString fiveRows()
{
    if (OnServer())
        return QStringLiteral("SELECT x FROM generate_series(1, 5) AS x");
    return QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5) SELECT x FROM n");
}

} // namespace

class TstStreaming final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void cellsAsTheRecordSetReadsThem();
    void rowsReachTheVisitorBeforeTheQueryEnds();
    void otherStatementsAreBusyWhileRowsStream();
    void closingWhileRowsStreamClosesAfterThem();
    void failingQueryIsADbError_data();
    void failingQueryIsADbError();
    void waitForTheNextRowIsTold();
    void overdueRowGivesUpAtTheBound();
    void slowVisitorIsNotCountedAgainstTheBound();

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

void TstStreaming::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
}

void TstStreaming::cleanup()
{
    DatabaseWait::SetObserver({});
    DatabaseWait::SetAnswerBoundMs(0);
    m_folder.reset();
}

void TstStreaming::cellsAsTheRecordSetReadsThem()
{
    AddLedgerRow(kCard, Money::fromYuan(100), 0, {}, QStringLiteral("admin"), 0, QStringLiteral("2024-03-05 10:20:30"));
    AddLedgerRow(kCard, -Money::fromUnits(505000), 1, {}, {}, 7, QStringLiteral("2024-03-06 08:00:00"));
    AddLedgerRow(kCard, -Money::fromYuan(20), 3, QStringLiteral("622200000000002"), {}, 7,
                 QStringLiteral("2024-12-31 23:59:59"));
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "ManagerID") VALUES (?, 0, ?, ?))"),
                       {kCard, QStringLiteral("转入"), QString(QStringLiteral(""))});
    const QString sql = QStringLiteral(R"(SELECT %1 FROM "tblAccount" WHERE "CardID" = ? ORDER BY %2)")
                            .arg(Sql::LedgerColumns(), Sql::LedgerOrder(CurrentDb().engine()));
    const RecordsetPtr records = CurrentDb().OpenRecordset(sql, {kCard});
    QCOMPARE(records->RecordCount(), 4);

    QList<qint64> numbers;
    int mismatches = 0;
    const StreamedQuery done = CurrentDb().ForEachRow(sql, {kCard}, [&](const StreamedRow &row) {
        numbers.append(row.number);
        if (int(row.cells.size()) != records->fieldCount())
            ++mismatches;
        for (int c = 0; c < int(row.cells.size()); ++c) {
            const QVariant streamed = Recordset::typedValue(row.fields->at(c), PackedRow::valueOf(row.cells[size_t(c)]));
            const QVariant held = records->valueAt(int(row.number), c);
            if (streamed != held || streamed.isNull() != held.isNull()) {
                qWarning() << "row" << row.number << "column" << c << streamed << held;
                ++mismatches;
            }
        }
        return true;
    });
    QCOMPARE(mismatches, 0);
    QCOMPARE(numbers, (QList<qint64>{0, 1, 2, 3}));
    QCOMPARE(done.rows, 4);
    QVERIFY(!done.stopped);
    QStringList names;
    for (int c = 0; c < records->fieldCount(); ++c)
        names.append(records->fieldName(c));
    QCOMPARE(done.fields, names);

    // A query without rows still names its columns.
    const StreamedQuery none = CurrentDb().ForEachRow(sql, {QStringLiteral("nobody")}, [](const StreamedRow &) {
        return true;
    });
    QCOMPARE(none.rows, 0);
    QCOMPARE(none.fields, names);
}

void TstStreaming::rowsReachTheVisitorBeforeTheQueryEnds()
{
    QList<qint64> seen;
    const StreamedQuery done = CurrentDb().ForEachRow(endlessQuery(), {}, [&seen](const StreamedRow &row) {
        seen.append(row.cells.front().integer);
        return seen.size() < 3;
    });
    QCOMPARE(seen, (QList<qint64>{1, 2, 3}));
    QCOMPARE(done.rows, 3);
    QVERIFY(done.stopped);
    QVERIFY(!CurrentDb().isStreaming());
    // The session goes on (a server's is opened again if the rest of the
    // answer was cut off).
    QCOMPARE(CurrentDb().FirstValue(QStringLiteral("SELECT 41 + 1"))->toLongLong(), 42);
}

void TstStreaming::otherStatementsAreBusyWhileRowsStream()
{
    QList<bool> busy;
    QList<bool> streaming;
    CurrentDb().ForEachRow(fiveRows(), {}, [&](const StreamedRow &) {
        streaming.append(CurrentDb().isStreaming());
        try {
            CurrentDb().FirstValue(QStringLiteral("SELECT 1"));
            busy.append(false);
        } catch (const DbError &error) {
            busy.append(error.isBusy());
        }
        return true;
    });
    QCOMPARE(busy, QList<bool>(5, true));
    QCOMPARE(streaming, QList<bool>(5, true));
    QVERIFY(!CurrentDb().isStreaming());
    QCOMPARE(CurrentDb().FirstValue(QStringLiteral("SELECT 1"))->toLongLong(), 1);
}

void TstStreaming::closingWhileRowsStreamClosesAfterThem()
{
    QList<qint64> seen;
    CurrentDb().ForEachRow(fiveRows(), {}, [&seen](const StreamedRow &row) {
        seen.append(row.cells.front().integer);
        if (seen.size() == 2) {
            CloseDatabase();   // a window closed from inside the visitor
            if (CurrentDbExists())
                seen.append(-1);
        }
        return true;
    });
    QCOMPARE(seen, (QList<qint64>{1, 2, 3, 4, 5}));
    QVERIFY(!CurrentDbExists());
    // A new session opens as ever.
    QCOMPARE(CurrentDb().FirstValue(QStringLiteral("SELECT 2"))->toLongLong(), 2);
}

void TstStreaming::failingQueryIsADbError_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("rowsFirst");
    QTest::newRow("refused at once") << QStringLiteral(R"(SELECT "nothing" FROM "tblNowhere")") << 0;
    QTest::newRow("fails at its third row") << failingAtTheThirdRow() << 2;
}

void TstStreaming::failingQueryIsADbError()
{
    QFETCH(QString, sql);
    QFETCH(int, rowsFirst);
    int seen = 0;
    try {
        CurrentDb().ForEachRow(sql, {}, [&seen](const StreamedRow &) {
            ++seen;
            return true;
        });
        QFAIL("the failing query was not reported");
    } catch (const DbError &error) {
        QVERIFY2(!error.message().isEmpty(), "no words");
    }
    QCOMPARE(seen, rowsFirst);
    QVERIFY(!CurrentDb().isStreaming());
    QCOMPARE(CurrentDb().FirstValue(QStringLiteral("SELECT 3"))->toLongLong(), 3);
}

// Rows that take the server a while to start (it sends what it has when its
// output buffer fills or the statement ends).
const char *const kLateRows =
    "SELECT x, pg_sleep(CASE WHEN x = 1 THEN %1 ELSE 0 END) FROM generate_series(1, 3) AS x";

// The windows hear of the wait for rows that are slow to come, and the wait
// has ended before a row is handed on; rows that come at once are no wait.
void TstStreaming::waitForTheNextRowIsTold()
{
    CORVAN_ONLY_ON_SERVER();
    QList<DatabaseWait::Phase> heard;
    DatabaseWait::SetObserver([&heard](DatabaseWait::Phase phase) { heard.append(phase); });
    QList<QList<DatabaseWait::Phase>> heardBefore;
    const auto visit = [&](const StreamedRow &) {
        heardBefore.append(heard);
        return true;
    };
    CurrentDb().ForEachRow(QString::fromLatin1(kLateRows).arg(0.3), {}, visit);
    QCOMPARE(heardBefore.size(), 3);
    QVERIFY(heardBefore.at(0).size() >= 2);
    QCOMPARE(heardBefore.at(0).first(), DatabaseWait::Phase::Started);
    QCOMPARE(heardBefore.at(0).last(), DatabaseWait::Phase::Ended);
    QCOMPARE(heardBefore.at(0).count(DatabaseWait::Phase::Started), 1);
    QCOMPARE(heard, heardBefore.at(0));   // nothing left open after the last row

    heard.clear();
    heardBefore.clear();
    CurrentDb().ForEachRow(fiveRows(), {}, visit);
    DatabaseWait::SetObserver({});
    QCOMPARE(heardBefore.size(), 5);
    QVERIFY2(heard.isEmpty(), "rows that came at once were announced as a wait");
}

void TstStreaming::overdueRowGivesUpAtTheBound()
{
    CORVAN_ONLY_ON_SERVER();
    DatabaseWait::SetAnswerBoundMs(500);
    int seen = 0;
    try {
        CurrentDb().ForEachRow(QString::fromLatin1(kLateRows).arg(30), {}, [&seen](const StreamedRow &) {
            ++seen;
            return true;
        });
        QFAIL("rows that never came were waited for without a bound");
    } catch (const DbError &error) {
        QCOMPARE(error.failure(), DbFailure::ConnectionLost);
        QVERIFY2(error.message().contains(QStringLiteral("秒内没有回答")), qPrintable(error.message()));
    }
    QCOMPARE(seen, 0);
    DatabaseWait::SetAnswerBoundMs(0);
    QCOMPARE(CurrentDb().FirstValue(QStringLiteral("SELECT 4"))->toLongLong(), 4);
}

// Writing a row may take longer than the bound (a window repainted, a slow
// disk): only the waits for the server count.
void TstStreaming::slowVisitorIsNotCountedAgainstTheBound()
{
    CORVAN_ONLY_ON_SERVER();
    DatabaseWait::SetAnswerBoundMs(300);
    QList<qint64> seen;
    const StreamedQuery done = CurrentDb().ForEachRow(fiveRows(), {}, [&seen](const StreamedRow &row) {
        seen.append(row.cells.front().integer);
        if (seen.size() == 1)
            QThread::msleep(700);
        return true;
    });
    QCOMPARE(seen, (QList<qint64>{1, 2, 3, 4, 5}));
    QVERIFY(!done.connectionLost);
}

QTEST_GUILESS_MAIN(TstStreaming)
#include "tst_streaming.moc"
