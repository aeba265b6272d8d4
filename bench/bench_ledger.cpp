// Ledger speed at 100, 10,000 and 1,000,000 ledger rows per card, on the
// embedded engine (a new database file for each size, on disk, WAL +
// synchronous=FULL) or on a PostgreSQL server (a new database on it for each
// size, dropped afterwards), chosen as the tests choose it:
// CORVAN_TEST_ENGINE=postgresql with CORVAN_TEST_PG naming a database of the
// server where new databases may be made.
//
// In every round, on the next of a few cards, one after the other (so that a
// busy disk or a busy neighbour slows all of them alike):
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
// Both sides get the same warm-up rounds first. Every posting's answer (the new
// balance) is checked against a running sum kept here, and at the end every
// card's balance against a sum read through the C API (libpq).
//
//   bench_ledger [--sizes=100,10000,1000000] [--rounds=N]
//   CORVAN_TEST_ENGINE=postgresql CORVAN_TEST_PG=postgresql://... bench_ledger ...
//
// Targets: TodayOutgoing <= 1.2 x the raw range query; PostWithdrawal at least
// 0.8 x the rate of the bare insert-and-commit.

#include "common/TestSupport.h"

#include "data/Platform.h"
#include "data/Schema.h"
#include "data/StoredDate.h"
#include "data/clsCurrentDb.h"
#include "ledger/CardSession.h"
#include "ledger/CounterDeposit.h"
#include "ledger/Transfer.h"
#include "ledger/Withdrawal.h"
#include "ledger/modAccount.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

struct Timings
{
    std::map<std::string, std::vector<double>> us;
    void add(const char *what, qint64 ns) { us[what].push_back(double(ns) / 1000.0); }
    double at(const char *what) const { return median(us.at(what)); }
};

void runSize(qint64 rowsPerCard, int wantedRounds)
{
    // Enough cards that the day's limit (5000 of outgoing money, 100 a round)
    // is never reached, and few enough that the file stays a few GB at most.
    const int cards = rowsPerCard >= 1000000 ? 4 : rowsPerCard >= 10000 ? 20 : 50;
    const int rounds = std::min(wantedRounds, cards * 45);
    const int warmup = std::min(20, rounds / 5);

    // The embedded engine's file goes below the current folder (on disk); the
    // server's database is made by the program folder and dropped with it.
    const bool server = TestSupport::OnServer();
    std::unique_ptr<QTemporaryDir> fileFolder;
    std::unique_ptr<TestSupport::ProgramFolder> serverFolder;
    QString location;
    CloseDatabase();
    if (server) {
        serverFolder = std::make_unique<TestSupport::ProgramFolder>();
        location = serverFolder->createDatabase();
    } else {
        fileFolder = std::make_unique<QTemporaryDir>(QDir::currentPath() + QStringLiteral("/bench-ledger-XXXXXX"));
        if (!fileFolder->isValid())
            fail("no temporary folder");
        Platform::SetAppFolderOverride(fileFolder->path() + QLatin1Char('/'));
        location = fileFolder->filePath(QStringLiteral("Data.mdb"));
        Schema::CreateDatabaseFile(location);
    }
    if (!CurrentDb().isOpen())
        fail("the database did not open");

    std::vector<QString> cardIDs;
    std::vector<QByteArray> cardBytes;
    for (int i = 0; i < cards; ++i) {
        cardIDs.push_back(cardNumber(i));
        cardBytes.push_back(cardNumber(i).toUtf8());
        CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "名字") VALUES (?, ?))"),
                           {cardIDs.back(), QStringLiteral("会员%1").arg(i)});
    }
    const QString target = cardNumber(cards);   // receives the transfers
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblMember" ("卡号", "名字") VALUES (?, ?))"),
                       {target, QStringLiteral("收款人")});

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
        CurrentDb().ExeSql(QStringLiteral(R"(VACUUM ANALYZE "tblAccount")"));
        CurrentDb().ExeSql(QStringLiteral("CHECKPOINT"));
    } else {
        CurrentDb().ExeSql(QStringLiteral("PRAGMA cache_size=-524288"));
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
        CurrentDb().ExeSql(QStringLiteral("PRAGMA cache_size=-2000"));
        CurrentDb().ExeSql(QStringLiteral("ANALYZE"));
        CurrentDb().ExeSql(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    const double fillSeconds = clock.elapsed() / 1000.0;

    std::unique_ptr<Yardstick> raw;
    if (server)
        raw = std::make_unique<PostgresYardstick>(location);
    else
        raw = std::make_unique<SqliteYardstick>(location);
    std::map<QString, qint64> expected;   // units, kept here
    // Each card's history as written above, counted here: every fifth of its
    // rows (the first included) a deposit of 500, the others withdrawals of 50.
    const qint64 deposits = (rowsPerCard + 4) / 5;
    const qint64 filled = deposits * 5000000 - (rowsPerCard - deposits) * 500000;
    for (int i = 0; i < cards; ++i) {
        expected[cardIDs[i]] = raw->balance(cardBytes[i]);
        if (expected[cardIDs[i]] != filled)
            fail("fill", QStringLiteral("%1: %2 read through %3, %4 written")
                             .arg(cardIDs[i]).arg(expected[cardIDs[i]]).arg(QLatin1String(raw->apiName())).arg(filled));
    }
    expected[target] = 0;

    std::map<QString, CardSession> sessions;
    const auto session = [&](const QString &card) -> CardSession & {
        auto it = sessions.find(card);
        if (it == sessions.end() || it->second.withdrawn.units() + Money::fromYuan(50).units() > Money::fromYuan(1000).units())
            it = sessions.insert_or_assign(card, StartMenu(CardSession{card, NextLogInCount(card), {}, false})).first;
        return it->second;
    };
    const auto check = [&](const char *what, const QString &card, const Money &answer) {
        if (answer.units() != expected[card])
            fail(what, QStringLiteral("%1: answered %2, the running sum is %3")
                           .arg(card, answer.toString(), Money::fromUnits(expected[card]).toString()));
    };

    Timings t;
    QElapsedTimer op;
    for (int round = 0; round < warmup + rounds; ++round) {
        const bool timed = round >= warmup;
        const int c = round % cards;
        const QString &card = cardIDs[c];
        const auto time = [&](const char *what, auto &&work) {
            op.start();
            work();
            if (timed)
                t.add(what, op.nsecsElapsed());
        };

        time("PostLedgerEntry", [&] { PostLedgerEntry(card, Money::fromYuan(1), LedgerAction::Deposit, {}, {}, 0); });
        expected[card] += Money::fromYuan(1).units();
        time(raw->insertName(), [&] { raw->insertRow(cardBytes[c], Money::fromYuan(1).units()); });
        expected[card] += Money::fromYuan(1).units();
        if (const char *name = raw->transactionName()) {
            time(name, [&] { raw->insertInTransaction(cardBytes[c], Money::fromYuan(1).units()); });
            expected[card] += Money::fromYuan(1).units();
        }

        const WithdrawalCheck w = CheckWithdrawal(session(card), QStringLiteral("50"));
        if (!w.accepted)
            fail("withdrawal refused", w.message());
        WithdrawalOutcome wo;
        time("PostWithdrawal", [&] { wo = PostWithdrawal(session(card), w.request); });
        if (!wo.posted)
            fail("withdrawal not posted", wo.message());
        expected[card] -= Money::fromYuan(50).units();
        check("PostWithdrawal", card, wo.newBalance);
        sessions[card] = wo.session;

        const TransferCheck tc = CheckTransfer(session(card), target, QStringLiteral("50"));
        if (!tc.accepted)
            fail("transfer refused", tc.message());
        TransferOutcome to;
        time("PostTransfer", [&] { to = PostTransfer(session(card), tc.request); });
        if (!to.posted)
            fail("transfer not posted", to.message());
        expected[card] -= Money::fromYuan(50).units();
        expected[target] += Money::fromYuan(50).units();
        check("PostTransfer", card, to.newBalance);
        sessions[card] = to.session;

        DepositOutcome d;
        time("BookCounterDeposit", [&] { d = BookCounterDeposit(card, QStringLiteral("100"), QStringLiteral("admin")); });
        if (!d.posted)
            fail("deposit not posted", d.message());
        expected[card] += Money::fromYuan(100).units();
        check("BookCounterDeposit", card, d.balance);

        Money today;
        qint64 rawToday = 0;
        time("TodayOutgoing", [&] { today = TodayOutgoing(card); });
        time(raw->rangeName(), [&] { rawToday = raw->todayOutgoing(cardBytes[c]); });
        if (today.units() != rawToday)
            fail("TodayOutgoing", QStringLiteral("%1 against %2").arg(today.units()).arg(rawToday));
        Money balance;
        qint64 rawBalance = 0;
        time("GetBalance", [&] { balance = GetBalance(card); });
        time(raw->sumName(), [&] { rawBalance = raw->balance(cardBytes[c]); });
        check("GetBalance", card, balance);
        if (rawBalance != expected[card])
            fail("raw balance", card);
    }
    for (const auto &[card, units] : expected) {
        if (GetBalance(card).units() != units || raw->balance(card.toUtf8()) != units)
            fail("final balance", card);
    }

    std::printf("\n%s: %lld rows per card, %d cards (%lld rows, filled in %.1f s), %d rounds after %d warm-up rounds; "
                "every answer matched the running sum\n",
                qPrintable(TestSupport::EngineName()), rowsPerCard, cards, rowsPerCard * cards, fillSeconds, rounds,
                warmup);
    for (const auto &[what, values] : t.us)
        std::printf("  %-30s median %9.1f us\n", what.c_str(), median(values));
    const double bare = t.at(raw->insertName());
    for (const char *posting : {"PostLedgerEntry", "PostWithdrawal", "PostTransfer", "BookCounterDeposit"})
        std::printf("  %-30s rate %.2f x the bare insert+commit\n", posting, bare / t.at(posting));
    std::printf("  %-30s %.2f x the raw range query (target <= 1.2)\n", "TodayOutgoing",
                t.at("TodayOutgoing") / t.at(raw->rangeName()));
    std::printf("  %-30s %.2f x the raw sum\n", "GetBalance", t.at("GetBalance") / t.at(raw->sumName()));
    std::fflush(stdout);
    raw.reset();
    CloseDatabase();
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
    std::printf("bench_ledger: figures from a shared machine; the rows of one round run one after the other\n");
    for (qint64 size : sizes)
        runSize(size, rounds);
    return 0;
}
