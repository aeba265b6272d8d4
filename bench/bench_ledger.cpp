// Ledger speed on a large database: 10,000 cards and 1,000,000 ledger rows.
// Measures the three ledger queries for one card at a time and a posting
// (each in its own implicit transaction, WAL + synchronous=FULL) beside a bare
// prepared single-row INSERT + commit on the same file with the same settings.
//
//   bench_ledger [--rows=N] [--cards=N] [google benchmark options]
//
// Targets: each query well under 1 ms; posting at least 0.8 x the bare rate.

#include "data/Platform.h"
#include "data/Schema.h"
#include "data/StoredDate.h"
#include "data/Transaction.h"
#include "data/clsCurrentDb.h"
#include "ledger/modAccount.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int g_cards = 10000;
int g_rows = 1000000;
std::vector<QString> g_cardIDs;

QString cardNumber(int i)
{
    return QStringLiteral("6222%1").arg(i, 11, 10, QLatin1Char('0'));
}

// Interleaved as a real ledger is (row i belongs to card i % cards), dated
// evenly over the last 90 days so that the newest rows are today's; every
// fifth row of a card is a counter deposit without a session number.
void fill()
{
    QElapsedTimer clock;
    clock.start();
    g_cardIDs.clear();
    for (int i = 0; i < g_cards; ++i)
        g_cardIDs.push_back(cardNumber(i));

    const QDateTime now = QDateTime::currentDateTime();
    const qint64 span = 90LL * 24 * 3600;
    // A big page cache for the load only; the measurements run with the
    // session's own settings.
    const QString cacheSize = CurrentDb().FirstValue(QStringLiteral("PRAGMA cache_size"))->toString();
    CurrentDb().ExeSql(QStringLiteral("PRAGMA cache_size=-524288"));
    WriteTransaction t;
    QSqlQuery q(CurrentDb().connection());
    if (!q.prepare(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "ManagerID", "LogInCount", "date") VALUES (?, ?, ?, ?, ?, ?))")))
        qFatal("prepare: %s", qPrintable(q.lastError().text()));
    const QString deposit = LedgerActionText(LedgerAction::Deposit);
    const QString withdrawal = LedgerActionText(LedgerAction::Withdrawal);
    for (int i = 0; i < g_rows; ++i) {
        const int card = i % g_cards;
        const int nth = i / g_cards;
        const bool isDeposit = nth % 5 == 0;
        const qint64 secondsAgo = span - span * qint64(i) / g_rows;
        q.bindValue(0, g_cardIDs[card]);
        q.bindValue(1, isDeposit ? qint64(500) * Money::kScale : qint64(-50) * Money::kScale);
        q.bindValue(2, isDeposit ? deposit : withdrawal);
        q.bindValue(3, isDeposit ? QVariant(QStringLiteral("admin")) : QVariant());
        q.bindValue(4, isDeposit ? QVariant() : QVariant(nth / 2 + 1));
        q.bindValue(5, now.addSecs(-secondsAgo).toString(kStoredDateFormat));
        if (!q.exec())
            qFatal("insert: %s", qPrintable(q.lastError().text()));
    }
    q.finish();
    t.commit();
    CurrentDb().ExeSql(QStringLiteral("PRAGMA cache_size=") + cacheSize);
    CurrentDb().ExeSql(QStringLiteral("ANALYZE"));
    CurrentDb().ExeSql(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    std::fprintf(stderr, "filled %d cards, %d rows in %.1f s\n", g_cards, g_rows, clock.elapsed() / 1000.0);
}

// A different card each call, spread over the whole table.
const QString &nextCard()
{
    static quint32 state = 12345;
    state = state * 1664525u + 1013904223u;
    return g_cardIDs[(state >> 8) % g_cardIDs.size()];
}

void BM_GetBalance(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(GetBalance(nextCard()));
}
BENCHMARK(BM_GetBalance)->Unit(benchmark::kMicrosecond);

void BM_NextLogInCount(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NextLogInCount(nextCard()));
}
BENCHMARK(BM_NextLogInCount)->Unit(benchmark::kMicrosecond);

void BM_TodayOutgoing(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TodayOutgoing(nextCard()));
}
BENCHMARK(BM_TodayOutgoing)->Unit(benchmark::kMicrosecond);

void BM_PostLedgerEntry(benchmark::State &state)
{
    for (auto _ : state)
        PostLedgerEntry(nextCard(), -Money::fromYuan(50), LedgerAction::Withdrawal, {}, {}, 7);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostLedgerEntry)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_BareInsert(benchmark::State &state)
{
    QSqlQuery q(CurrentDb().connection());
    if (!q.prepare(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "LogInCount") VALUES (?, ?, ?, ?))")))
        state.SkipWithError("prepare failed");
    const QString withdrawal = LedgerActionText(LedgerAction::Withdrawal);
    for (auto _ : state) {
        q.bindValue(0, nextCard());
        q.bindValue(1, qint64(-50) * Money::kScale);
        q.bindValue(2, withdrawal);
        q.bindValue(3, 7);
        if (!q.exec())
            state.SkipWithError("insert failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareInsert)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// The two writers side by side in the same moments: alternating batches, so
// that a busy disk slows both alike. Reports the wall time of one posting, of
// one bare insert, and posting rate / bare rate.
void BM_PostingVersusBareInsert(benchmark::State &state)
{
    constexpr int kBatch = 25;
    QSqlQuery bare(CurrentDb().connection());
    if (!bare.prepare(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "LogInCount") VALUES (?, ?, ?, ?))")))
        state.SkipWithError("prepare failed");
    const QString withdrawal = LedgerActionText(LedgerAction::Withdrawal);
    qint64 postNs = 0;
    qint64 bareNs = 0;
    qint64 rounds = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        for (int i = 0; i < kBatch; ++i)
            PostLedgerEntry(nextCard(), -Money::fromYuan(50), LedgerAction::Withdrawal, {}, {}, 7);
        postNs += clock.nsecsElapsed();
        clock.start();
        for (int i = 0; i < kBatch; ++i) {
            bare.bindValue(0, nextCard());
            bare.bindValue(1, qint64(-50) * Money::kScale);
            bare.bindValue(2, withdrawal);
            bare.bindValue(3, 7);
            if (!bare.exec())
                state.SkipWithError("insert failed");
        }
        bareNs += clock.nsecsElapsed();
        ++rounds;
    }
    const double post = double(postNs) / double(rounds * kBatch) / 1000.0;
    const double plain = double(bareNs) / double(rounds * kBatch) / 1000.0;
    state.counters["post_us"] = post;
    state.counters["bare_us"] = plain;
    state.counters["post_rate_vs_bare"] = plain / post;
}
BENCHMARK(BM_PostingVersusBareInsert)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

bool takeIntOption(int &argc, char **argv, const char *name, int &value)
{
    const size_t len = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, len) == 0) {
            value = std::atoi(argv[i] + len);
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    takeIntOption(argc, argv, "--rows=", g_rows);
    takeIntOption(argc, argv, "--cards=", g_cards);
    QCoreApplication app(argc, argv);
    // Disk timings drift while the machine is busy: by default each figure is
    // taken five times, the runs of the benchmarks interleaved at random.
    std::vector<char *> args(argv, argv + argc);
    bool ownRepetitions = false;
    for (char *a : args)
        ownRepetitions |= std::strncmp(a, "--benchmark_repetitions", 23) == 0;
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    if (!ownRepetitions) {
        args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    }
    int benchArgc = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&benchArgc, args.data());
    argc = benchArgc;
    argv = args.data();
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // On disk (not in memory): the posting figures include the real fsyncs.
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-ledger-XXXXXX"));
    if (!folder.isValid())
        qFatal("no temporary folder");
    Platform::SetAppFolderOverride(folder.path() + QLatin1Char('/'));
    Schema::CreateDatabaseFile(folder.filePath(QStringLiteral("Data.mdb")));
    if (!CurrentDb().isOpen())
        qFatal("the database did not open");
    fill();
    // Bring the write-ahead log to its working size first (a freshly truncated
    // log grows with every commit, which costs the first writer extra syncs).
    for (int i = 0; i < 1000; ++i)
        PostLedgerEntry(nextCard(), Money::fromYuan(1), LedgerAction::Deposit, {}, {}, 0);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseDatabase();
    return 0;
}
