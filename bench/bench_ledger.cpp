// Ledger speed at 100, 10,000 and 1,000,000 ledger rows per card, on the
// embedded engine (a new database file for each size, on disk, WAL +
// synchronous=FULL) and, where CORVAN_TEST_PG names a database of a server
// where new databases may be made, on that PostgreSQL server too (a new
// database for each size, dropped afterwards): both engines in one run, in
// blocks of rounds taken in turn (a few untimed warm-up rounds before each
// block), so that a busy moment of the machine falls on both. Without a
// server named, the embedded engine alone (or the server alone with
// CORVAN_TEST_ENGINE=postgresql, as the tests choose).
//
// Each database is filled, then closed and opened again as a terminal opens
// it (its statistics as the program keeps them; on the server, after the
// VACUUM ANALYZE that autovacuum would make of a table that grew so much).
//
// In every round, on the next of a few cards, one after the other:
//   - the program's postings: PostLedgerEntry, PostWithdrawal, PostTransfer,
//     BookCounterDeposit (each one write transaction, as the windows run them),
//     and beside them the engine alone: one prepared INSERT of one row and its
//     commit through SQLite's C API on a connection of its own to the same
//     file, with the same settings (on the server: the prepared INSERT,
//     committed by the server as it runs it, through libpq on a connection of
//     its own, the session set up as the program sets up its own; and the
//     same INSERT between BEGIN and COMMIT, the round trips of a write
//     transaction with nothing else in it);
//   - the program's TodayOutgoing and GetBalance, and beside them the same
//     range and sum as one prepared statement through the C API (libpq).
// Every posting's answer (the new balance) is checked against a running sum
// kept here, and at the end every card's balance against a sum read through
// the C API (libpq). For each operation: the median time, this thread's CPU,
// on the server the round trips (the program's own count; the yardstick's
// known ones) and the CPU of the server process that ran it (its schedstat).
//
//   bench_ledger [--sizes=100,10000,1000000] [--rounds=N]
//
// Targets, with a verdict for each size and engine and a summary at the end:
// PostWithdrawal at least 0.8 x the rate of the bare insert-and-commit;
// TodayOutgoing at most 1.2 x the raw range query.

#include "common/TestSupport.h"

#include "data/Platform.h"
#include "data/schema/Schema.h"
#include "data/StoredDate.h"
#include "data/session/DatabaseWait.h"
#include "data/engines/PostgresEngine.h"
#include "data/engines/SqliteEngine.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"
#include "data/modFunction.h"
#include "ledger/CardSession.h"
#include "ledger/CounterDeposit.h"
#include "ledger/Transfer.h"
#include "ledger/Withdrawal.h"
#include "ledger/modAccount.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {

QString cardNumber(int i)
{
    return QStringLiteral("6222%1").arg(i, 11, 10, QLatin1Char('0'));
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

[[noreturn]] void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "bench_ledger: %s %s\n", what, qPrintable(detail));
    std::exit(1);
}

// The engine alone, on a connection of its own: one row inserted and
// committed, the day's outgoing range and the card's sum.
class Yardstick
{
public:
    virtual ~Yardstick() = default;
    virtual const char *insertName() const = 0;
    virtual const char *rangeName() const = 0;
    virtual const char *sumName() const = 0;
    virtual const char *apiName() const = 0;
    virtual void insertRow(const QByteArray &card, qint64 units) = 0;
    // The same between BEGIN and COMMIT, where that costs round trips of its
    // own (nullptr: not timed).
    virtual const char *transactionName() const { return nullptr; }
    virtual void insertInTransaction(const QByteArray &, qint64) {}
    virtual qint64 todayOutgoing(const QByteArray &card) = 0;
    virtual qint64 balance(const QByteArray &card) = 0;
    // The server process that runs its statements (0: none).
    virtual int serverPid() const { return 0; }
};

// SQLite's C API on the same file, set up as the program sets up its own, with
// its statements prepared once.
class SqliteYardstick final : public Yardstick
{
public:
    explicit SqliteYardstick(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail("raw open");
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        prepare(&insert, R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "ManagerID") VALUES (?, ?, '存入', 'bench'))");
        prepare(&today, R"(SELECT coalesce(sum("Momeny"), 0) FROM "tblAccount" WHERE "CardID" = ? AND "Momeny" < 0 )"
                        R"(AND "date" >= date('now','localtime') AND "date" < date('now','localtime','+1 day'))");
        prepare(&sum, R"(SELECT coalesce(sum("Momeny"), 0) FROM "tblAccount" WHERE "CardID" = ?)");
    }
    ~SqliteYardstick() override
    {
        for (sqlite3_stmt *s : {insert, today, sum})
            sqlite3_finalize(s);
        sqlite3_close(db);
    }
    const char *insertName() const override { return "bare insert+commit (C API)"; }
    const char *rangeName() const override { return "today's range (C API)"; }
    const char *sumName() const override { return "balance sum (C API)"; }
    const char *apiName() const override { return "the C API"; }
    void insertRow(const QByteArray &card, qint64 units) override
    {
        sqlite3_bind_text(insert, 1, card.constData(), int(card.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, units);
        if (sqlite3_step(insert) != SQLITE_DONE)
            fail("raw insert", QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_reset(insert);
    }
    qint64 todayOutgoing(const QByteArray &card) override { return sumOf(today, card); }
    qint64 balance(const QByteArray &card) override { return sumOf(sum, card); }

private:
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
    sqlite3_stmt *today = nullptr;
    sqlite3_stmt *sum = nullptr;

    void prepare(sqlite3_stmt **statement, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, statement, nullptr) != SQLITE_OK)
            fail("raw prepare", QString::fromUtf8(sqlite3_errmsg(db)));
    }
    qint64 sumOf(sqlite3_stmt *statement, const QByteArray &card)
    {
        sqlite3_bind_text(statement, 1, card.constData(), int(card.size()), SQLITE_STATIC);
        if (sqlite3_step(statement) != SQLITE_ROW)
            fail("raw query", QString::fromUtf8(sqlite3_errmsg(db)));
        const qint64 result = sqlite3_column_int64(statement, 0);
        sqlite3_reset(statement);
        return result;
    }
};

// libpq on a connection of its own to the same database, its session set up
// as the program sets up its own (the bank's time zone from "CorvanSchema"),
// its statements prepared once.
class PostgresYardstick final : public Yardstick
{
public:
    explicit PostgresYardstick(const QString &location)
    {
        conn = PQconnectdb(location.toUtf8().constData());
        if (PQstatus(conn) != CONNECTION_OK)
            fail("raw connect", QString::fromUtf8(PQerrorMessage(conn)));
        run("SET default_transaction_isolation = 'read committed'");
        run(R"(SELECT set_config('TimeZone', (SELECT "TimeZone" FROM "CorvanSchema"), false))");
        prepare("ins", R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "ManagerID") VALUES ($1, $2, '存入', 'bench'))");
        prepare("today", R"(SELECT coalesce(sum("Momeny"), 0) FROM "tblAccount" WHERE "CardID" = $1 AND "Momeny" < 0 )"
                         R"(AND "date" >= date_trunc('day', LOCALTIMESTAMP) )"
                         R"(AND "date" < date_trunc('day', LOCALTIMESTAMP) + interval '1 day')");
        prepare("sum", R"(SELECT coalesce(sum("Momeny"), 0) FROM "tblAccount" WHERE "CardID" = $1)");
    }
    ~PostgresYardstick() override { PQfinish(conn); }
    int serverPid() const override { return PQbackendPID(conn); }
    const char *insertName() const override { return "bare insert+commit (libpq)"; }
    const char *rangeName() const override { return "today's range (libpq)"; }
    const char *sumName() const override { return "balance sum (libpq)"; }
    const char *apiName() const override { return "libpq"; }
    const char *transactionName() const override { return "BEGIN+INSERT+COMMIT (libpq)"; }
    void insertInTransaction(const QByteArray &card, qint64 units) override
    {
        run("BEGIN");
        insertRow(card, units);
        run("COMMIT");
    }
    void insertRow(const QByteArray &card, qint64 units) override
    {
        const QByteArray amount = QByteArray::number(units);
        const char *values[] = {card.constData(), amount.constData()};
        PGresult *r = PQexecPrepared(conn, "ins", 2, values, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK && std::strcmp(PQcmdTuples(r), "1") == 0;
        PQclear(r);
        if (!ok)
            fail("raw insert", QString::fromUtf8(PQerrorMessage(conn)));
    }
    qint64 todayOutgoing(const QByteArray &card) override { return sumOf("today", card); }
    qint64 balance(const QByteArray &card) override { return sumOf("sum", card); }

private:
    PGconn *conn = nullptr;

    void run(const char *sql)
    {
        PGresult *r = PQexec(conn, sql);
        const ExecStatusType status = PQresultStatus(r);
        PQclear(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail("raw statement", QString::fromUtf8(PQerrorMessage(conn)));
    }
    void prepare(const char *name, const char *sql)
    {
        PGresult *r = PQprepare(conn, name, sql, 0, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            fail("raw prepare", QString::fromUtf8(PQerrorMessage(conn)));
    }
    // The sum of a bigint column is a numeric on the server: read from its text.
    qint64 sumOf(const char *statement, const QByteArray &card)
    {
        const char *values[] = {card.constData()};
        PGresult *r = PQexecPrepared(conn, statement, 1, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
            PQclear(r);
            fail("raw query", QString::fromUtf8(PQerrorMessage(conn)));
        }
        bool ok = false;
        const qint64 result = QByteArray(PQgetvalue(r, 0, 0)).toLongLong(&ok);
        PQclear(r);
        if (!ok)
            fail("raw query: not a 64-bit sum");
        return result;
    }
};

// One operation's cost: wall time, this thread's CPU, the round trips the
// program counted, and the CPU of the server process that ran it.
struct Cost
{
    std::vector<double> us, cpuUs, trips, serverUs;
};

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Time a server process has run, in ns (its schedstat); -1 where it cannot
// be read (another machine, another account's process).
qint64 serverCpuNs(int pid)
{
    if (pid <= 0)
        return -1;
    QFile stat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 ns = stat.readLine().split(' ').value(0).toLongLong(&ok);
    return ok ? ns : -1;
}

// One engine at one size: its database as the program made and filled it,
// the yardstick beside it, the running sums, and what each operation cost.
struct Side
{
    bool server = false;
    QString engine;
    std::unique_ptr<QTemporaryDir> folder;   // the program folder (settings, Data.mdb)
    QString location;
    std::vector<QString> cardIDs;
    std::vector<QByteArray> cardBytes;
    QString target;
    std::unique_ptr<Yardstick> raw;
    std::map<QString, qint64> expected;   // units, kept here
    std::map<QString, CardSession> sessions;
    std::map<std::string, Cost> costs;
    double fillSeconds = 0;
    int round = 0;
    int timedRounds = 0;
    int backendPid = 0;   // the program's server process
};

Side *active = nullptr;

// The program's session on `side`'s database, opened as a terminal opens it.
void activate(Side &side)
{
    if (active == &side)
        return;
    CloseDatabase();
    Platform::SetAppFolderOverride(side.folder->path() + QLatin1Char('/'));
    if (!CurrentDb().isOpen())
        fail("the database did not open", side.location);
    side.backendPid = side.server
        ? int(QueryFirstValue(QStringLiteral("SELECT pg_backend_pid()"))->toLongLong())
        : 0;
    active = &side;
}

std::unique_ptr<Side> prepare(bool server, qint64 rowsPerCard, int cards)
{
    auto side = std::make_unique<Side>();
    side->server = server;
    side->engine = server ? PostgresEngine().name() : SqliteEngine().name();
    // The embedded engine's file goes below the current folder (on disk); the
    // server's database is made for the run and dropped after it.
    side->folder = std::make_unique<QTemporaryDir>(QDir::currentPath() + QStringLiteral("/bench-ledger-XXXXXX"));
    if (!side->folder->isValid())
        fail("no temporary folder");
    CloseDatabase();
    active = nullptr;
    Platform::SetAppFolderOverride(side->folder->path() + QLatin1Char('/'));
    if (server) {
        side->location = TestSupport::NewServerDatabase();
        Schema::CreateDatabase(side->location);
        WriteSetting(QStringLiteral("DataBaseFilePath"), side->location);
    } else {
        side->location = side->folder->filePath(QStringLiteral("Data.mdb"));
        Schema::CreateDatabaseFile(side->location);
    }
    if (!CurrentDb().isOpen())
        fail("the database did not open");

    for (int i = 0; i < cards; ++i) {
        side->cardIDs.push_back(cardNumber(i));
        side->cardBytes.push_back(cardNumber(i).toUtf8());
        CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "名字") VALUES (?, ?))"),
                           {side->cardIDs.back(), QStringLiteral("会员%1").arg(i)});
    }
    side->target = cardNumber(cards);   // receives the transfers
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "名字") VALUES (?, ?))"),
                       {side->target, QStringLiteral("收款人")});

    // The history: rows of each card interleaved, dated over the 90 days
    // before today (today's outgoing money starts at nothing); every fifth a
    // counter deposit of 500, the others withdrawals of 50 of a session.
    QElapsedTimer clock;
    clock.start();
    if (server) {
        // The same rows from generate_series; the dates in the bank's time
        // zone, which the program's session has set.
        CurrentDb().ExeSql(QStringLiteral(R"(
            INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "ManagerID", "LogInCount", "date")
            SELECT '6222' || lpad((i % c)::text, 11, '0'),
                   CASE WHEN (i / c) % 5 = 0 THEN 5000000 ELSE -500000 END,
                   CASE WHEN (i / c) % 5 = 0 THEN '存入' ELSE '取出' END,
                   CASE WHEN (i / c) % 5 = 0 THEN 'admin' END,
                   CASE WHEN (i / c) % 5 = 0 THEN NULL ELSE 1 + (i / c) / 2 END,
                   date_trunc('day', LOCALTIMESTAMP) - interval '1 second'
                       - ((n - 1 - i) * 7776000 / n) * interval '1 second'
            FROM (SELECT CAST(? AS BIGINT) AS n, CAST(? AS BIGINT) AS c) AS p,
                 generate_series(CAST(0 AS BIGINT), p.n - 1) AS g(i))"),
                           {rowsPerCard * cards, cards});
        // What autovacuum does to a table that grew this much.
        CurrentDb().ExeSql(QStringLiteral(R"(VACUUM ANALYZE "tblAccount")"));
        CurrentDb().ExeSql(QStringLiteral("CHECKPOINT"));
    } else {
        CurrentDb().ExeSql(QStringLiteral(R"(
            WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?)
            INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "ManagerID", "LogInCount", "date")
            SELECT '6222' || printf('%011d', i % ?),
                   CASE WHEN (i / ?) % 5 = 0 THEN 5000000 ELSE -500000 END,
                   CASE WHEN (i / ?) % 5 = 0 THEN '存入' ELSE '取出' END,
                   CASE WHEN (i / ?) % 5 = 0 THEN 'admin' END,
                   CASE WHEN (i / ?) % 5 = 0 THEN NULL ELSE 1 + (i / ?) / 2 END,
                   strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime', 'start of day', '-1 second',
                            '-' || ((? - 1 - i) * 7776000 / ?) || ' seconds')
            FROM n)"),
                           {rowsPerCard * cards, cards, cards, cards, cards, cards, cards, rowsPerCard * cards,
                            rowsPerCard * cards});
    }
    side->fillSeconds = clock.elapsed() / 1000.0;
    // Measured on the session as a terminal opens the file or the server
    // database afterwards (its statistics and caches as the program keeps them).
    CloseDatabase();

    if (server)
        side->raw = std::make_unique<PostgresYardstick>(side->location);
    else
        side->raw = std::make_unique<SqliteYardstick>(side->location);
    // Each card's history as written above, counted here: every fifth of its
    // rows (the first included) a deposit of 500, the others withdrawals of 50.
    const qint64 deposits = (rowsPerCard + 4) / 5;
    const qint64 filled = deposits * 5000000 - (rowsPerCard - deposits) * 500000;
    for (int i = 0; i < cards; ++i) {
        qint64 &expected = side->expected[side->cardIDs[size_t(i)]];
        expected = side->raw->balance(side->cardBytes[size_t(i)]);
        if (expected != filled)
            fail("fill", QStringLiteral("%1: %2 read through %3, %4 written")
                             .arg(side->cardIDs[size_t(i)]).arg(expected)
                             .arg(QLatin1String(side->raw->apiName())).arg(filled));
    }
    side->expected[side->target] = 0;
    return side;
}

// `count` rounds on `side`, timed or not; in each, on the next card, one
// after the other: the program's postings with the yardstick's insert
// beside them, then the day's outgoing money and the balance with the
// yardstick's queries beside them.
void runRounds(Side &side, int count, bool timed)
{
    activate(side);
    Yardstick &raw = *side.raw;
    const auto session = [&](const QString &card) -> CardSession & {
        auto it = side.sessions.find(card);
        if (it == side.sessions.end()
            || it->second.withdrawn.units() + Money::fromYuan(50).units() > Money::fromYuan(1000).units())
            it = side.sessions.insert_or_assign(card, StartMenu(CardSession{card, NextLogInCount(card), {}, false})).first;
        return it->second;
    };
    const auto check = [&](const char *what, const QString &card, const Money &answer) {
        if (answer.units() != side.expected[card])
            fail(what, QStringLiteral("%1 on %2: answered %3, the running sum is %4")
                           .arg(card, side.engine, answer.toString(),
                                Money::fromUnits(side.expected[card]).toString()));
    };
    for (int n = 0; n < count; ++n, ++side.round) {
        const int c = side.round % int(side.cardIDs.size());
        const QString &card = side.cardIDs[size_t(c)];
        const QByteArray &bytes = side.cardBytes[size_t(c)];
        // `trips` < 0: the program's own count; otherwise the yardstick's
        // known number of round trips. `pid`: the server process at work.
        const auto time = [&](const char *what, int pid, double trips, auto &&work) {
            const qint64 tripsBefore = DatabaseWait::RoundTrips();
            const qint64 serverBefore = serverCpuNs(pid);
            const qint64 cpuBefore = threadCpuNs();
            QElapsedTimer op;
            op.start();
            work();
            const qint64 ns = op.nsecsElapsed();
            const qint64 cpu = threadCpuNs() - cpuBefore;
            const qint64 serverAfter = serverCpuNs(pid);
            if (!timed)
                return;
            Cost &cost = side.costs[what];
            cost.us.push_back(double(ns) / 1000.0);
            cost.cpuUs.push_back(double(cpu) / 1000.0);
            if (side.server)
                cost.trips.push_back(trips >= 0 ? trips : double(DatabaseWait::RoundTrips() - tripsBefore));
            if (serverBefore >= 0 && serverAfter >= 0)
                cost.serverUs.push_back(double(serverAfter - serverBefore) / 1000.0);
        };
        const int program = side.backendPid;
        const int yardstick = raw.serverPid();

        time("PostLedgerEntry", program, -1,
             [&] { PostLedgerEntry(card, Money::fromYuan(1), LedgerAction::Deposit, {}, {}, 0); });
        side.expected[card] += Money::fromYuan(1).units();
        time(raw.insertName(), yardstick, 1, [&] { raw.insertRow(bytes, Money::fromYuan(1).units()); });
        side.expected[card] += Money::fromYuan(1).units();
        if (const char *name = raw.transactionName()) {
            time(name, yardstick, 3, [&] { raw.insertInTransaction(bytes, Money::fromYuan(1).units()); });
            side.expected[card] += Money::fromYuan(1).units();
        }

        const WithdrawalCheck w = CheckWithdrawal(session(card), QStringLiteral("50"));
        if (!w.accepted)
            fail("withdrawal refused", w.message());
        WithdrawalOutcome wo;
        time("PostWithdrawal", program, -1, [&] { wo = PostWithdrawal(session(card), w.request); });
        if (!wo.posted)
            fail("withdrawal not posted", wo.message());
        side.expected[card] -= Money::fromYuan(50).units();
        check("PostWithdrawal", card, wo.newBalance);
        side.sessions[card] = wo.session;

        const TransferCheck tc = CheckTransfer(session(card), side.target, QStringLiteral("50"));
        if (!tc.accepted)
            fail("transfer refused", tc.message());
        TransferOutcome to;
        time("PostTransfer", program, -1, [&] { to = PostTransfer(session(card), tc.request); });
        if (!to.posted)
            fail("transfer not posted", to.message());
        side.expected[card] -= Money::fromYuan(50).units();
        side.expected[side.target] += Money::fromYuan(50).units();
        check("PostTransfer", card, to.newBalance);
        side.sessions[card] = to.session;

        DepositOutcome d;
        time("BookCounterDeposit", program, -1,
             [&] { d = BookCounterDeposit(card, QStringLiteral("100"), QStringLiteral("admin")); });
        if (!d.posted)
            fail("deposit not posted", d.message());
        side.expected[card] += Money::fromYuan(100).units();
        check("BookCounterDeposit", card, d.balance);

        Money today;
        qint64 rawToday = 0;
        time("TodayOutgoing", program, -1, [&] { today = TodayOutgoing(card); });
        time(raw.rangeName(), yardstick, 1, [&] { rawToday = raw.todayOutgoing(bytes); });
        if (today.units() != rawToday)
            fail("TodayOutgoing", QStringLiteral("%1 against %2").arg(today.units()).arg(rawToday));
        Money balance;
        qint64 rawBalance = 0;
        time("GetBalance", program, -1, [&] { balance = GetBalance(card); });
        time(raw.sumName(), yardstick, 1, [&] { rawBalance = raw.balance(bytes); });
        check("GetBalance", card, balance);
        if (rawBalance != side.expected[card])
            fail("raw balance", card);
    }
    if (timed)
        side.timedRounds += count;
}

// What one size gave, for the summary at the end.
struct Verdict
{
    QString engine;
    qint64 rows = 0;
    double withdrawalRate = 0;   // x the bare insert+commit
    double todayRatio = 0;       // x the raw range query
};
std::vector<Verdict> verdicts;

constexpr double kWithdrawalTarget = 0.8;
constexpr double kTodayTarget = 1.2;

const char *metOrMissed(bool met)
{
    return met ? "met" : "MISSED";
}

void report(Side &side, qint64 rowsPerCard, int warmup)
{
    activate(side);
    for (const auto &[card, units] : side.expected) {
        if (GetBalance(card).units() != units || side.raw->balance(card.toUtf8()) != units)
            fail("final balance", card);
    }
    const int cards = int(side.cardIDs.size());
    std::printf("\n%s: %lld rows per card, %d cards (%lld rows, filled in %.1f s), %d timed rounds "
                "(%d warm-up rounds before each block); every answer matched the running sum\n",
                qPrintable(side.engine), rowsPerCard, cards, rowsPerCard * cards, side.fillSeconds, side.timedRounds,
                warmup);
    std::printf("  %-30s %12s %12s %8s %12s\n", "median of each", "time us", "our CPU us", "trips", "server CPU us");
    for (const auto &[what, cost] : side.costs) {
        std::printf("  %-30s %12.1f %12.1f", what.c_str(), median(cost.us), median(cost.cpuUs));
        if (cost.trips.empty())
            std::printf(" %8s", "-");
        else
            std::printf(" %8.1f", median(cost.trips));
        if (cost.serverUs.empty())
            std::printf(" %12s\n", "-");
        else
            std::printf(" %12.1f\n", median(cost.serverUs));
    }
    const auto at = [&](const char *what) { return median(side.costs.at(what).us); };
    const double bare = at(side.raw->insertName());
    for (const char *posting : {"PostLedgerEntry", "PostWithdrawal", "PostTransfer", "BookCounterDeposit"})
        std::printf("  %-30s rate %.2f x the bare insert+commit\n", posting, bare / at(posting));
    Verdict v{side.engine, rowsPerCard, bare / at("PostWithdrawal"), at("TodayOutgoing") / at(side.raw->rangeName())};
    std::printf("  verdict: PostWithdrawal %.2f x the bare insert+commit (target >= %.1f): %s\n", v.withdrawalRate,
                kWithdrawalTarget, metOrMissed(v.withdrawalRate >= kWithdrawalTarget));
    std::printf("  verdict: TodayOutgoing %.2f x the raw range query (target <= %.1f): %s\n", v.todayRatio,
                kTodayTarget, metOrMissed(v.todayRatio <= kTodayTarget));
    std::printf("  %-30s %.2f x the raw sum\n", "GetBalance", at("GetBalance") / at(side.raw->sumName()));
    std::fflush(stdout);
    verdicts.push_back(v);
}

void finish(std::unique_ptr<Side> side)
{
    if (active == side.get()) {
        CloseDatabase();
        active = nullptr;
    }
    side->raw.reset();
    Platform::SetAppFolderOverride(QString());
    if (side->server)
        TestSupport::DropServerDatabase(side->location);
}

void runSize(qint64 rowsPerCard, int wantedRounds, bool both)
{
    // Enough cards that the day's limit (5000 of outgoing money, 100 a round,
    // warm-up rounds included) is never reached, and few enough that the
    // file stays a few GB at most.
    const int cards = rowsPerCard >= 1000000 ? 4 : rowsPerCard >= 10000 ? 20 : 50;
    const int budget = cards * 45;   // rounds in all
    constexpr int kWarmup = 5;       // untimed, before each block
    const int blocks = std::clamp(wantedRounds / 40, 1, 10);
    const int perBlock = std::max(1, std::min(wantedRounds / blocks, budget / blocks - kWarmup));

    std::vector<std::unique_ptr<Side>> sides;
    if (both || !TestSupport::OnServer())
        sides.push_back(prepare(false, rowsPerCard, cards));
    if (both || TestSupport::OnServer())
        sides.push_back(prepare(true, rowsPerCard, cards));
    // Blocks of rounds of each engine in turn (the first engine changing from
    // block to block), so that a busy moment of the machine falls on both.
    for (int b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < sides.size(); ++i) {
            Side &side = *sides[(i + size_t(b)) % sides.size()];
            runRounds(side, kWarmup, false);
            runRounds(side, perBlock, true);
        }
    }
    for (auto &side : sides)
        report(*side, rowsPerCard, kWarmup);
    for (auto &side : sides)
        finish(std::move(side));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<qint64> sizes{100, 10000, 1000000};
    int rounds = 400;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            sizes.clear();
            for (const QString &s : QString::fromLatin1(argv[i] + 8).split(u','))
                sizes.append(s.toLongLong());
        } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::atoi(argv[i] + 9);
        } else {
            std::fprintf(stderr, "usage: bench_ledger [--sizes=100,10000,1000000] [--rounds=N]\n");
            return 2;
        }
    }
    // Both engines side by side wherever a server is named for the tests.
    const bool both = !qEnvironmentVariableIsEmpty("CORVAN_TEST_PG");
    std::printf("bench_ledger: figures from a shared machine; the rows of one round run one after the other%s\n",
                both ? "; both engines in blocks of rounds in turn" : "");
    for (qint64 size : sizes)
        runSize(size, rounds, both);
    std::printf("\nsummary: PostWithdrawal x the bare insert+commit (target >= %.1f), "
                "TodayOutgoing x the raw range query (target <= %.1f)\n",
                kWithdrawalTarget, kTodayTarget);
    std::printf("  %-12s %12s %14s %8s %14s %8s\n", "engine", "rows/card", "withdrawal", "", "today", "");
    for (const Verdict &v : verdicts)
        std::printf("  %-12s %12lld %14.2f %8s %14.2f %8s\n", qPrintable(v.engine), v.rows, v.withdrawalRate,
                    metOrMissed(v.withdrawalRate >= kWithdrawalTarget), v.todayRatio,
                    metOrMissed(v.todayRatio <= kTodayTarget));
    return 0;
}
