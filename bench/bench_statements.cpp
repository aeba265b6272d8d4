// The terminal's four statement queries (this session, the current month, a
// named month, all rows) on the embedded engine, against the engine alone:
// the same statement text, the same values, every cell of every row read
// through SQLite's C API on a connection of its own to the same file.
//
// The program's side is what the statement panel runs: its rows streamed
// from the session (clsCurrentDb::ForEachRow, as the export reads them), and
// beside it the record set a preview reads (OpenStatement, every cell read
// with storedCellAt). Rounds interleaved (which of the three reads first
// changes from round to round), medians; each statement's row count
// and the sum of its amounts are checked against the C API's. The file is
// made and filled by the program and opened again as a terminal opens it
// (statistics as the program keeps them, the session's own page cache); the
// C API reads it on a connection of its own with the engine's defaults.
//
//   bench_statements [rows-on-the-card] [rounds] [only-query 0..3]   (default 100000 and 15)
//
// Target: each query <= 1.2 x the C API.

#include "BenchSupport.h"

#include "data/Platform.h"
#include "data/records/Recordset.h"
#include "data/schema/Schema.h"
#include "data/session/clsCurrentDb.h"
#include "ledger/Statements.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "bench_statements: %s %s\n", what, qPrintable(detail));
    std::exit(1);
}

struct Read {
    qint64 rows = 0;
    qint64 units = 0;   // the sum of the amounts, a check that both read the same cells
    qint64 bytes = 0;   // of the text cells
};

// The program: the statement's rows as the panel's export reads them.
Read programStream(const StatementQuery &query)
{
    Read read;
    int money = -1;
    CurrentDb().ForEachRow(query.sql, query.values, [&](const StreamedRow &row) {
        if (money < 0)
            money = int(row.fields->indexOf(QStringLiteral("Momeny")));
        ++read.rows;
        for (int f = 0; f < int(row.cells.size()); ++f) {
            const PackedRow::Cell &cell = row.cells[size_t(f)];
            if (f == money)
                read.units += cell.integer;
            else if (cell.kind == PackedRow::Kind::Text)
                read.bytes += cell.bytes.size();
        }
        return true;
    });
    return read;
}

// The record set a preview reads, every cell as the preview reads it.
Read programRead(const StatementQuery &query)
{
    const RecordsetPtr rows = OpenStatement(query);
    Read read;
    const int fields = rows->fieldCount();
    const int money = rows->fieldIndex(QStringLiteral("Momeny"));
    read.rows = rows->RecordCount();
    PackedRow::Cell cell;
    for (int r = 0; r < read.rows; ++r) {
        for (int f = 0; f < fields; ++f) {
            if (!rows->storedCellAt(r, f, cell))
                fail("a cell not as fetched");
            if (f == money)
                read.units += cell.integer;
            else if (cell.kind == PackedRow::Kind::Text)
                read.bytes += cell.bytes.size();
        }
    }
    return read;
}

// The engine alone: the same text and values, prepared, bound, stepped, every
// cell read in its own kind.
Read rawRead(sqlite3 *db, const StatementQuery &query)
{
    const QByteArray text = query.sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK)
        fail("raw prepare", QString::fromUtf8(sqlite3_errmsg(db)));
    std::vector<QByteArray> texts;
    texts.reserve(size_t(query.values.size()));
    for (int i = 0; i < query.values.size(); ++i) {
        const QVariant &v = query.values.at(i);
        if (v.metaType().id() == QMetaType::QString) {
            texts.push_back(v.toString().toUtf8());
            sqlite3_bind_text(statement, i + 1, texts.back().constData(), int(texts.back().size()), SQLITE_STATIC);
        } else {
            sqlite3_bind_int64(statement, i + 1, v.toLongLong());
        }
    }
    Read read;
    const int columns = sqlite3_column_count(statement);
    const int money = [&] {
        for (int c = 0; c < columns; ++c) {
            if (QByteArray(sqlite3_column_name(statement, c)).replace('"', "") == "Momeny")
                return c;
        }
        return -1;
    }();
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        ++read.rows;
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER: {
                const qint64 value = sqlite3_column_int64(statement, c);
                if (c == money)
                    read.units += value;
                break;
            }
            case SQLITE_TEXT:
                sqlite3_column_text(statement, c);
                read.bytes += sqlite3_column_bytes(statement, c);
                break;
            default:
                break;
            }
        }
    }
    if (rc != SQLITE_DONE)
        fail("raw step", QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_finalize(statement);
    return read;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 count = argc > 1 ? std::atoll(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;

    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/bench-statements-XXXXXX"));
    if (!folder.isValid())
        fail("no temporary folder");
    Platform::SetAppFolderOverride(folder.path() + QLatin1Char('/'));
    const QString path = folder.filePath(QStringLiteral("Data.mdb"));
    Schema::CreateDatabaseFile(path);
    if (!CurrentDb().isOpen())
        fail("the database did not open");

    // The card's rows spread over the year before today, the session numbers
    // 1 + i / 7 (seven rows a session); as many rows of another card between.
    const QString card = Bench::kCard;
    CurrentDb().ExeSql(QStringLiteral("PRAGMA cache_size=-524288"));
    CurrentDb().ExeSql(QStringLiteral(R"(
        WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?)
        INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "ManagerID", "LogInCount", "date")
        SELECT CASE WHEN i % 2 = 0 THEN ? ELSE '622200000000002' END,
               CASE WHEN i % 6 = 0 THEN 5000000 ELSE -500000 END,
               CASE WHEN i % 6 = 0 THEN '存入' ELSE '取出' END,
               CASE WHEN i % 6 = 0 THEN 'admin' END,
               CASE WHEN i % 6 = 0 THEN NULL ELSE 1 + i / 14 END,
               strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime', '-' || ((? - i) * 31536000 / ?) || ' seconds')
        FROM n)"),
                       {count * 2, card, count * 2, count * 2});
    // A terminal opening the file: the session as the program opens it.
    CloseDatabase();
    if (!CurrentDb().isOpen())
        fail("the database did not open again");

    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fail("raw open");
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);

    const CardSession session{card, 1 + (count / 2) / 7, {}, false};
    // The month before this one, or this one in January (a month of the current year).
    const int named = QDate::currentDate().month() > 1 ? QDate::currentDate().month() - 1 : 1;
    struct Case {
        const char *what;
        StatementQuery query;
        std::vector<double> stream, program, raw;
        Read read;
    };
    std::vector<Case> cases{
        {"this session", BuildStatementQuery(StatementKind::ThisSession, session), {}, {}, {}, {}},
        {"current month", BuildStatementQuery(StatementKind::CurrentMonth, session), {}, {}, {}, {}},
        {"named month", BuildStatementQuery(StatementKind::NamedMonth, session, named), {}, {}, {}, {}},
        {"all rows", BuildStatementQuery(StatementKind::All, session), {}, {}, {}, {}},
    };
    if (argc > 3)   // one query alone, for a profiler
        cases.erase(cases.begin(), cases.begin() + std::clamp(std::atoi(argv[3]), 0, 3)), cases.resize(1);
    QElapsedTimer t;
    for (int round = 0; round < rounds + 2; ++round) {
        for (Case &c : cases) {
            // The three in turn, the first of a round changing from round to
            // round: whichever reads first after another statement pays for
            // the caches.
            Read streamed, mine, theirs;
            double streamMs = 0, programMs = 0, rawMs = 0;
            for (int turn = 0; turn < 3; ++turn) {
                t.start();
                switch ((turn + round) % 3) {
                case 0:
                    streamed = programStream(c.query);
                    streamMs = t.nsecsElapsed() / 1e6;
                    break;
                case 1:
                    mine = programRead(c.query);
                    programMs = t.nsecsElapsed() / 1e6;
                    break;
                default:
                    theirs = rawRead(raw, c.query);
                    rawMs = t.nsecsElapsed() / 1e6;
                    break;
                }
            }
            for (const Read &read : {streamed, mine}) {
                if (read.rows != theirs.rows || read.units != theirs.units || read.bytes != theirs.bytes)
                    fail("the program read other cells than the C API", QString::fromLatin1(c.what));
            }
            c.read = mine;
            if (round >= 2) {   // two warm-up rounds
                c.stream.push_back(streamMs);
                c.program.push_back(programMs);
                c.raw.push_back(rawMs);
            }
        }
    }
    std::printf("bench_statements: %lld rows on the card (as many of another card), %d rounds after 2 warm-up rounds;\n"
                "every statement read the C API's rows and cells\n",
                count, rounds);
    for (const Case &c : cases) {
        const double streamed = Bench::Median(QList<double>(c.stream.begin(), c.stream.end()));
        const double mine = Bench::Median(QList<double>(c.program.begin(), c.program.end()));
        const double theirs = Bench::Median(QList<double>(c.raw.begin(), c.raw.end()));
        std::printf("  %-14s %7lld rows  streamed %8.2f ms (%.2f x)  record set %8.2f ms (%.2f x)  C API %8.2f ms"
                    "  (target <= 1.2) %s\n",
                    c.what, c.read.rows, streamed, streamed / theirs, mine, mine / theirs, theirs,
                    streamed <= 1.2 * theirs && mine <= 1.2 * theirs ? "ok" : "MISSED");
    }
    sqlite3_close(raw);
    CloseDatabase();
    return 0;
}
