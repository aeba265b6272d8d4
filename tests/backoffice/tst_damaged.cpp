// A damaged environment: a database file that is truncated or not a database,
// on a read-only file system, locked by another program for longer than the
// busy timeout, removed or replaced while the program runs; a settings file
// that cannot be written; a disk that fills up during a backup. Each case must
// end in one clear message (the handler's RunGuarded), leave the program
// usable and lose no row that was committed.

#include "backoffice/mdiFrm.h"
#include "backoffice/rules/DatabaseBackup.h"
#include "common/GuiSupport.h"
#include "data/Platform.h"
#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"
#include "data/modFunction.h"
#include "ledger/CounterDeposit.h"
#include "ledger/modAccount.h"
#include "ui/Messages.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <unistd.h>

using namespace TestSupport;

Q_DECLARE_METATYPE(DbFailure)

namespace {

const QString kCard = QStringLiteral("622200000000001");
const QString kOtherCard = QStringLiteral("622200000000002");
const QString kErrorPrefix = QStringLiteral("数据库操作失败,本次操作未完成:\n");

// A database with two members and `ledgerRows` deposits of 1 on the first card,
// committed and closed again (so the file on disk holds everything).
QString createFilledDatabase(ProgramFolder &folder, int ledgerRows)
{
    const QString path = folder.createDatabase();
    AddMember(kCard, QStringLiteral("123456"));
    AddMember(kOtherCard, QStringLiteral("654321"), QStringLiteral("李四"));
    WriteTransaction rows;
    for (int i = 0; i < ledgerRows; ++i)
        PostLedgerEntry(kCard, Money::fromYuan(1), LedgerAction::Deposit, {}, QStringLiteral("admin"), 0);
    rows.commit();
    CloseDatabase();
    return path;
}

// Row counts read by a connection of its own, read-only, so that what is on
// disk is seen independently of the program's session. -1 when unreadable.
int rowsOnDisk(const QString &path, const QString &table)
{
    const QString name = QStringLiteral("damaged-check-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)) && q.next())
                rows = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// One database message box: the handler's report, the prefix once, then the
// cause of `kind` explained in Chinese and the engine's (or the path's) text
// in brackets after it.
void verifyOneDatabaseMessage(const MessageRecorder &messages, DbFailure kind, const QString &reasonPart = {})
{
    QCOMPARE(messages.count(), 1);
    const QString text = messages.lastText();
    if (qEnvironmentVariableIsSet("CORVAN_SHOW_MESSAGES"))   // to see the texts the user gets
        qInfo("%s", qPrintable(text));
    QVERIFY2(text.startsWith(kErrorPrefix), qPrintable(text));
    QVERIFY2(text.size() > kErrorPrefix.size() + 3, qPrintable(text));  // a reason follows
    QCOMPARE(text.count(QStringLiteral("失败")), 1);   // no second prefix inside
    const QString explanation = kind == DbFailure::Unknown ? QStringLiteral("数据库报告了错误。") : DbFailureExplanation(kind);
    QVERIFY2(text.contains(explanation + QStringLiteral("（")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("）")), qPrintable(text));
    if (!reasonPart.isEmpty())
        QVERIFY2(text.contains(reasonPart, Qt::CaseInsensitive), qPrintable(text));
}

} // namespace

class TstDamaged final : public QObject
{
    Q_OBJECT

private slots:
    void damagedFile_data();
    void damagedFile();
    void readOnlyFileSystem();
    void lockedLongerThanBusyTimeout();
    void fileGoneWhileRunning_data();
    void fileGoneWhileRunning();
    void settingsUnwritable_data();
    void settingsUnwritable();
    void diskFullDuringBackup();
};

void TstDamaged::damagedFile_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("bytesKept");   // the program leaves the damaged file as it is
    QTest::addColumn<DbFailure>("kind");   // what the message explains

    const DbFailure damaged = DbFailure::NotADatabase;
    QTest::newRow("truncated to the header page") << "first page" << true << damaged;
    QTest::newRow("truncated in the middle") << "half" << true << damaged;
    QTest::newRow("truncated to a few bytes") << "few bytes" << true << damaged;
    // An empty file is no database either (the engine would take it for an
    // empty one and write a header into it).
    QTest::newRow("truncated to nothing") << "empty" << true << damaged;
    QTest::newRow("a text file") << "text" << true << damaged;
    QTest::newRow("random bytes") << "random" << true << damaged;
    QTest::newRow("zeroed header") << "zero header" << true << damaged;
}

// Each operation on a damaged file ends in one message; nothing crashes, the
// next operation again gets a message, and with the good file back (and the
// session reopened, as at the next login) every row is there.
void TstDamaged::damagedFile()
{
    QFETCH(QString, damage);
    QFETCH(bool, bytesKept);
    QFETCH(DbFailure, kind);

    ProgramFolder folder;
    const QString path = createFilledDatabase(folder, 300);
    const QByteArray good = fileBytes(path);
    QVERIFY(good.size() > 3 * 4096);

    QByteArray damaged;
    if (damage == QLatin1String("first page"))
        damaged = good.left(4096);
    else if (damage == QLatin1String("half"))
        damaged = good.left(good.size() / 2);
    else if (damage == QLatin1String("empty"))
        damaged.clear();
    else if (damage == QLatin1String("few bytes"))
        damaged = good.left(37);
    else if (damage == QLatin1String("text"))
        damaged = QByteArrayLiteral("[UserDefault]\r\nDataBaseFilePath=C:\\Data.mdb\r\n");
    else if (damage == QLatin1String("random"))
        for (int i = 0; i < 9000; ++i)
            damaged.append(char((i * 7919 + 13) % 251));
    else if (damage == QLatin1String("zero header"))
        damaged = QByteArray(100, '\0') + good.mid(100);
    QVERIFY(writeBytes(path, damaged));

    MessageRecorder messages;
    // A read (the card login's look-up, a balance) …
    QString id = QStringLiteral("untouched");
    QVERIFY(!RunGuarded([&] { id = ResultText(LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"),
                                                           {{QStringLiteral("卡号"), kCard}})); }));
    verifyOneDatabaseMessage(messages, kind);
    QCOMPARE(id, QStringLiteral("untouched"));
    // … and a write (a counter deposit) each get their one message.
    messages.clear();
    DepositOutcome outcome;
    QVERIFY(!RunGuarded([&] { outcome = BookCounterDeposit(kCard, QStringLiteral("100"), QStringLiteral("admin")); }));
    verifyOneDatabaseMessage(messages, kind);
    QVERIFY(!outcome.posted);
    QVERIFY(outcome.message().isEmpty());

    // The program does not "repair" the file by writing over what is left of
    // it, an empty file included.
    CloseDatabase();
    if (bytesKept) {
        QCOMPARE(fileBytes(path), damaged);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
    }

    // The good file back: the next session finds every committed row.
    QVERIFY(writeBytes(path, good));
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    messages.clear();
    QVERIFY(RunGuarded([&] { QCOMPARE(GetBalance(kCard), Money::fromYuan(300)); }));
    QCOMPARE(messages.count(), 0);
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 300);
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 2);
}

// The database lies on a read-only disk (a tmpfs mounted read-only; as root
// the permission bits are ignored, so chmod 0444 would prove nothing). A
// posting is refused with one message and adds nothing (a read may be refused
// too: the engine cannot open a write-ahead-log database without writing its
// shared-memory file); once the disk is writable again, postings work and
// every row is there. (A disk cannot be remounted read-only while the session
// has the file open for writing: the kernel refuses, so that case does not
// arise.)
void TstDamaged::readOnlyFileSystem()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString disk = base.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    QString out;
    if (!RunCommand(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                             QStringLiteral("size=4m"), QStringLiteral("tmpfs"), disk}, &out))
        QSKIP(qPrintable(QStringLiteral("mounting a tmpfs is not permitted: ") + out));
    auto guard = qScopeGuard([&] { CloseDatabase(); Platform::SetAppFolderOverride({}); Unmount(disk); });
    const QString path = disk + QStringLiteral("/Data.mdb");
    {
        ProgramFolder scratch;
        QVERIFY(QFile::copy(createFilledDatabase(scratch, 5), path));
    }
    Platform::SetAppFolderOverride(disk);

    QVERIFY2(RunCommand(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), disk}, &out),
             qPrintable(out));
    {
        QFile probe(disk + QStringLiteral("/probe"));
        QVERIFY2(!probe.open(QIODevice::WriteOnly), "the disk is still writable");
    }

    MessageRecorder messages;
    // Reading: no box is required, but when the engine cannot open the file
    // at all, the one box says so.
    Money balance;
    const bool readOk = RunGuarded([&] { balance = GetBalance(kCard); });
    if (readOk) {
        QCOMPARE(messages.count(), 0);
        QCOMPARE(balance, Money::fromYuan(5));
    } else {
        verifyOneDatabaseMessage(messages, DbFailure::ReadOnly);
    }

    messages.clear();
    DepositOutcome outcome;
    QVERIFY(!RunGuarded([&] { outcome = BookCounterDeposit(kCard, QStringLiteral("100"), QStringLiteral("admin")); }));
    verifyOneDatabaseMessage(messages, DbFailure::ReadOnly);
    QVERIFY(!outcome.posted);

    // Writable again: the next session posts, and nothing was lost.
    CloseDatabase();
    QVERIFY2(RunCommand(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,rw"), disk}, &out),
             qPrintable(out));
    messages.clear();
    QVERIFY(RunGuarded([&] { outcome = BookCounterDeposit(kCard, QStringLiteral("100"), QStringLiteral("admin")); }));
    QCOMPARE(messages.count(), 0);
    QVERIFY(outcome.posted);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(105));
    CloseDatabase();
    QCOMPARE(rowsOnDisk(path, QStringLiteral("tblAccount")), 6);
}

// Another program holds the write lock for longer than the busy timeout: a
// posting waits, then ends in one message and adds nothing; reading still
// works meanwhile; once the other program lets go, the posting goes through.
void TstDamaged::lockedLongerThanBusyTimeout()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is needed for the second program");
    ProgramFolder folder;
    const QString path = createFilledDatabase(folder, 3);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(3));   // our session is open first

    QProcess other;
    other.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sqlite3, sys\n"
                                "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=0)\n"
                                "c.execute('BEGIN EXCLUSIVE')\n"
                                "c.execute(\"INSERT INTO tblAccount (CardID, Momeny, Action) VALUES (?, 70000, '存入')\", (sys.argv[2],))\n"
                                "print('locked', flush=True)\n"
                                "sys.stdin.readline()\n"
                                "c.execute(sys.stdin.readline().strip() or 'ROLLBACK')\n"
                                "print('released', flush=True)\n"),
                 path, kCard});
    QVERIFY(other.waitForStarted());
    auto guard = qScopeGuard([&] { other.kill(); other.waitForFinished(); });
    QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine() || other.state() == QProcess::NotRunning, 10000);
    QVERIFY2(other.readLine().trimmed() == QByteArray("locked"), other.readAllStandardError().constData());

    MessageRecorder messages;
    // Reading is not blocked by the other program's write lock.
    QVERIFY(RunGuarded([&] { QCOMPARE(GetBalance(kCard), Money::fromYuan(3)); }));
    QCOMPARE(messages.count(), 0);

    QElapsedTimer clock;
    clock.start();
    DepositOutcome outcome;
    QVERIFY(!RunGuarded([&] { outcome = BookCounterDeposit(kCard, QStringLiteral("100"), QStringLiteral("admin")); }));
    const qint64 waited = clock.elapsed();
    verifyOneDatabaseMessage(messages, DbFailure::Busy, QStringLiteral("（database is locked）"));
    QVERIFY(!outcome.posted);
    QVERIFY2(waited >= 4000, qPrintable(QStringLiteral("gave up after %1 ms").arg(waited)));

    // The other program commits its row and lets go; ours goes through now.
    other.write("go\nCOMMIT\n");
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(10000));
    const QByteArray said = other.readAllStandardOutput() + other.readAllStandardError();
    QVERIFY2(other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0, said.constData());
    QVERIFY2(said.contains("released"), said.constData());
    guard.dismiss();

    messages.clear();
    QVERIFY(RunGuarded([&] { outcome = BookCounterDeposit(kCard, QStringLiteral("100"), QStringLiteral("admin")); }));
    QCOMPARE(messages.count(), 0);
    QVERIFY(outcome.posted);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(110));   // 3 + the other program's 7 + 100
    CloseDatabase();
    QCOMPARE(rowsOnDisk(path, QStringLiteral("tblAccount")), 5);
}

void TstDamaged::fileGoneWhileRunning_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("removed") << "remove";
    QTest::newRow("moved away") << "move";
    QTest::newRow("replaced by an older copy") << "replace";
}

// The database file is removed, moved or replaced while the session has it
// open. The engine would go on writing into the file it opened (a removed file
// lives on until it is closed), and a booking answered "交易成功!" would be
// lost or land in a file the program no longer uses. A booking must instead
// end in one message and post nothing; the file that lies at the path keeps
// its rows.
void TstDamaged::fileGoneWhileRunning()
{
    QFETCH(QString, how);
    ProgramFolder folder;
    const QString path = createFilledDatabase(folder, 4);
    const QByteArray olderCopy = fileBytes(path);
    MessageRecorder messages;
    QVERIFY(RunGuarded([&] { BookCounterDeposit(kCard, QStringLiteral("10"), QStringLiteral("admin")); }));
    QCOMPARE(GetBalance(kCard), Money::fromYuan(14));
    QCOMPARE(messages.count(), 0);

    const QString movedTo = folder.file(QStringLiteral("elsewhere.mdb"));
    if (how == QLatin1String("remove")) {
        QVERIFY(QFile::remove(path));
    } else if (how == QLatin1String("move")) {
        QVERIFY(QFile::rename(path, movedTo));
    } else {
        QVERIFY(QFile::rename(path, movedTo));
        QVERIFY(writeBytes(path, olderCopy));
    }

    DepositOutcome outcome;
    const bool ok = RunGuarded([&] { outcome = BookCounterDeposit(kCard, QStringLiteral("100"), QStringLiteral("admin")); });
    QVERIFY2(!ok && !outcome.posted,
             qPrintable(QStringLiteral("a booking into a %1 database file was answered \"%2\"").arg(how, outcome.message())));
    verifyOneDatabaseMessage(messages, DbFailure::FileGone);

    // The next operation looks for the file again: the replaced file is
    // simply used; a moved file is asked for at the location prompt; with
    // no file and the prompt cancelled the program ends (cleanly, at once).
    messages.clear();
    EndRecorder ends;
    PromptScript prompt({how == QLatin1String("move") ? std::optional<QString>(movedTo) : std::nullopt});
    outcome = {};
    const bool next = RunGuarded([&] { outcome = BookCounterDeposit(kCard, QStringLiteral("1"), QStringLiteral("admin")); });
    if (how == QLatin1String("remove")) {
        QVERIFY(!next && !outcome.posted);
        QCOMPARE(ends.calls(), 1);
        QCOMPARE(prompt.shown().size(), 1);
        QVERIFY(messages.count() <= 1);   // after the (recorded) end, at most the report
    } else {
        QVERIFY2(next && outcome.posted, qPrintable(messages.lastText()));
        QCOMPARE(messages.count(), 0);
        QCOMPARE(ends.calls(), 0);
        QCOMPARE(prompt.shown().size(), how == QLatin1String("move") ? 1 : 0);
    }

    CloseDatabase();
    if (how == QLatin1String("replace")) {
        QCOMPARE(rowsOnDisk(path, QStringLiteral("tblAccount")), 5);      // the copy and the new booking
        QCOMPARE(rowsOnDisk(movedTo, QStringLiteral("tblAccount")), 5);   // the earlier booking kept
    } else if (how == QLatin1String("move")) {
        QCOMPARE(rowsOnDisk(movedTo, QStringLiteral("tblAccount")), 6);   // earlier and next booking
    }
}

void TstDamaged::settingsUnwritable_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("settings name taken by a folder") << "folder";
    QTest::newRow("program folder read-only") << "read-only";
}

// The settings file cannot be written. Failed writes go unnoticed by design
// (no box): the default still comes back, the location typed at the prompt is
// still used for this run, and the database opens and works.
void TstDamaged::settingsUnwritable()
{
    QFETCH(QString, how);
    ProgramFolder folder;
    // The database lies elsewhere, so that the prompt is asked and its answer
    // would be stored.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString dbPath = elsewhere.filePath(QStringLiteral("bank.mdb"));
    {
        ProgramFolder dbFolder;
        const QString made = createFilledDatabase(dbFolder, 2);
        QVERIFY(QFile::copy(made, dbPath));
    }
    Platform::SetAppFolderOverride(folder.path());

    const QString settings = folder.file(QString::fromLatin1(kSettingsFileName));
    QString dir;
    if (how == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(settings));
    } else {
        dir = QDir::cleanPath(folder.path());
        const QString why = MountReadOnly(dir);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
    }
    auto guard = qScopeGuard([&] { CloseDatabase(); if (!dir.isEmpty()) Unmount(dir); });

    MessageRecorder messages;
    EndRecorder ends;
    PromptScript prompt({QStringLiteral("  ") + dbPath + QStringLiteral(" ")});

    QCOMPARE(ReadSetting(QStringLiteral("UserName"), QStringLiteral("admin")), QStringLiteral("admin"));
    WriteSetting(QStringLiteral("UserName"), QStringLiteral("张三"));
    QCOMPARE(ReadSetting(QStringLiteral("UserName")), QString());   // the write was lost, silently

    Money balance;
    QVERIFY(RunGuarded([&] { balance = GetBalance(kCard); }));
    QCOMPARE(balance, Money::fromYuan(2));
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(CurrentDb().path(), dbPath);
    QCOMPARE(messages.count(), 0);
    QCOMPARE(ends.calls(), 0);
    DepositOutcome outcome;
    QVERIFY(RunGuarded([&] { outcome = BookCounterDeposit(kCard, QStringLiteral("1"), QStringLiteral("admin")); }));
    QVERIFY(outcome.posted);
    if (how == QLatin1String("folder"))
        QVERIFY(QFileInfo(settings).isDir());
}

// A backup onto a disk that fills up: one message, no partial copy left, the
// database and its rows untouched, and the program goes on (reading and
// posting) once the space the attempt took is free again.
void TstDamaged::diskFullDuringBackup()
{
    // The database, with enough rows that a second copy cannot fit in the
    // room that the small disk leaves beside it.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString made = base.filePath(QStringLiteral("made.mdb"));
    {
        ProgramFolder scratch;
        QVERIFY(QFile::copy(createFilledDatabase(scratch, 2500), made));
    }
    const qint64 size = QFileInfo(made).size();
    QVERIFY2(size > 128 * 1024, qPrintable(QString::number(size)));

    // A disk of the database's size plus room for the engine's shared-memory
    // file (32 KiB) and a few postings (64 KiB): less than a second copy needs.
    const QString disk = base.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    const qint64 diskSize = (size + 96 * 1024 + 4095) / 4096 * 4096;
    QString out;
    if (!RunCommand(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                             QStringLiteral("size=%1").arg(diskSize), QStringLiteral("tmpfs"), disk},
                    &out))
        QSKIP(qPrintable(QStringLiteral("mounting a small tmpfs is not permitted: ") + out));
    auto guard = qScopeGuard([&] { CloseDatabase(); Platform::SetAppFolderOverride({}); Unmount(disk); });

    const QString path = disk + QStringLiteral("/Data.mdb");
    QVERIFY(QFile::copy(made, path));
    Platform::SetAppFolderOverride(disk);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(2500));

    const QString copy = BackupFileName(path, QDateTime::currentDateTime());
    MessageRecorder messages;
    QVERIFY(!RunGuarded([&] { WriteDatabaseSnapshot(CurrentDb(), copy); }));
    verifyOneDatabaseMessage(messages, DbFailure::DiskFull, QStringLiteral("（database or disk is full）"));
    QVERIFY(!QFileInfo::exists(copy));
    QCOMPARE(QDir(disk).entryList({QStringLiteral("*.part*")}, QDir::Files), QStringList());

    // The same through the back office's menu command: its own one message.
    messages.clear();
    {
        mdiFrm frame;
        QAction *copyData = frame.findChild<QAction *>(QStringLiteral("mnuCopyData"));
        QVERIFY(copyData);
        copyData->trigger();
    }
    QCOMPARE(messages.count(), 1);
    QVERIFY2(messages.lastText().startsWith(QStringLiteral("备份失败: ")), qPrintable(messages.lastText()));
    QVERIFY2(messages.lastText().contains(DbFailureExplanation(DbFailure::DiskFull)), qPrintable(messages.lastText()));
    if (qEnvironmentVariableIsSet("CORVAN_SHOW_MESSAGES"))   // to see the texts the user gets
        qInfo("%s", qPrintable(messages.lastText()));
    QCOMPARE(QDir(disk).entryList({QStringLiteral("*数据库备份*")}, QDir::Files), QStringList());

    // The session goes on: reading, and a posting in the space left.
    messages.clear();
    DepositOutcome outcome;
    QVERIFY(RunGuarded([&] { outcome = BookCounterDeposit(kCard, QStringLiteral("5"), QStringLiteral("admin")); }));
    QCOMPARE(messages.count(), 0);
    QVERIFY(outcome.posted);
    QCOMPARE(GetBalance(kCard), Money::fromYuan(2505));
    CloseDatabase();
    QCOMPARE(rowsOnDisk(path, QStringLiteral("tblAccount")), 2501);
    QCOMPARE(rowsOnDisk(path, QStringLiteral("tblMember")), 2);
}

QTEST_MAIN(TstDamaged)
#include "tst_damaged.moc"
