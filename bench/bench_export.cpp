// The statement export against its yardstick: raw_xlsx_export (the engine's
// C client, SQLite's C API or libpq's single-row mode, straight into
// libxlsxwriter with the same workbook options) and the terminal's own
// statement end (ExportStatement, as the statement panel runs it on a desktop
// with a spreadsheet program: progress dialog and all) write the same card's
// rows of the same statement text to .xlsx. Each run is a process of its own,
// started through /usr/bin/time so that its peak resident set is its own (a
// child spawned straight from this process would inherit this process's
// high-water mark through exec); the two alternate run by run so that both
// see the same machine. Each process times its own work from the query to the
// closed file (program start and database open left out), and reports its
// peak resident set; each side's own baseline (the program's process before
// the statement, the yardstick run on a card without rows) is measured too,
// so that what the export itself adds can be set side by side.
//
// Usage: bench_export [rows ...]          (default: 40000 1000000)
//        bench_export --runs N [rows ...]  (default: 3 runs of each)
// On the PostgreSQL server of CORVAN_TEST_PG with CORVAN_TEST_ENGINE=postgresql
// (a database made for the run and dropped afterwards), else on a file.
// Not a test: prints the figures and the ratios.

#include "bench/BenchSupport.h"
#include "common/TestSupport.h"
#include "data/Platform.h"
#include "data/records/Recordset.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/Statements.h"
#include "terminal/StatementsPanel.h"
#include "ui/ApplicationLook.h"
#include "ui/PlatformGui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <optional>
#include <unistd.h>

extern char **environ;

namespace {

using Bench::kCard;

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child that runs the program's own statement end, from the statement
// panel on an offscreen screen. Prints
// "<rows> <seconds> <peak KB before the statement>".
int runOurs(const QString &folder, const QString &output)
{
    Platform::SetAppFolderOverride(folder);
    Platform::SetCacheHomeOverride(folder + QStringLiteral("/cache"));
    SetUpApplicationLook();
    // As on a desktop with a spreadsheet program: progress dialogs and all.
    InstallPreviewAndProgress([] { return true; });
    CurrentDb();
    QString written;
    Platform::SetSpreadsheetOpener([&written](const QString &path) {
        written = path;
        return true;
    });
    // The statement panel on the screen, as when its button is pressed: the
    // windows, their fonts and the style are there before the statement.
    StatementsPanel panel;
    panel.show();
    if (!QTest::qWaitForWindowExposed(&panel))
        return 1;
    QCoreApplication::processEvents();
    const long before = peakKilobytes();
    QElapsedTimer timer;
    timer.start();
    const qint64 rows =
        ExportStatement(BuildStatementQuery(StatementKind::All, CardSession{kCard, 1, Money(), false}), &panel);
    const double seconds = timer.nsecsElapsed() / 1e9;
    CloseDatabase();
    if (written.isEmpty() || !QFile::rename(written, output)) {
        std::fprintf(stderr, "the export wrote nothing (%lld rows)\n", static_cast<long long>(rows));
        return 1;
    }
    std::printf("%lld %.6f %ld\n", static_cast<long long>(rows), seconds, before);
    return 0;
}

struct Run {
    double seconds = 0;     // as the child timed its work
    long peakKb = 0;        // the child's peak resident set
    qint64 rows = 0;
    long beforeKb = 0;      // ours only: the peak before the statement
    qint64 fileBytes = 0;
};

std::optional<Run> runChild(const QStringList &command, const QString &output, const QString &timeFile)
{
    const QStringList arguments = QStringList{QStringLiteral("/usr/bin/time"), QStringLiteral("-f"),
                                              QStringLiteral("%M"), QStringLiteral("-o"), timeFile}
        + command;
    QList<QByteArray> bytes;
    for (const QString &a : arguments)
        bytes.append(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return std::nullopt;
    }
    QByteArray out;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    QFile peak(timeFile);
    if (!peak.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = out.trimmed().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    Run run;
    run.rows = fields.at(0).toLongLong();
    run.seconds = fields.at(1).toDouble();
    if (fields.size() >= 3)
        run.beforeKb = fields.at(2).toLong();
    run.peakKb = peak.readAll().trimmed().split('\n').last().toLong();
    run.fileBytes = QFileInfo(output).size();
    QFile::remove(output);
    return run;
}

// `count` rows on kCard and 1000 on another card, as Bench::FillLedger makes
// them, on either engine.
bool fillLedger(qint64 count)
{
    if (!TestSupport::OnServer())
        return Bench::FillLedger(count, 1000);
    QSqlQuery fill(CurrentDb().connection());
    return fill.exec(QStringLiteral(R"(
        INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "FlagCardID", "ManagerID", "LogInCount", "date")
        SELECT CASE WHEN i < %2 THEN '%3' ELSE '622200000000002' END,
               CASE WHEN i %% 3 = 0 THEN 5000000 ELSE -500000 END,
               CASE WHEN i %% 3 = 0 THEN '存入' ELSE '取出' END,
               NULL,
               CASE WHEN i %% 3 = 0 THEN 'admin' END,
               CASE WHEN i %% 3 = 0 THEN NULL ELSE 1 + i / 7 END,
               date_trunc('second', LOCALTIMESTAMP) - make_interval(secs => i %% 31536000)
        FROM generate_series(0, %1 - 1) AS i)")
                         .arg(count + 1000)
                         .arg(count)
                         .arg(kCard)
                         .replace(QLatin1String("%%"), QLatin1String("%")));
}

// The statement text as the engine runs it, with the yardstick's placeholder.
QString yardstickStatement()
{
    QString sql = CurrentDb().engine().statementText(
        BuildStatementQuery(StatementKind::All, CardSession{kCard, 1, Money(), false}).sql);
    if (TestSupport::OnServer())
        sql.replace(QLatin1Char('?'), QStringLiteral("$1"));
    return sql;
}

bool compareAt(qint64 rows, int runs)
{
    TestSupport::ProgramFolder folder;
    const QString location = folder.createDatabase();
    QElapsedTimer fill;
    fill.start();
    if (!fillLedger(rows)) {
        std::fprintf(stderr, "filling the ledger failed\n");
        return false;
    }
    const QString statement = yardstickStatement();
    CloseDatabase();
    std::printf("\n%s: %lld rows of one card (+1000 of another), written in %.1f s\n",
                qPrintable(TestSupport::EngineName()), static_cast<long long>(rows), fill.elapsed() / 1000.0);
    std::printf("statement: %s\n", qPrintable(statement));

    const QString self = QCoreApplication::applicationFilePath();
    const QString raw = QCoreApplication::applicationDirPath()
        + (TestSupport::OnServer() ? QStringLiteral("/raw_xlsx_export_server") : QStringLiteral("/raw_xlsx_export"));
    const QString rawOut = folder.file(QStringLiteral("raw.xlsx"));
    const QString oursOut = folder.file(QStringLiteral("ours.xlsx"));
    const QString timeFile = folder.file(QStringLiteral("peak.txt"));
    QList<double> rawSeconds, oursSeconds, rawPeak, oursPeak, oursBefore, rawIdle;
    qint64 rawBytes = 0, oursBytes = 0;
    for (int run = 0; run < runs; ++run) {
        // Alternate which goes first, so that neither always finds a warm cache.
        for (int which = 0; which < 2; ++which) {
            const bool rawTurn = (which == 0) == (run % 2 == 0);
            const std::optional<Run> r = rawTurn
                ? runChild({raw, location, kCard, rawOut, statement}, rawOut, timeFile)
                : runChild({self, QStringLiteral("--ours"), folder.path(), oursOut}, oursOut, timeFile);
            if (!r || r->rows != rows) {
                std::fprintf(stderr, "%s run failed\n", rawTurn ? "raw" : "program");
                return false;
            }
            if (rawTurn) {
                rawSeconds.append(r->seconds);
                rawPeak.append(r->peakKb);
                rawBytes = r->fileBytes;
            } else {
                oursSeconds.append(r->seconds);
                oursPeak.append(r->peakKb);
                oursBefore.append(r->beforeKb);
                oursBytes = r->fileBytes;
            }
        }
        // The yardstick's own baseline: the same process on a card without rows.
        const std::optional<Run> idle =
            runChild({raw, location, QStringLiteral("000000000000000"), rawOut, statement}, rawOut, timeFile);
        if (!idle || idle->rows != 0) {
            std::fprintf(stderr, "raw baseline run failed\n");
            return false;
        }
        rawIdle.append(idle->peakKb);
    }
    const double rs = Bench::Median(rawSeconds), os = Bench::Median(oursSeconds);
    const double rp = Bench::Median(rawPeak), op = Bench::Median(oursPeak);
    const double rb = Bench::Median(rawIdle), ob = Bench::Median(oursBefore);
    std::printf("  raw libxlsxwriter   %8.3f s   peak %8.1f MB (%.1f MB without rows, %.1f MB added)   file %.1f MB\n",
                rs, rp / 1024, rb / 1024, (rp - rb) / 1024, rawBytes / 1e6);
    std::printf("  program (statement) %8.3f s   peak %8.1f MB (%.1f MB before the statement, %.1f MB added)   file %.1f MB\n",
                os, op / 1024, ob / 1024, (op - ob) / 1024, oursBytes / 1e6);
    std::printf("  ratio program/raw: time %.3f (target <= 1.05), peak memory %.2f, memory added by the export %.2f"
                " (target <= 2)\n",
                os / rs, op / rp, (op - ob) / std::max(1.0, rp - rb));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && QByteArray(argv[1]) == "--ours") {
        Bench::QuietOffscreen();
        QApplication app(argc, argv);
        return runOurs(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    int runs = 3;
    QList<qint64> sizes;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, QByteArray(argv[++i]).toInt());
        else
            sizes.append(QByteArray(argv[i]).toLongLong());
    }
    if (sizes.isEmpty())
        sizes = {40000, 1000000};
    std::printf("statement export, %d runs of each, medians\n", runs);
    for (qint64 rows : sizes) {
        if (!compareAt(rows, runs))
            return 1;
    }
    return 0;
}
