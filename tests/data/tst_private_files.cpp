// Every file that holds the ledger, a copy of it or the settings is created
// readable by its owner only (0600), or by the site group too (0660) in a
// setgid folder, under the usual umask 022; a database found open to others is
// tightened at open, or named in a warning when someone else owns it.

#include "common/TestSupport.h"

#include "data/files/PrivateFile.h"
#include "data/session/clsCurrentDb.h"
#include "data/schema/Schema.h"
#include "data/files/modFrmConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;

namespace {

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type. A
// failed stat gives mode_t(-1), which the mask can never produce.
mode_t modeOf(const QString &path)
{
    // The keyword struct is needed because stat names both the type and the function.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return mode_t(-1);
    return info.st_mode & 07777;
}

// Modes are compared as octal text so that a failed check prints "644" instead of 420, or says
// that there is no file.
QString octal(mode_t mode)
{
    return mode == mode_t(-1) ? QStringLiteral("<no file>") : QString::number(mode, 8);
}

// Runs the built corvan-admin to its end; its output on failure.
QString runAdmin(const QStringList &arguments, const QByteArray &input = {})
{
    const QString buildDir = QProcessEnvironment::systemEnvironment().value(QStringLiteral("CORVAN_BUILD_DIR"));
    QProcess p;
    p.start(QDir(buildDir).filePath(QStringLiteral("corvan-admin")), arguments);
    // A missing program is reported with the build folder used, so an unset CORVAN_BUILD_DIR shows
    // at once.
    if (!p.waitForStarted(10000))
        return QStringLiteral("corvan-admin did not start (CORVAN_BUILD_DIR=%1)").arg(buildDir);
    p.write(input);
    // Closing the channel sends end of input, so a program that reads its input to the end doesn't
    // wait until the time limit.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return QStringLiteral("corvan-admin did not end");
    // The exit code means nothing after a crash, so the exit status is checked first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError());
    return {};
}

} // namespace

// Rows share nothing but the umask; each one makes its own folder.
class tst_PrivateFiles final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void created_data();
    void created();
    void openDatabaseTightened_data();
    void openDatabaseTightened();
    void foreignOwnerWarned();

private:
    // The mask found at the start, put back after the last test.
    mode_t m_umask = 0;
};

void tst_PrivateFiles::initTestCase()
{
    // The mask belongs to the whole process and is inherited by the corvan-admin runs. Under 022 a
    // file requested with 0660 ends up as 0640, so the group mode can't come from the create call
    // alone, and a careless create with 0666 shows up as 0644.
    m_umask = ::umask(022);
}

void tst_PrivateFiles::cleanupTestCase()
{
    ::umask(m_umask);
}

void tst_PrivateFiles::created_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("siteFolder");
    QTest::addColumn<int>("mode");
    // Eight kinds of file, each in a plain and in a setgid folder, make 16 rows.
    for (const char *kind : {"database", "database-wal", "database-shm", "backup part", "settings", "admin init",
                             "admin demo", "admin copy"}) {
        QTest::addRow("%s", kind) << QString::fromLatin1(kind) << false << 0600;
        QTest::addRow("%s, setgid folder", kind) << QString::fromLatin1(kind) << true << 0660;
    }
}

void tst_PrivateFiles::created()
{
    QFETCH(QString, kind);
    QFETCH(bool, siteFolder);
    QFETCH(int, mode);
    // The prefix covers three kinds: the database itself, its -wal and its -shm.
    if (kind.startsWith(QLatin1String("database")))
        CORVAN_ONLY_ON_SQLITE("the database file and its write-ahead log");

    ProgramFolder folder;
    // The folder has to be set up before any file is made in it, since the expected mode depends
    // on the folder at the time of creation. 02770 is setgid with full access for owner and group.
    if (siteFolder)
        QCOMPARE(::chmod(QFile::encodeName(folder.path()).constData(), 02770), 0);

    QString path;
    if (kind == QLatin1String("database")) {
        path = folder.createDatabase();
    } else if (kind.startsWith(QLatin1String("database-"))) {
        folder.createDatabase();
        // The log and its index exist while the session is open and has written.
        AddMember(QStringLiteral("622200000000001"), QStringLiteral("111111"));
        // Cuts the eight letters of "database" from the kind, so "database-wal" adds "-wal" to the
        // location of the database.
        path = folder.databaseLocation() + kind.mid(int(qstrlen("database")));
    } else if (kind == QLatin1String("backup part")) {
        folder.createDatabase();
        path = folder.file(QStringLiteral("20240101120000数据库备份.mdb.part"));
        // The snapshot is written straight to the .part name and examined there, so the mode must
        // be right before any later renaming.
        CurrentDb().WriteSnapshot(path);
    } else if (kind == QLatin1String("settings")) {
        path = folder.file(QStringLiteral("UserDefault.ini"));
        // If the file existed already, the mode seen at the end wouldn't show how WriteSetting
        // creates it.
        QVERIFY(!QFile::exists(path));
        WriteSetting(QStringLiteral("UserName"), QStringLiteral("clerk"));
    } else if (kind == QLatin1String("admin init")) {
        path = folder.file(QStringLiteral("new.mdb"));
        const QString failed = runAdmin({QStringLiteral("init"), path, QStringLiteral("--admin"), QStringLiteral("boss")},
                                        "Secret-2024\n");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    } else if (kind == QLatin1String("admin demo")) {
        path = folder.file(QStringLiteral("demo.mdb"));
        const QString failed = runAdmin({QStringLiteral("demo"), path});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    } else {
        // From the test's database (a file, or a server database) into a file.
        const QString from = folder.createDatabase();
        // The session ends here, so the other process copies a database that this one no longer
        // has open.
        CloseDatabase();
        path = folder.file(QStringLiteral("copy.mdb"));
        const QString failed = runAdmin({QStringLiteral("copy"), from, path});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    // If the step wrote no file or used another path, this fails with "<no file>" instead of a
    // mode.
    QCOMPARE(octal(modeOf(path)), octal(mode_t(mode)));
}

void tst_PrivateFiles::openDatabaseTightened_data()
{
    // "link": the program folder holds only a link to the database in a
    // folder of its own (an installation: /usr/lib/corvan/Data.mdb leads into
    // the site folder); the folder that really holds the file sets the mode.
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("programSetgid");
    QTest::addColumn<bool>("siteFolder");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("world-readable") << false << false << false << 0644 << 0600;
    QTest::newRow("group-readable") << false << false << false << 0640 << 0600;
    QTest::newRow("open to all") << false << false << false << 0666 << 0600;
    QTest::newRow("private stays") << false << false << false << 0600 << 0600;
    QTest::newRow("owner read-only stays") << false << false << false << 0400 << 0400;
    QTest::newRow("site folder, world-readable") << false << false << true << 0664 << 0660;
    QTest::newRow("site folder, group stays") << false << false << true << 0660 << 0660;
    QTest::newRow("link into a site folder, group stays") << true << false << true << 0660 << 0660;
    QTest::newRow("link into a site folder, world-readable") << true << false << true << 0664 << 0660;
    QTest::newRow("link from a setgid folder into a plain one") << true << true << false << 0660 << 0600;
}

void tst_PrivateFiles::openDatabaseTightened()
{
    CORVAN_ONLY_ON_SQLITE("file modes of the database");
    QFETCH(bool, link);
    QFETCH(bool, programSetgid);
    QFETCH(bool, siteFolder);
    QFETCH(int, before);
    QFETCH(int, after);
    ProgramFolder folder;
    QTemporaryDir site;
    QVERIFY(site.isValid());
    const QString siteDir = link ? site.path() : folder.path();
    if (siteFolder)
        QCOMPARE(::chmod(QFile::encodeName(siteDir).constData(), 02770), 0);
    if (programSetgid)
        QCOMPARE(::chmod(QFile::encodeName(folder.path()).constData(), 02770), 0);
    QString path;
    if (link) {
        path = site.filePath(QStringLiteral("Data.mdb"));
        Schema::CreateDatabaseFile(path);
        QCOMPARE(::symlink(QFile::encodeName(path).constData(),
                           QFile::encodeName(folder.file(QStringLiteral("Data.mdb"))).constData()),
                 0);
        // Written once through the link, so that the side files are there.
        AddMember(QStringLiteral("622200000000001"), QStringLiteral("111111"));
    } else {
        path = folder.createDatabase();
    }
    CloseDatabase();
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString file = path + QLatin1String(suffix);
        if (QFile::exists(file))
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(before)), 0);
    }

    // A read is enough: opening tightens.
    QSqlQuery q = CurrentDb().ExeSql(QStringLiteral(R"(SELECT count(*) FROM "tblMember")"));
    QVERIFY(q.next());
    q.finish();
    QCOMPARE(octal(modeOf(path)), octal(mode_t(after)));
    if (before & 0200) {
        for (const char *suffix : {"-wal", "-shm"}) {
            if (link)
                QVERIFY2(QFile::exists(path + QLatin1String(suffix)), suffix);
            if (QFile::exists(path + QLatin1String(suffix)))
                QCOMPARE(octal(modeOf(path + QLatin1String(suffix))), octal(mode_t(after)));
        }
    }
    if (link) {
        QVERIFY(QFileInfo(folder.file(QStringLiteral("Data.mdb"))).isSymLink());
        QCOMPARE(QFileInfo(path).groupId(), QFileInfo(siteDir).groupId());
    }
    CloseDatabase();
}

// A file of another account cannot be tightened: one line says which, and how.
void tst_PrivateFiles::foreignOwnerWarned()
{
    // Giving a file away with chown takes root's rights, so other accounts skip this test.
    if (::geteuid() != 0)
        QSKIP("only root can make a file that another account owns");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Data.mdb"));
    // An empty text means success; otherwise the returned text says what went wrong.
    QVERIFY(CreatePrivateFile(path).isEmpty());
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(::chmod(name.constData(), 0644), 0);
    QCOMPARE(::chown(name.constData(), 65534, 65534), 0);

    const QString warning = TightenFileMode(path);
    // The warning must name the file and its mode in octal, and stay on one line.
    QVERIFY2(warning.contains(path) && warning.contains(QLatin1String("644")) && !warning.contains(QLatin1Char('\n')),
             qPrintable(warning));
    // Root could have changed the mode, yet it is still 0644. So the owner of the file decides,
    // not whether a chmod would succeed.
    QCOMPARE(octal(modeOf(path)), octal(0644));
    // Once the file belongs to this account again, the same call tightens it and has nothing to
    // report.
    QCOMPARE(::chown(name.constData(), ::geteuid(), ::getegid()), 0);
    QCOMPARE(TightenFileMode(path), QString());
    QCOMPARE(octal(modeOf(path)), octal(0600));
}

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(tst_PrivateFiles)
#include "tst_private_files.moc"
