// The database backup (its name and place, a complete snapshot even while
// another program writes, failures that leave nothing behind and keep the
// session) and the re-login.

#include "common/GuiSupport.h"

#include "backoffice/BackOffice.h"
#include "backoffice/OperatorAccountsWindow.h"
#include "backoffice/mdiFrm.h"
#include "backoffice/rules/DatabaseBackup.h"
#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/records/Recordset.h"
#include "data/session/SessionState.h"
#include "data/StoredDate.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"
#include "data/files/modIni.h"
#include "ui/DataGrid.h"
#include "ui/Messages.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace TestSupport;

namespace {

// These tests make database copies through the back-office menu and through direct calls to
// WriteDatabaseSnapshot, then reopen the copies with readDatabase and compare them with the source
// row for row. init() gives each test a new program folder with two operators and ledger rows
// numbered 1 to 300, and tests that need more rows go on from 301. Because the numbers run without
// gaps, a copy taken at one moment must equal the first rows of the final table. Message and end
// recorders let the tests check what the operator was told and whether the program ended.
const QString kSuccess = QStringLiteral("备份成功!");

// One ledger row per sequence number (kept in LogInCount), for comparing
// databases row for row.
void addRows(QSqlDatabase db, const DatabaseEngine &engine, int from, int count)
{
    // Many rows go in one transaction; a single row is a transaction of its own.
    const bool batch = count > 1;
    // A single row gets no begin of its own, so it can also be added inside a transaction the
    // caller has already opened, as snapshotHoldsCommittedRowsOnly does.
    if (batch && !QSqlQuery(db).exec(engine.beginWrite()))
        qFatal("cannot begin: %s", qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    q.prepare(QStringLiteral(R"(INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "LogInCount") VALUES (?, ?, ?, ?))"));
    for (int i = from; i < from + count; ++i) {
        // The remainder is padded to 11 digits, so the rows spread over seven card numbers: i = 10
        // gives 3 and thus 622200000000003.
        q.bindValue(0, QStringLiteral("6222%1").arg(i % 7, 11, 10, QLatin1Char('0')));
        // Widened before the multiplication, because as int the product would overflow from i =
        // 214749 on.
        q.bindValue(1, qint64(i) * 10000);
        q.bindValue(2, QStringLiteral("存入"));
        q.bindValue(3, i);
        if (!q.exec())
            qFatal("insert failed: %s", qPrintable(q.lastError().text()));
    }
    // The statement is still in scope here, so it is released explicitly before the commit.
    q.finish();
    if (batch && !QSqlQuery(db).exec(engine.commitWrite()))
        qFatal("cannot commit: %s", qPrintable(db.lastError().text()));
}

using Rows = QList<QStringList>;

// The shared session's rows.
void addRows(int from, int count)
{
    addRows(CurrentDb().connection(), CurrentDb().engine(), from, count);
}

// Every ledger and operator row of the database at `path` (a backup, or the
// database backed up), in sequence order, and the engine's verdict on it: a
// backup opens as a database of the program's own.
struct Content {
    // Stays false when the engine returned an error text on opening. The row lists are then empty,
    // so a comparison of rows alone would not show the reason.
    bool opened = false;
    // "ok" when the engine reports no problems, otherwise its problems one per line or the text of
    // the DbError. It stays empty if the database did not open.
    QString integrity;
    Rows ledger;
    Rows operators;
};

// Opens `path` on a connection of its own, checks it, copies the rows out as text and removes the
// connection again, so the result stays valid after the database is closed.
Content readDatabase(const QString &path)
{
    // Gives each call a connection name of its own, because Qt replaces an existing connection
    // when a name is used again. The counter is not synchronised; the tests call this from the
    // main thread only.
    static int counter = 0;
    const QString name = QStringLiteral("backup-reader-%1").arg(++counter);
    Content content;
    const DatabaseEngine &engine = EngineFor(path);
    // The engine returns an empty string on success and an error text otherwise.
    content.opened = engine.open(name, path, false).isEmpty();
    if (content.opened) {
        // The handle lives only in this block. Qt requires that no QSqlDatabase or QSqlQuery
        // object still uses a connection when removeDatabase() is called on it.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        {
            // An exception becomes the integrity text, so a comparison with "ok" fails and shows
            // the cause instead of ending the test run.
            try {
                engine.prepareSchema(db);
                const QStringList problems = engine.integrityProblems(db);
                content.integrity = problems.isEmpty() ? QStringLiteral("ok") : problems.join(u'\n');
            } catch (const DbError &error) {
                content.integrity = error.message();
            }
            // Both queries belong to the inner block, so they are gone before the connection is
            // closed.
            QSqlQuery q(db);
            q.exec(QStringLiteral(R"(SELECT "LogInCount", "CardID", "Momeny", "Action", "date" FROM "tblAccount" ORDER BY "LogInCount")"));
            // The date is converted to a typed value and written in one fixed format, so two
            // databases are compared by the moment stored and not by how each driver returns it.
            while (q.next())
                content.ledger.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                       q.value(3).toString(),
                                       Recordset::typedValue(QStringLiteral("date"), q.value(4)).toDateTime().toString(kStoredDateFormat)});
            QSqlQuery u(db);
            u.exec(QStringLiteral(R"(SELECT "UserName", "Password", "UserLevel" FROM "tblUser" ORDER BY "UserName")"));
            while (u.next())
                content.operators.append({u.value(0).toString(), u.value(1).toString(), u.value(2).toString()});
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return content;
}

// Directories are listed too, so anything standing under a backup name is counted. The pattern
// also matches a copy's ".part" file, since that name contains the whole copy name.
QStringList backupsIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*数据库备份*")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

// The second asterisk also finds files whose names go on after ".part".
QStringList leftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.part*")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

// Lets files grow to `bytes` at most while it lives: writes beyond fail as on a
// full disk.
class FileSizeLimit
{
public:
    // The limit applies to the whole process, so an object of this class should live only around
    // the one action under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ terminates the process. With the signal ignored, the write that is
        // too long returns an error which the program can handle.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        limited.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit is lifted before the old handler returns; the other way round, a write in
        // between could still raise the signal with its default effect.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

// Qt Test runs the private slots as tests and calls init() and cleanup() around each one, and
// around each data row of fileName(). No test therefore depends on rows or files left by another.
class tst_backup final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fileName_data();
    void fileName();
    void menuBackupBesideTheDatabase();
    void menuBackupBesideTheLinkedDatabase();
    void snapshotHoldsCommittedRowsOnly();
    void snapshotWhileAnotherProgramKeepsWriting();
    void twoBackupsInOneSecondLaterWins();
    void diskFullLeavesNoHalfCopyAndSessionOpen();
    void unwritableFolder();
    void replacingFailsKeepsOldCopy();
    void openWindowsGoOnAfterBackup();

    void reloginStartsProgramAndEnds();
    void reloginThatCannotStartStays();

private:
    mdiFrm *frame();
    QAction *action(const char *name);

    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<EndRecorder> m_end;
    // Becomes null by itself if the window is destroyed during a test, so cleanup() cannot delete
    // it twice.
    QPointer<mdiFrm> m_frame;
    QString m_db;
};

// The folder and the database come first, since the operators and rows are written into them. The
// main window is not made here but at the first call of frame(), when the operator below is
// already set.
void tst_backup::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_db = m_folder->createDatabase();
    m_messages = std::make_unique<MessageRecorder>();
    m_end = std::make_unique<EndRecorder>();
    // Other tests count on exactly these two operators: the grid in openWindowsGoOnAfterBackup and
    // the last check of reloginThatCannotStartStays both expect 2.
    AddOperator(QStringLiteral("admin"), QStringLiteral("pw"), 1);
    AddOperator(QStringLiteral("clerk"), QStringLiteral("pw2"), 2);
    addRows(1, 300);
    // Sets the session values directly in place of a login through the window.
    OperatorLoggedIn = true;
    OperatorName = QStringLiteral("admin");
    OperatorLevel = QStringLiteral("1");
}

// The window goes first, while the recorders and the program folder it may still use exist; the
// folder is removed only after them.
void tst_backup::cleanup()
{
    delete m_frame.data();
    m_end.reset();
    m_messages.reset();
    m_folder.reset();
    ResetOperatorSession();
}

// Makes the window on first use and again if it has been destroyed, so tests that never ask for it
// run without one.
mdiFrm *tst_backup::frame()
{
    if (!m_frame)
        m_frame = ShowBackOffice();
    return m_frame;
}

// Looks the action up by object name among all descendants of the window. The name must exist,
// since the callers trigger the result without checking for null.
QAction *tst_backup::action(const char *name)
{
    return frame()->findChild<QAction *>(QLatin1String(name));
}

void tst_backup::fileName_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");
    QTest::newRow("example") << "/bank/Data.mdb" << QDateTime(QDate(2007, 5, 12), QTime(14, 30, 5))
                             << QStringLiteral("/bank/Data.mdb20070512143005数据库备份.mdb");
    QTest::newRow("month and minute apart") << "/srv/x/bank.db" << QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))
                                            << QStringLiteral("/srv/x/bank.db20240102030405数据库备份.mdb");
    QTest::newRow("last second of the year, 24-hour clock")
        << "/d/Data.mdb" << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))
        << QStringLiteral("/d/Data.mdb19991231235959数据库备份.mdb");
    // A server's copy is a file of its own, in the program folder.
    QTest::newRow("server") << "postgresql://bank@db.example/corvan" << QDateTime(QDate(2007, 5, 12), QTime(14, 30, 5))
                            << QStringLiteral("<program folder>20070512143005数据库备份.mdb");
    QTest::newRow("server, backup folder set")
        << "postgres:///corvan?service=bank" << QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))
        << QStringLiteral("<backup folder>20240102030405数据库备份.mdb");
    // Installed: the program folder is read-only and its settings are a link
    // into the site folder, where the copy goes.
    QTest::newRow("server, installed program")
        << "postgresql:///?service=corvan" << QDateTime(QDate(2026, 12, 22), QTime(9, 0, 1))
        << QStringLiteral("<site folder>20261222090001数据库备份.mdb");
    QTest::newRow("server, installed program, backup folder set")
        << "postgresql:///?service=corvan" << QDateTime(QDate(2026, 12, 22), QTime(9, 0, 2))
        << QStringLiteral("<site folder><backup folder>20261222090002数据库备份.mdb");
}

void tst_backup::fileName()
{
    QFETCH(QString, database);
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    QTemporaryDir backups;
    QVERIFY(backups.isValid());
    QTemporaryDir site;
    QVERIFY(site.isValid());
    if (expected.startsWith(QLatin1String("<site folder>"))) {
        expected.remove(0, int(qstrlen("<site folder>")));
        if (!expected.startsWith(QLatin1Char('<')))
            expected.prepend(site.path() + QLatin1Char('/'));
        // The settings move into the site folder, the program folder keeps a link.
        const QString settings = GetAppFolder() + QStringLiteral("UserDefault.ini");
        const QString target = site.filePath(QStringLiteral("UserDefault.ini"));
        if (QFile::exists(settings))
            QVERIFY(QFile::rename(settings, target));
        QVERIFY(QFile::link(target, settings));
    }
    if (expected.startsWith(QLatin1String("<backup folder>")))
        WriteSetting(QStringLiteral("BackupFolder"), backups.path());
    expected.replace(QStringLiteral("<program folder>"), GetAppFolder());
    expected.replace(QStringLiteral("<backup folder>"), backups.path() + QLatin1Char('/'));
    QCOMPARE(BackupFileName(database, when), expected);
}

void tst_backup::menuBackupBesideTheDatabase()
{
    // The window of allowed times is one second wider on both sides, because the stamp in the file
    // name holds whole seconds only.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    action("mnuCopyData")->trigger();
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(m_messages->texts(), QStringList{kSuccess});
    QCOMPARE(m_messages->messages().first().style, kMsgInfo);

    const QStringList copies = backupsIn(m_folder->path());
    QCOMPARE(copies.size(), 1);
    // A file database puts its own name before the stamp, a server has no file name to put there.
    // The 14 digits are captured for the check of the time.
    const QRegularExpressionMatch match =
        QRegularExpression(OnServer() ? QStringLiteral("^(\\d{14})数据库备份\\.mdb$")
                                      : QStringLiteral("^Data\\.mdb(\\d{14})数据库备份\\.mdb$"))
            .match(copies.first());
    QVERIFY2(match.hasMatch(), qPrintable(copies.first()));
    const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMddHHmmss"));
    // The lower bound is cut to the whole second to match the stamp. If the test starts at
    // 12:00:05.700, `before` is 12:00:04.700 and is compared as 12:00:04.000, so a stamp of
    // 12:00:05 passes.
    QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);
    QVERIFY(leftovers(m_folder->path()).isEmpty());

    const Content original = readDatabase(m_db);
    const Content copy = readDatabase(m_folder->file(copies.first()));
    QVERIFY(copy.opened);
    QCOMPARE(copy.integrity, QStringLiteral("ok"));
    QCOMPARE(copy.ledger.size(), 300);
    QCOMPARE(copy.ledger, original.ledger);
    QCOMPARE(copy.operators, original.operators);

    // The session is open again on the same database.
    QVERIFY(CurrentDb().isOpen());
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 300);
}

// An installed program: Data.mdb in the (read-only) program folder is a link
// into the site folder. The copy lies beside the real file, never beside the
// link, and the link stays a link.
void tst_backup::menuBackupBesideTheLinkedDatabase()
{
    CORVAN_ONLY_ON_SQLITE("a database file reached through a link");
    // The session is closed before its file is moved; the next use opens the database again, this
    // time through the link.
    CloseDatabase();
    QTemporaryDir site;
    QVERIFY(site.isValid());
    const QString real = site.filePath(QStringLiteral("Data.mdb"));
    QVERIFY(QFile::rename(m_db, real));
    QVERIFY(QFile::link(real, m_db));

    action("mnuCopyData")->trigger();
    QCOMPARE(m_messages->texts(), QStringList{kSuccess});
    QVERIFY(backupsIn(m_folder->path()).isEmpty());
    const QStringList copies = backupsIn(site.path());
    QCOMPARE(copies.size(), 1);
    QVERIFY(QFileInfo(m_db).isSymLink());
    const Content copy = readDatabase(site.filePath(copies.first()));
    QCOMPARE(copy.integrity, QStringLiteral("ok"));
    QCOMPARE(copy.ledger.size(), 300);
    // The session has the file in `site` open, and `site` is deleted when this function returns,
    // so the session must be closed first.
    CloseDatabase();
}

void tst_backup::snapshotHoldsCommittedRowsOnly()
{
    // Another program's connection, in the middle of a write transaction.
    const QString name = QStringLiteral("other-program");
    const DatabaseEngine &engine = EngineFor(m_db);
    QVERIFY(engine.open(name, m_db, false).isEmpty());
    {
        QSqlDatabase other = QSqlDatabase::database(name, false);
        addRows(other, engine, 301, 20);   // committed
        QSqlQuery begin(other);
        QVERIFY(begin.exec(engine.beginWrite()));
        // Rows 321 to 370 are added one at a time, because a batch would try to begin a second
        // transaction inside the open one.
        for (int i = 321; i < 371; ++i)
            addRows(other, engine, i, 1);   // not yet

        const QString copyPath = BackupFileName(m_db, QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
        // The other connection commits only after this call, on the same thread. The snapshot must
        // therefore finish without waiting for that writer to end its transaction.
        WriteDatabaseSnapshot(CurrentDb(), copyPath);
        QSqlQuery commit(other);
        QVERIFY(commit.exec(engine.commitWrite()));
        other.close();

        const Content copy = readDatabase(copyPath);
        QCOMPARE(copy.integrity, QStringLiteral("ok"));
        QCOMPARE(copy.ledger.size(), 320);
        // By now the source holds all 370 rows, while the copy must hold the 320 that were
        // committed when it was made.
        QCOMPARE(copy.ledger, readDatabase(m_db).ledger.mid(0, 320));
    }
    QSqlDatabase::removeDatabase(name);
}

void tst_backup::snapshotWhileAnotherProgramKeepsWriting()
{
    // A second program adds one row per transaction as fast as it can while
    // the backup runs; the copy must be the database as it stood at one moment.
    addRows(301, 3000);
    std::atomic<bool> stop{false};
    std::atomic<int> committed{3300};
    std::atomic<bool> writerFailed{false};
    QSemaphore started;
    std::thread writer([&] {
        const QString name = QStringLiteral("busy-writer");
        const DatabaseEngine &engine = EngineFor(m_db);
        {
            if (!engine.open(name, m_db, false).isEmpty()) {
                writerFailed = true;
                started.release();
            } else {
                QSqlDatabase db = QSqlDatabase::database(name, false);
                if (engine.keepsDatabaseInFile())
                    QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous=OFF"));
                started.release();
                int next = 3301;
                while (!stop) {
                    addRows(db, engine, next, 1);
                    committed = next;
                    ++next;
                }
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
    // Stops the writer on every way out of this test.
    struct StopWriter {
        std::atomic<bool> &stop;
        std::thread &writer;
        ~StopWriter()
        {
            stop = true;
            if (writer.joinable())
                writer.join();
        }
    } stopWriter{stop, writer};
    started.acquire();
    QVERIFY(!writerFailed);
    QTRY_VERIFY(committed.load() > 3320);
    const int before = committed.load();
    const QString copyPath = BackupFileName(m_db, QDateTime(QDate(2031, 1, 1), QTime(0, 0)));
    try {
        WriteDatabaseSnapshot(CurrentDb(), copyPath);
    } catch (const DbError &error) {
        QFAIL(qPrintable(error.message()));
    }
    const int afterBackup = committed.load();
    stop = true;
    writer.join();

    const Content copy = readDatabase(copyPath);
    const Content now = readDatabase(m_db);
    qInfo("rows committed: %d before the backup, %d after it; %d in the copy", before, afterBackup,
          int(copy.ledger.size()));
    QVERIFY(copy.opened);
    QCOMPARE(copy.integrity, QStringLiteral("ok"));
    // Every row committed before the backup began, none from after it ended,
    // and exactly the rows of one moment: a prefix of the final table.
    QVERIFY2(copy.ledger.size() >= before, qPrintable(QString::number(copy.ledger.size())));
    QVERIFY(copy.ledger.size() <= afterBackup);
    QCOMPARE(copy.ledger, now.ledger.mid(0, copy.ledger.size()));
    QCOMPARE(copy.operators, now.operators);
}

void tst_backup::twoBackupsInOneSecondLaterWins()
{
    // A fixed time gives both snapshots the same file name, so the second has to replace the
    // first.
    const QString copyPath = BackupFileName(m_db, QDateTime(QDate(2032, 6, 1), QTime(12, 0, 0)));
    WriteDatabaseSnapshot(CurrentDb(), copyPath);
    QCOMPARE(readDatabase(copyPath).ledger.size(), 300);
    addRows(301, 5);
    WriteDatabaseSnapshot(CurrentDb(), copyPath);
    const Content copy = readDatabase(copyPath);
    QCOMPARE(copy.ledger.size(), 305);
    QCOMPARE(copy.integrity, QStringLiteral("ok"));
    QCOMPARE(backupsIn(m_folder->path()).size(), 1);
    QVERIFY(leftovers(m_folder->path()).isEmpty());

    // The same through the menu, twice at once: one copy, the later one.
    action("mnuCopyData")->trigger();
    addRows(306, 1);
    action("mnuCopyData")->trigger();
    QCOMPARE(m_messages->texts(), (QStringList{kSuccess, kSuccess}));
    const QStringList copies = backupsIn(m_folder->path());
    // One is the copy with the fixed stamp; the menu adds one more, or two if its two backups fall
    // in different seconds.
    QVERIFY(copies.size() == 2 || copies.size() == 3);   // a second boundary may fall between
    QStringList menuCopies = copies;
    menuCopies.removeAll(QFileInfo(copyPath).fileName());
    // The menu's names differ only in a stamp of fixed width, so sorting them as text puts the
    // latest last. The 2032 copy was taken out above because it could sort behind them.
    std::sort(menuCopies.begin(), menuCopies.end());
    QCOMPARE(readDatabase(m_folder->file(menuCopies.last())).ledger.size(), 306);
}

void tst_backup::diskFullLeavesNoHalfCopyAndSessionOpen()
{
    // Grow the file well beyond the limit below.
    addRows(301, 6000);
    {
        // 64 KiB is far less than the 6300 rows need, so the copy fails part of the way. The block
        // ends the limit before the results are checked.
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.ok());
        action("mnuCopyData")->trigger();
    }
    QCOMPARE(m_messages->count(), 1);
    qInfo("%s", qPrintable(m_messages->lastText()));
    QVERIFY2(m_messages->lastText().startsWith(QStringLiteral("备份失败: ")), qPrintable(m_messages->lastText()));
    QVERIFY(!m_messages->texts().contains(kSuccess));
    QVERIFY(backupsIn(m_folder->path()).isEmpty());
    QVERIFY(leftovers(m_folder->path()).isEmpty());
    QCOMPARE(m_end->calls(), 0);
    // The session is still open and works.
    QVERIFY(CurrentDb().isOpen());
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 6300);

    // With room again the backup works.
    m_messages->clear();
    action("mnuCopyData")->trigger();
    QCOMPARE(m_messages->texts(), QStringList{kSuccess});
}

void tst_backup::unwritableFolder()
{
    // File permissions do not bind the superuser: as root the folder is made
    // read-only with a read-only bind mount instead (the open database stays
    // writable, a new file in the folder cannot be made).
    const QString folder = QDir::cleanPath(m_folder->path());
    const bool asRoot = ::geteuid() == 0;
    const QFile::Permissions old = QFile::permissions(folder);
    if (asRoot) {
        // Returns an empty string on success, otherwise the reason, with which the test is skipped
        // rather than failed.
        const QString why = MountReadOnly(folder);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    } else {
        // Without write permission on the folder no new file can be created in it, while files
        // already there keep their own permissions.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    {
        // Access is restored as soon as the block ends, before any check can return early, so that
        // cleanup() can remove the folder.
        const auto restore = qScopeGuard([&] {
            if (asRoot)
                Unmount(folder);
            else
                QFile::setPermissions(folder, old);
        });
        action("mnuCopyData")->trigger();
    }
    QCOMPARE(m_messages->count(), 1);
    QVERIFY(m_messages->lastText().startsWith(QStringLiteral("备份失败: ")));
    QVERIFY(backupsIn(m_folder->path()).isEmpty());
    QVERIFY(leftovers(m_folder->path()).isEmpty());
    QVERIFY(CurrentDb().isOpen());
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 300);
}

void tst_backup::replacingFailsKeepsOldCopy()
{
    // Something that cannot be replaced stands under the copy's name.
    const QString copyPath = BackupFileName(m_db, QDateTime(QDate(2033, 3, 3), QTime(3, 3, 3)));
    // A directory with something in it cannot be replaced by renaming a file over it, which makes
    // the last step of the backup fail.
    QVERIFY(QDir().mkpath(copyPath + QStringLiteral("/inside")));
    bool failed = false;
    try {
        WriteDatabaseSnapshot(CurrentDb(), copyPath);
    } catch (const DbError &error) {
        failed = true;
        QVERIFY(!error.message().isEmpty());
    }
    // The flag is needed because a snapshot that threw nothing would simply pass by the catch
    // block.
    QVERIFY(failed);
    QVERIFY(QFileInfo(copyPath + QStringLiteral("/inside")).isDir());
    QVERIFY(leftovers(m_folder->path()).isEmpty());
    QVERIFY(CurrentDb().isOpen());

    // A part left by an interrupted backup does not stop the next one.
    const QString other = BackupFileName(m_db, QDateTime(QDate(2033, 3, 4), QTime(3, 3, 3)));
    QFile stale(other + QStringLiteral(".part"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("half a copy");
    stale.close();
    WriteDatabaseSnapshot(CurrentDb(), other);
    QCOMPARE(readDatabase(other).ledger.size(), 300);
    QVERIFY(leftovers(m_folder->path()).isEmpty());
}

void tst_backup::openWindowsGoOnAfterBackup()
{
    action("mnu_UserSetting")->trigger();
    auto *accounts = qobject_cast<OperatorAccountsWindow *>(FindChildWindow(QStringLiteral("frmUser")));
    QVERIFY(accounts);
    action("mnuCopyData")->trigger();
    QCOMPARE(m_messages->texts(), QStringList{kSuccess});
    // The window keeps its rows and writes through the reopened session.
    DataGrid *grid = accounts->findChild<DataGrid *>(QStringLiteral("dgUser"));
    QCOMPARE(grid->recordsetModel()->rowCount(), 2);
    QVERIFY(grid->recordsetModel()->setData(grid->recordsetModel()->index(1, 1), QStringLiteral("after"), Qt::EditRole));
    QCOMPARE(m_messages->count(), 1);
}

void tst_backup::reloginStartsProgramAndEnds()
{
    StarterRecorder starter;
    // Makes sure a session exists, so that its absence at the end shows it was closed by the
    // re-login.
    CurrentDb();
    action("mnu_LoginAgain")->trigger();
    // Exactly one command is expected, consisting of the program's own path without arguments.
    const QList<QStringList> expected{{QCoreApplication::applicationFilePath()}};
    QCOMPARE(starter.commands(), expected);
    QVERIFY(!starter.commands().first().first().endsWith(QStringLiteral(".exe")));
    QCOMPARE(m_end->codes(), QList<int>{0});
    QVERIFY(!CurrentDbExists());
    QCOMPARE(m_messages->count(), 0);
}

void tst_backup::reloginThatCannotStartStays()
{
    // With false the recorder reports that the program could not be started.
    StarterRecorder starter(false);
    action("mnu_LoginAgain")->trigger();
    QCOMPARE(starter.commands().size(), 1);
    QCOMPARE(m_end->calls(), 0);
    QCOMPARE(m_messages->count(), 1);
    QVERIFY(m_messages->lastText().startsWith(QStringLiteral("重新登陆失败")));
    QVERIFY(m_messages->lastText().contains(QCoreApplication::applicationFilePath()));
    QVERIFY(frame()->isVisible());
    // The program goes on: the session comes back at the next use.
    QCOMPARE(CountRows(QStringLiteral("tblUser")), 2);
}

QTEST_MAIN(tst_backup)
#include "tst_backup.moc"
