// The plans of the terminal's statement queries and of the ledger's sums, on
// a database the program made itself and then filled with a history like a
// bank's (one card with many rows among a hundred cards, postings of all of
// them interleaved over a year, sessions of a few rows, counter deposits),
// opened again as a terminal opens it. Each must read the card's rows through
// the index that fits it, whatever the engine knew of the rows when they were
// written: a statement of this session never reads the card's whole history,
// no statement sorts it whole.

#include "common/TestSupport.h"
#include "data/engines/SqlDialect.h"
#include "data/session/clsCurrentDb.h"
#include "ledger/Statements.h"
#include "ledger/modAccount.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace TestSupport;

namespace {

const QString kCard = QStringLiteral("622200000000001");
constexpr int kRows = 109000;   // 10,000 of them on kCard, 1,000 on each of 99 other cards

// The history, written in one statement through the session: row i belongs
// to kCard when i % 109 < 10 and to card i % 109 - 10 of the others
// otherwise; every third row a counter deposit (no session), the others
// withdrawals of sessions of five rows; row i is (kRows - i) * 289 s old.
void writeHistory()
{
    const QString card = QStringLiteral(
        "CASE WHEN i %% 109 < 10 THEN '%1' ELSE '6222000000' || CAST(10000 + i %% 109 AS TEXT) END").arg(kCard);
    const QString session = QStringLiteral(
        "CASE WHEN i %% 3 = 0 THEN NULL WHEN i %% 109 < 10 THEN 1 + ((i / 109) * 10 + i %% 109) / 5 "
        "ELSE 1 + (i / 109) / 5 END");
    const QString columns = QStringLiteral(
        "%1, CASE WHEN i %% 3 = 0 THEN 5000000 ELSE -500000 END, CASE WHEN i %% 3 = 0 THEN '存入' ELSE '取出' END, "
        "CASE WHEN i %% 3 = 0 THEN 'admin' END, %2")
                                .arg(card, session);
    QString sql;
    if (OnServer())
        sql = QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "ManagerID", "LogInCount", "date")
                                SELECT %1, date_trunc('second', LOCALTIMESTAMP) - make_interval(secs => (%2 - i) * 289)
                                FROM generate_series(0, %2 - 1) AS i)")
                  .arg(columns)
                  .arg(kRows);
    else
        sql = QStringLiteral(R"(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %2)
                                INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "ManagerID", "LogInCount", "date")
                                SELECT %1, strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime', '-' || ((%2 - i) * 289) || ' seconds')
                                FROM n)")
                  .arg(columns)
                  .arg(kRows);
    sql.replace(QLatin1String("%%"), QLatin1String("%"));
    CurrentDb().ExeSql(sql);
}

// The engine's plan of `sql` with `values`, one line per step.
QStringList planOf(const QString &sql, const QVariantList &values)
{
    if (OnServer()) {
        // As the session sends its statements: its values with the text
        // (a server plans them for those values).
        const clsCurrentDb &db = CurrentDb();
        const std::optional<ExecutedStatement> done =
            db.engine().execute(db.connection(), QStringLiteral("EXPLAIN ") + db.engine().statementText(sql), values);
        if (!done || !done->rows.error.isEmpty())
            return {QStringLiteral("cannot explain: ") + (done ? done->rows.error : sql)};
        QStringList lines;
        for (const PackedRow &row : done->rows.rows)
            lines.append(row.value(0).toString());
        return lines;
    }
    QSqlQuery q(CurrentDb().connection());
    const QString text = CurrentDb().engine().statementText(sql);
    if (!q.prepare((OnServer() ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) + text))
        return {QStringLiteral("cannot prepare: ") + text};
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(int(i), values.at(i));
    if (!q.exec())
        return {QStringLiteral("cannot explain: ") + text};
    const int detail = OnServer() ? 0 : q.record().indexOf(QStringLiteral("detail"));
    QStringList lines;
    while (q.next())
        lines.append(q.value(detail).toString());
    return lines;
}

bool anyLine(const QStringList &plan, const QString &pattern)
{
    const QRegularExpression re(pattern);
    for (const QString &line : plan) {
        if (re.match(line).hasMatch())
            return true;
    }
    return false;
}

// The month before this one, or this one in January.
int namedMonth()
{
    const int month = QDate::currentDate().month();
    return month > 1 ? month - 1 : 1;
}

} // namespace

class TstPlans final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void statisticsAreThereAtOpen();
    void statementPlans_data();
    void statementPlans();
    void ledgerSumPlans_data();
    void ledgerSumPlans();

private:
    std::unique_ptr<ProgramFolder> m_folder;
};

void TstPlans::initTestCase()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_folder->createDatabase();
    writeHistory();
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), kRows);
    // A terminal starting on the filled database.
    CloseDatabase();
    QVERIFY(CurrentDb().isOpen());
}

void TstPlans::cleanupTestCase()
{
    m_folder.reset();
}

// The engine knows how many rows a card and a session of it have.
void TstPlans::statisticsAreThereAtOpen()
{
    if (OnServer()) {
        // The planner's guess of the card's rows, against the 10,000 there
        // are (without statistics it guesses half a percent of the table).
        const QStringList plan = planOf(QStringLiteral(R"(SELECT * FROM "tblAccount" WHERE "CardID" = ?)"), {kCard});
        const QRegularExpressionMatch rows = QRegularExpression(QStringLiteral(R"(rows=(\d+))")).match(plan.value(0));
        QVERIFY2(rows.hasMatch(), qPrintable(plan.join(u'\n')));
        const qint64 guessed = rows.captured(1).toLongLong();
        QVERIFY2(guessed > 5000 && guessed < 20000, qPrintable(plan.join(u'\n')));
        return;
    }
    QVERIFY2(CurrentDb().FirstValue(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_stat1'"))
                 ->toInt() == 1,
             "the file holds no statistics at all");
    const std::optional<QVariant> stat = CurrentDb().FirstValue(
        QStringLiteral("SELECT stat FROM sqlite_stat1 WHERE tbl = 'tblAccount' AND idx = 'ixAccountCardLogIn'"));
    QVERIFY2(stat, "no statistics of the card and session index");
    const QStringList numbers = stat->toString().split(QLatin1Char(' '));
    QCOMPARE(numbers.size(), 3);
    // Rows of one card against rows of one of its sessions.
    QVERIFY2(numbers.at(1).toLongLong() > 10 * numbers.at(2).toLongLong(), qPrintable(stat->toString()));
}

void TstPlans::statementPlans_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("index");     // the index that must serve it (a pattern)
    QTest::addColumn<QString>("notIndex");  // and the one that must not
    // A server may read all of a card's rows by either index and sort them
    // itself when that costs it less (a bitmap of the table's pages).
    const QString allRows = OnServer() ? QStringLiteral("ixAccountCard(Date|LogIn)") : QStringLiteral("ixAccountCardDate");
    const QString neither = QStringLiteral("^$");
    QTest::newRow("this session") << int(StatementKind::ThisSession) << "ixAccountCardLogIn" << "ixAccountCardDate";
    QTest::newRow("current month") << int(StatementKind::CurrentMonth) << "ixAccountCardDate" << "ixAccountCardLogIn";
    QTest::newRow("named month") << int(StatementKind::NamedMonth) << "ixAccountCardDate" << "ixAccountCardLogIn";
    QTest::newRow("all rows") << int(StatementKind::All) << allRows << (OnServer() ? neither : QStringLiteral("ixAccountCardLogIn"));
}

void TstPlans::statementPlans()
{
    QFETCH(int, kind);
    QFETCH(QString, index);
    QFETCH(QString, notIndex);
    const CardSession session{kCard, 400, Money(), false};
    const StatementQuery query = BuildStatementQuery(StatementKind(kind), session, namedMonth());
    const QStringList plan = planOf(query.sql, query.values);
    qInfo().noquote() << CurrentDb().engine().name() << QTest::currentDataTag() << "\n  " << plan.join(QStringLiteral("\n  "));
    if (OnServer()) {
        QVERIFY2(anyLine(plan, QStringLiteral(R"(Scan( Backward)? (using|on) "%1")").arg(index)), qPrintable(plan.join(u'\n')));
        QVERIFY2(!anyLine(plan, QStringLiteral("Seq Scan")), qPrintable(plan.join(u'\n')));
    } else {
        QVERIFY2(anyLine(plan, QStringLiteral(R"(SEARCH tblAccount USING (COVERING )?INDEX %1 \(CardID=\?)").arg(index)),
                 qPrintable(plan.join(u'\n')));
        // No sort of the rows found, but of those of the same second (the
        // session's few rows sorted whole are the exception).
        QVERIFY2(!anyLine(plan, QStringLiteral("USE TEMP B-TREE FOR ORDER BY")) || kind == int(StatementKind::ThisSession),
                 qPrintable(plan.join(u'\n')));
    }
    QVERIFY2(!anyLine(plan, notIndex), qPrintable(plan.join(u'\n')));
}

void TstPlans::ledgerSumPlans_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("line");   // a line the plan must have
    const auto ledgerIndex = [](const char *index) {
        return OnServer() ? QStringLiteral(R"(Scan( Backward)? (using|on) "%1")").arg(QLatin1String(index))
                          : QStringLiteral(R"(SEARCH tblAccount USING COVERING INDEX %1 \(CardID=\?)").arg(QLatin1String(index));
    };
    const auto add = [](const char *name, const BatchStatement &query, const QString &line) {
        QTest::newRow(name) << query.sql << query.values << line;
    };
    // The balance is the card's kept total, found by its key.
    add("balance", BalanceQuery(kCard),
        OnServer() ? QStringLiteral(R"(Index Scan using "CorvanCardTotals_pkey")")
                   : QStringLiteral(R"(SEARCH CorvanCardTotals USING (INDEX sqlite_autoindex_CorvanCardTotals_1|PRIMARY KEY) \(CardID=\?)"));
    add("outgoing today", TodayOutgoingQuery(kCard), ledgerIndex("ixAccountCardDate"));
    add("last session", LastSessionQuery(kCard), ledgerIndex("ixAccountCardLogIn"));
}

// Sums and the last session come from an index alone, without the table (on
// a server, once the table is vacuumed); the balance from the totals' key.
void TstPlans::ledgerSumPlans()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(QString, line);
    const QStringList plan = planOf(sql, values);
    qInfo().noquote() << CurrentDb().engine().name() << QTest::currentDataTag() << "\n  " << plan.join(QStringLiteral("\n  "));
    QVERIFY2(anyLine(plan, line), qPrintable(plan.join(u'\n')));
    if (OnServer())
        QVERIFY2(!anyLine(plan, QStringLiteral("Seq Scan")), qPrintable(plan.join(u'\n')));
}

QTEST_GUILESS_MAIN(TstPlans)
#include "tst_plans.moc"
