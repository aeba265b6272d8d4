// The statement export against its yardstick: raw_xlsx_export (SQLite's C API
// straight into libxlsxwriter, same workbook options) and the terminal's own
// statement end (OpenStatement + ExportToExcel) write the same card's rows to
// .xlsx. Each run is a process of its own, started through /usr/bin/time so
// that its peak resident set is its own (a child spawned straight from this
// process would inherit this process's high-water mark through exec); the two
// alternate run by run so that both see the same machine.
// Each process times its own work from the query to the closed file (program
// start and database open left out), and reports its peak resident set.
//
// Usage: bench_export [rows ...]          (default: 40000 1000000)
//        bench_export --runs N [rows ...]  (default: 3 runs of each)
// Not a test: prints the figures and the ratios.

#include "bench/BenchSupport.h"
#include "common/TestSupport.h"
#include "data/Platform.h"
#include "data/Recordset.h"
#include "data/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/Statements.h"
#include "ui/PlatformGui.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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

// The child that runs the program's own statement end. Prints
// "<rows> <seconds> <peak KB before the query> <peak KB after the query> <query seconds>".
int runOurs(const QString &folder, const QString &output)
{
    Platform::SetAppFolderOverride(folder);
    Platform::SetCacheHomeOverride(folder + QStringLiteral("/cache"));
    // As on a desktop with a spreadsheet program: progress dialogs and all.
    InstallPreviewAndProgress([] { return true; });
    CurrentDb();
    QString written;
    Platform::SetSpreadsheetOpener([&written](const QString &path) {
        written = path;
        return true;
    });
    const long before = peakKilobytes();
    QElapsedTimer timer;
    timer.start();
    RecordsetPtr records = OpenStatement(BuildStatementQuery(StatementKind::All, CardSession{kCard, 1, Money(), false}));
    const double querySeconds = timer.nsecsElapsed() / 1e9;
    const long opened = peakKilobytes();
    ExportToExcel(*records);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const int rows = records->RecordCount();
    records->Close();
    CloseDatabase();
    if (written.isEmpty() || !QFile::rename(written, output)) {
        std::fprintf(stderr, "the export wrote nothing\n");
        return 1;
    }
    std::printf("%d %.6f %ld %ld %.6f\n", rows, seconds, before, opened, querySeconds);
    return 0;
}

struct Run {
    double seconds = 0;     // as the child timed its work
    long peakKb = 0;        // the child's peak resident set
    qint64 rows = 0;
    long beforeQueryKb = 0; // ours only
    long afterQueryKb = 0;  // ours only
    double querySeconds = 0; // ours only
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
    if (fields.size() >= 5) {
        run.beforeQueryKb = fields.at(2).toLong();
        run.afterQueryKb = fields.at(3).toLong();
        run.querySeconds = fields.at(4).toDouble();
    }
    run.peakKb = peak.readAll().trimmed().split('\n').last().toLong();
    run.fileBytes = QFileInfo(output).size();
    QFile::remove(output);
    return run;
}

bool compareAt(qint64 rows, int runs)
{
    TestSupport::ProgramFolder folder;
    folder.createDatabase();
    QElapsedTimer fill;
    fill.start();
    if (!Bench::FillLedger(rows, 1000)) {
        std::fprintf(stderr, "filling the ledger failed\n");
        return false;
    }
    CloseDatabase();
    std::printf("\n%lld rows of one card (+1000 of another), written in %.1f s\n", static_cast<long long>(rows),
                fill.elapsed() / 1000.0);

    const QString self = QCoreApplication::applicationFilePath();
    const QString raw = QCoreApplication::applicationDirPath() + QStringLiteral("/raw_xlsx_export");
    const QString dbPath = folder.file(QStringLiteral("Data.mdb"));
    const QString rawOut = folder.file(QStringLiteral("raw.xlsx"));
    const QString oursOut = folder.file(QStringLiteral("ours.xlsx"));
    const QString timeFile = folder.file(QStringLiteral("peak.txt"));
    QList<double> rawSeconds, oursSeconds, rawPeak, oursPeak, oursBefore, oursOpened, oursQuery;
    qint64 rawBytes = 0, oursBytes = 0;
    for (int run = 0; run < runs; ++run) {
        // Alternate which goes first, so that neither always finds a warm cache.
        for (int which = 0; which < 2; ++which) {
            const bool rawTurn = (which == 0) == (run % 2 == 0);
            const std::optional<Run> r = rawTurn
                ? runChild({raw, dbPath, kCard, rawOut}, rawOut, timeFile)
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
                oursBefore.append(r->beforeQueryKb);
                oursOpened.append(r->afterQueryKb);
                oursQuery.append(r->querySeconds);
                oursBytes = r->fileBytes;
            }
        }
    }
    const double rs = Bench::Median(rawSeconds), os = Bench::Median(oursSeconds);
    const double rp = Bench::Median(rawPeak), op = Bench::Median(oursPeak);
    std::printf("  raw libxlsxwriter   %8.3f s   peak %8.1f MB   file %.1f MB\n", rs, rp / 1024, rawBytes / 1e6);
    std::printf("  program (statement) %8.3f s   peak %8.1f MB   file %.1f MB   (the query into the record set %.3f s)\n",
                os, op / 1024, oursBytes / 1e6, Bench::Median(oursQuery));
    std::printf("    of which: peak before the query %.1f MB, after the record set was read %.1f MB,"
                " added by the export %.1f MB\n",
                Bench::Median(oursBefore) / 1024, Bench::Median(oursOpened) / 1024, (op - Bench::Median(oursOpened)) / 1024);
    std::printf("  ratio program/raw: time %.3f (target <= 1.05), peak memory %.2f (target <= 2)\n", os / rs,
                op / rp);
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
