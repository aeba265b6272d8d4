// The tools handed a file that is no database (empty, text, the beginning of
// a header) or one they may not read: each refuses it with one clear message
// and leaves it exactly as it was (bytes, size, mode, time), with nothing
// beside it; the tools that only read leave a real database as it was too.
// Runs the built corvan-admin and corvan-stress (CORVAN_BUILD_DIR).

#include "common/TestSupport.h"
#include "data/DbError.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString program(const char *name)
{
    return QDir(qEnvironmentVariable("CORVAN_BUILD_DIR")).filePath(QLatin1String(name));
}

struct Run {
    int exitCode = -1;
    QString output;   // both channels
};

// As root the permission bits are not checked: a file of mode 0000 is read
// all the same. The tool then runs without the capabilities that let root
// pass them, so that it meets the bits as any account does.
Run runTool(const QString &tool, const QStringList &arguments, bool asOrdinaryReader)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (asOrdinaryReader && ::geteuid() == 0)
        p.start(QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), QStringLiteral("--"), tool}
                    + arguments);
    else
        p.start(tool, arguments);
    Run r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.output = QString::fromUtf8(p.readAll()).trimmed();
    return r;
}

// Everything about a file that a tool must not change.
struct FileState {
    bool exists = false;
    qint64 size = -1;
    unsigned mode = 0;
    qint64 modifiedNs = 0;
    QByteArray sha;

    bool operator==(const FileState &) const = default;
};

FileState stateOf(const QString &path)
{
    FileState state;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return state;
    state.exists = true;
    state.size = info.st_size;
    state.mode = info.st_mode & 07777;
    state.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    QFile f(path);
    // (root reads a file of mode 0000 here; the tool under test does not.)
    if (f.open(QIODevice::ReadOnly))
        state.sha = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    return state;
}

char *describe(const FileState &s)
{
    return QTest::toString(QStringLiteral("exists %1, %2 bytes, mode %3, mtime %4, sha %5")
                               .arg(s.exists)
                               .arg(s.size)
                               .arg(s.mode, 4, 8, QLatin1Char('0'))
                               .arg(s.modifiedNs)
                               .arg(QString::fromLatin1(s.sha.toHex().left(12))));
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

namespace QTest {
template <>
char *toString(const FileState &state)
{
    return describe(state);
}
} // namespace QTest

class tst_HostileFiles final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusedAsItIs_data();
    void refusedAsItIs();
    void readersLeaveADatabaseAsItWas_data();
    void readersLeaveADatabaseAsItWas();

private:
    QTemporaryDir m_dir;
    QString m_demo;   // a database made by corvan-admin demo, for its bytes
};

void tst_HostileFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo(program("corvan-admin")).isExecutable(), "corvan-admin is not built");
    QVERIFY2(QFileInfo(program("corvan-stress")).isExecutable(), "corvan-stress is not built");
    m_demo = m_dir.filePath(QStringLiteral("demo.mdb"));
    const Run demo = runTool(program("corvan-admin"), {QStringLiteral("demo"), m_demo}, false);
    QVERIFY2(demo.exitCode == 0, qPrintable(demo.output));
}

void tst_HostileFiles::refusedAsItIs_data()
{
    QTest::addColumn<QString>("tool");        // "check", "hash" or "copy"
    QTest::addColumn<QString>("file");        // "empty", "text", "short" or "unreadable"
    QTest::addColumn<QString>("words");       // in the message
    QTest::addColumn<QString>("notWords");    // not in it ("" for no such check)

    const QString notADatabase = DbFailureExplanation(DbFailure::NotADatabase);
    const QString unreadable = DbFailureExplanation(DbFailure::Unreadable);
    const QString readOnly = DbFailureExplanation(DbFailure::ReadOnly);
    for (const char *tool : {"check", "hash", "copy"}) {
        const QString t = QLatin1String(tool);
        QTest::addRow("%s: empty file", tool) << t << "empty" << notADatabase + QStringLiteral("（空文件，0 字节）")
                                              << "";
        QTest::addRow("%s: a text file", tool) << t << "text" << notADatabase << "";
        QTest::addRow("%s: the beginning of a header", tool) << t << "short" << notADatabase << "";
        QTest::addRow("%s: a database it may not read", tool) << t << "unreadable" << unreadable << readOnly;
    }
}

void tst_HostileFiles::refusedAsItIs()
{
    CORVAN_ONLY_ON_SQLITE("a file handed to the tools");
    QFETCH(QString, tool);
    QFETCH(QString, file);
    QFETCH(QString, words);
    QFETCH(QString, notWords);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder is open, so that a tool without root's capabilities reaches
    // the file itself.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                                  | QFile::ExeGroup));
    const QString path = dir.filePath(QStringLiteral("Data.mdb"));
    if (file == QLatin1String("empty")) {
        writeBytes(path, {});
    } else if (file == QLatin1String("text")) {
        writeBytes(path, "precious data, not a database\n");
    } else if (file == QLatin1String("short")) {
        writeBytes(path, "SQLite for");
    } else {
        QVERIFY(QFile::copy(m_demo, path));
    }
    const unsigned mode = file == QLatin1String("unreadable") ? 0000 : 0644;
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
    // An old time, so that any write shows.
    const QDateTime old(QDate(2001, 1, 1), QTime(12, 0));
    {
        struct timespec times[2] = {{old.toSecsSinceEpoch(), 0}, {old.toSecsSinceEpoch(), 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    const FileState before = stateOf(path);
    QVERIFY(before.exists);

    const QString target = dir.filePath(QStringLiteral("copy.mdb"));
    Run r;
    if (tool == QLatin1String("check")) {
        r = runTool(program("corvan-stress"), {QStringLiteral("--check"), path}, true);
        QCOMPARE(r.exitCode, 2);
    } else if (tool == QLatin1String("hash")) {
        r = runTool(program("corvan-admin"), {QStringLiteral("hash-passwords"), path}, true);
        QCOMPARE(r.exitCode, 1);
    } else {
        r = runTool(program("corvan-admin"), {QStringLiteral("copy"), path, target}, true);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!QFileInfo::exists(target));
    }
    QVERIFY2(r.output.contains(words), qPrintable(r.output));
    if (!notWords.isEmpty())
        QVERIFY2(!r.output.contains(notWords), qPrintable(r.output));
    QVERIFY2(!r.output.contains(QLatin1Char('\n')), qPrintable(r.output));   // one line

    QCOMPARE(stateOf(path), before);
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QVERIFY2(!QFileInfo::exists(path + QLatin1String(suffix)), suffix);
}

void tst_HostileFiles::readersLeaveADatabaseAsItWas_data()
{
    QTest::addColumn<QString>("tool");
    QTest::newRow("check") << "check";
    QTest::newRow("copy") << "copy";
}

// A real database, readable by others (a site's choice): the checker and the
// source of a copy neither write into it nor change its mode.
void tst_HostileFiles::readersLeaveADatabaseAsItWas()
{
    CORVAN_ONLY_ON_SQLITE("a file handed to the tools");
    QFETCH(QString, tool);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Data.mdb"));
    QVERIFY(QFile::copy(m_demo, path));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    const FileState before = stateOf(path);

    Run r;
    if (tool == QLatin1String("check")) {
        r = runTool(program("corvan-stress"), {QStringLiteral("--check"), path}, false);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(r.output.contains(QLatin1String(" 0 violations")), qPrintable(r.output));
    } else {
        const QString target = dir.filePath(QStringLiteral("copy.mdb"));
        r = runTool(program("corvan-admin"), {QStringLiteral("copy"), path, target}, false);
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY(QFileInfo(target).size() > 0);
    }
    QCOMPARE(stateOf(path), before);
}

QTEST_MAIN(tst_HostileFiles)
#include "tst_hostile_files.moc"
