// Ledger speed on the embedded engine, at 100, 10,000 and 1,000,000 ledger rows
// per card (a new database file for each size, on disk, WAL + synchronous=FULL).
//
// In every round, on the next of a few cards, one after the other (so that a
// busy disk or a busy neighbour slows all of them alike):
//   - the program's postings: PostLedgerEntry, PostWithdrawal, PostTransfer,
//     BookCounterDeposit (each one write transaction, as the windows run them),
//     and beside them the engine alone: one prepared INSERT of one row and its
//     commit through SQLite's C API on a connection of its own to the same
//     file, with the same settings;
//   - the program's TodayOutgoing and GetBalance, and beside them the same
//     range and sum as one prepared statement through the C API.
// Both sides get the same warm-up rounds first. Every posting's answer (the new
// balance) is checked against a running sum kept here, and at the end every
// card's balance against a sum read through the C API.
//
//   bench_ledger [--sizes=100,10000,1000000] [--rounds=N]
//
// Targets: TodayOutgoing <= 1.2 x the raw range query; PostWithdrawal at least
// 0.8 x the rate of the bare insert-and-commit.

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

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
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

// The engine alone: one connection of its own to the file, set up as the
// program sets up its own, with its statements prepared once.
struct Raw
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
    sqlite3_stmt *today = nullptr;
    sqlite3_stmt *balance = nullptr;

    explicit Raw(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail("raw open");
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        prepare(&insert, R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "ManagerID") VALUES (?, ?, '存入', 'bench'))");
        prepare(&today, R"(SELECT coalesce(sum("Momeny"), 0) FROM "tblAccount" WHERE "CardID" = ? AND "Momeny" < 0 )"
                        R"(AND "date" >= date('now','localtime') AND "date" < date('now','localtime','+1 day'))");
        prepare(&balance, R"(SELECT coalesce(sum("Momeny"), 0) FROM "tblAccount" WHERE "CardID" = ?)");
    }
    ~Raw()
    {
        for (sqlite3_stmt *s : {insert, today, balance})
            sqlite3_finalize(s);
        sqlite3_close(db);
    }
    void prepare(sqlite3_stmt **statement, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, statement, nullptr) != SQLITE_OK)
            fail("raw prepare", QString::fromUtf8(sqlite3_errmsg(db)));
    }
    void insertRow(const QByteArray &card, qint64 units)
    {
        sqlite3_bind_text(insert, 1, card.constData(), int(card.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, units);
        if (sqlite3_step(insert) != SQLITE_DONE)
            fail("raw insert", QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_reset(insert);
    }
    qint64 sumOf(sqlite3_stmt *statement, const QByteArray &card)
    {
        sqlite3_bind_text(statement, 1, card.constData(), int(card.size()), SQLITE_STATIC);
        if (sqlite3_step(statement) != SQLITE_ROW)
            fail("raw query", QString::fromUtf8(sqlite3_errmsg(db)));
        const qint64 sum = sqlite3_column_int64(statement, 0);
        sqlite3_reset(statement);
        return sum;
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

    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-ledger-XXXXXX"));
    if (!folder.isValid())
        fail("no temporary folder");
    CloseDatabase();
    Platform::SetAppFolderOverride(folder.path() + QLatin1Char('/'));
    const QString path = folder.filePath(QStringLiteral("Data.mdb"));
    Schema::CreateDatabaseFile(path);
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
    const double fillSeconds = clock.elapsed() / 1000.0;

    Raw raw(path);
    std::map<QString, qint64> expected;   // units, kept here
    for (int i = 0; i < cards; ++i)
        expected[cardIDs[i]] = raw.sumOf(raw.balance, cardBytes[i]);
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
        time("bare insert+commit (C API)", [&] { raw.insertRow(cardBytes[c], Money::fromYuan(1).units()); });
        expected[card] += Money::fromYuan(1).units();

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
        time("today's range (C API)", [&] { rawToday = raw.sumOf(raw.today, cardBytes[c]); });
        if (today.units() != rawToday)
            fail("TodayOutgoing", QStringLiteral("%1 against %2").arg(today.units()).arg(rawToday));
        Money balance;
        qint64 rawBalance = 0;
        time("GetBalance", [&] { balance = GetBalance(card); });
        time("balance sum (C API)", [&] { rawBalance = raw.sumOf(raw.balance, cardBytes[c]); });
        check("GetBalance", card, balance);
        if (rawBalance != expected[card])
            fail("C API balance", card);
    }
    for (const auto &[card, units] : expected) {
        if (GetBalance(card).units() != units || raw.sumOf(raw.balance, card.toUtf8()) != units)
            fail("final balance", card);
    }

    std::printf("\n%lld rows per card, %d cards (%lld rows, filled in %.1f s), %d rounds after %d warm-up rounds; "
                "every answer matched the running sum\n",
                rowsPerCard, cards, rowsPerCard * cards, fillSeconds, rounds, warmup);
    for (const auto &[what, values] : t.us)
        std::printf("  %-30s median %9.1f us\n", what.c_str(), median(values));
    const double bare = t.at("bare insert+commit (C API)");
    for (const char *posting : {"PostLedgerEntry", "PostWithdrawal", "PostTransfer", "BookCounterDeposit"})
        std::printf("  %-30s rate %.2f x the bare insert+commit\n", posting, bare / t.at(posting));
    std::printf("  %-30s %.2f x the raw range query (target <= 1.2)\n", "TodayOutgoing",
                t.at("TodayOutgoing") / t.at("today's range (C API)"));
    std::printf("  %-30s %.2f x the raw sum\n", "GetBalance", t.at("GetBalance") / t.at("balance sum (C API)"));
    std::fflush(stdout);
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
