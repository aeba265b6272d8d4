// Timings of the terminal's two heavy moments, on a database of realistic size,
// each on a session opened as a terminal opens the file (not the one that
// filled it):
//  1. a statement of 100,000 ledger rows: the query and its export to .xlsx,
//     the rows streamed into the sheet as the panel does (target: under 2 s);
//  2. the card login with 1,000,000 ledger rows in the file: from the click on
//     确定 until the main menu is shown, password hash check included
//     (target: under 100 ms).
// A plain timing program (not a test): prints each figure and its target, and
// the process's peak resident memory after each part (getrusage, ru_maxrss);
// the ledgers are written by a child process, so the peak is the program's.
// Usage: bench_terminal [rows-for-export] [rows-for-login]

#include "common/GuiSupport.h"
#include "data/keys/Password.h"
#include "data/Platform.h"
#include "data/records/Recordset.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/Statements.h"
#include "ledger/modAccount.h"
#include "terminal/frmMain.h"
#include "terminal/frmUserLogin.h"
#include "ui/Messages.h"
#include "ui/SkinButton.h"
#include "ui/UsrText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

const QString kCard = QStringLiteral("622200000000001");
const QString kPin = QStringLiteral("123456");

// Adds `count` ledger rows in one statement: the first `ownCount` on kCard,
// the rest spread over 999 other cards; every third a counter deposit, the
// others withdrawals with session numbers; dated over the last year. Run in
// a process of its own (fillInChild).
void fillLedger(qint64 count, qint64 ownCount)
{
    QSqlQuery fill(CurrentDb().connection());
    // Setup only: a large page cache keeps the card index in memory while
    // the rows go in.
    fill.exec(QStringLiteral("PRAGMA cache_size = -400000"));
    const bool ok = fill.exec(QStringLiteral(R"(
        WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1)
        INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "FlagCardID", "ManagerID", "LogInCount", "date")
        SELECT CASE WHEN i < %2 THEN '%3' ELSE '6222' || (100000000 + i %% 999) END,
               CASE WHEN i %% 3 = 0 THEN 5000000 ELSE -500000 END,
               CASE WHEN i %% 3 = 0 THEN '存入' ELSE '取出' END,
               NULL,
               CASE WHEN i %% 3 = 0 THEN 'admin' END,
               CASE WHEN i %% 3 = 0 THEN NULL ELSE 1 + i / 7 END,
               strftime('%%Y-%%m-%%d %%H:%%M:%%S', 'now', 'localtime', '-' || (i %% 31536000) || ' seconds')
        FROM n)")
                                  .arg(count)
                                  .arg(ownCount)
                                  .arg(kCard)
                                  .replace(QLatin1String("%%"), QLatin1String("%")));
    if (!ok)
        std::fprintf(stderr, "filling the ledger failed\n");
}

// The rows written by a process of its own (this program with --fill), so
// that neither the filling session nor its large page cache is the one
// measured, nor counts in this process's peak memory.
bool fillInChild(const TestSupport::ProgramFolder &folder, qint64 count, qint64 ownCount)
{
    CloseDatabase();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--fill"), folder.path(), QString::number(count), QString::number(ownCount)});
    return child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

struct RawFetch {
    double ms;
    qint64 rows;
};

// The same rows fetched by the engine alone, without building a record set;
// every cell is read, as the record set does.
RawFetch rawFetch(const StatementQuery &statement)
{
    QElapsedTimer timer;
    timer.start();
    QSqlQuery q(CurrentDb().connection());
    q.setForwardOnly(true);
    q.prepare(statement.sql);
    for (const QVariant &v : statement.values)
        q.addBindValue(v);
    q.exec();
    qint64 rows = 0;
    while (q.next()) {
        bool complete = true;
        for (int i = 0; i < 7; ++i)
            complete = q.value(i).isValid() && complete;
        rows += complete ? 1 : 0;
    }
    return {timer.nsecsElapsed() / 1e6, rows};
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

void report(const char *what, double ms, double targetMs)
{
    std::printf("%-58s %9.1f ms   (target < %.0f ms: %s)\n", what, ms, targetMs, ms < targetMs ? "met" : "MISSED");
    std::fflush(stdout);
}

void benchExport(qint64 rows)
{
    TestSupport::ProgramFolder folder;
    folder.createDatabase();
    TestSupport::AddMember(kCard, kPin);
    QElapsedTimer fill;
    fill.start();
    if (!fillInChild(folder, rows, rows))
        std::fprintf(stderr, "filling the ledger failed\n");
    std::printf("export: %lld rows of one card written in %.1f s\n", static_cast<long long>(rows), fill.elapsed() / 1000.0);

    QString written;
    qint64 size = 0;
    Platform::SetSpreadsheetOpener([&](const QString &path) {
        written = path;
        size = QFileInfo(path).size();
        return true;
    });
    // The statement end as the panel runs it: the rows streamed from the
    // query into the sheet (the query and the writing go on together).
    QList<double> total;
    const StatementQuery statement = BuildStatementQuery(StatementKind::All, CardSession{kCard, 1, Money(), false});
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const qint64 exported = ExportStatement(statement, nullptr);
        total.append(timer.nsecsElapsed() / 1e6);
        if (exported != rows)
            std::printf("  unexpected row count %lld\n", static_cast<long long>(exported));
        QFile::remove(written);
    }
    Platform::SetSpreadsheetOpener({});
    const RawFetch raw = rawFetch(statement);
    std::printf("export: sheet of %.1f MB; the engine alone fetches the rows in %.1f ms\n", size / 1e6, raw.ms);
    if (raw.rows != rows)
        std::printf("  the engine alone fetched %lld complete rows\n", static_cast<long long>(raw.rows));
    report("statement end: query and export to .xlsx (median of 3)", median(total), 2000);
}

void benchLogin(qint64 rows)
{
    TestSupport::ProgramFolder folder;
    folder.createDatabase();
    TestSupport::AddMember(kCard, kPin);
    for (int i = 0; i < 200; ++i)
        TestSupport::AddMember(QStringLiteral("6222%1").arg(100000000 + i, 11, 10, QLatin1Char('0')), kPin);
    QElapsedTimer fill;
    fill.start();
    if (!fillInChild(folder, rows, 2000))
        std::fprintf(stderr, "filling the ledger failed\n");
    std::printf("login: %lld ledger rows written in %.1f s\n", static_cast<long long>(rows), fill.elapsed() / 1000.0);

    SetMessagePresenter([](const QString &, int, const QString &) { return kAnswerOk; });
    auto once = [](bool cold) -> double {
        if (cold)
            CloseDatabase();
        auto *login = new frmUserLogin;
        login->show();
        login->findChild<UsrText *>(QStringLiteral("UsrCarID"))->setText(kCard);
        login->findChild<QLineEdit *>(QStringLiteral("txtPassWord"))->setText(kPin);
        SkinButton *ok = login->findChild<SkinButton *>(QStringLiteral("cmdOk"));
        QElapsedTimer timer;
        timer.start();
        ok->click();
        frmMain *menu = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *m = qobject_cast<frmMain *>(w); m && m->isVisible())
                menu = m;
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        if (!menu)
            std::printf("  the main menu did not open\n");
        delete menu;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ms;
    };
    QList<double> warm, cold;
    once(false);   // first use of the fonts, styles and the hash library
    for (int run = 0; run < 5; ++run)
        warm.append(once(false));
    for (int run = 0; run < 3; ++run)
        cold.append(once(true));
    SetMessagePresenter({});

    // The hash's costs are fixed by tst_password; their time is measured here
    // only (a wall-clock bound in a test fails on a busy machine).
    const QString stored = HashPassword(kPin);
    QList<double> hash;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!VerifyPassword(stored, kPin))
            std::printf("  the password hash check failed\n");
        hash.append(timer.nsecsElapsed() / 1e6);
    }
    std::printf("login: session number now %s\n", qPrintable(CurrentLogInCount));
    report("login click to main menu, 1,000,000 rows (median of 5)", median(warm), 100);
    report("same, database opened by the login (median of 3)", median(cold), 100);
    report("one password hash check alone (median of 5)", median(hash), 100);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && QByteArray(argv[1]) == "--fill") {
        QCoreApplication app(argc, argv);
        Platform::SetAppFolderOverride(QString::fromLocal8Bit(argv[2]));
        fillLedger(QByteArray(argv[3]).toLongLong(), QByteArray(argv[4]).toLongLong());
        CloseDatabase();
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The offscreen platform's note on every raise() of a tool window.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && text != QLatin1String("This plugin does not support raise()"))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const qint64 exportRows = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    const qint64 loginRows = argc > 2 ? QByteArray(argv[2]).toLongLong() : 1000000;
    const auto peak = [](const char *after) {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak resident memory after %s: %.1f MB\n", after, double(usage.ru_maxrss) / 1024.0);
    };
    benchExport(exportRows);
    peak("the statement export");
    benchLogin(loginRows);
    peak("the card login");
    return 0;
}
