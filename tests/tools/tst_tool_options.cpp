// The command lines of corvan-admin and corvan-stress: --help and --version
// answer on stdout with exit 0; an unknown option or a bad value is refused
// with one line on stderr and exit 2, before any file is made.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

QString toolPath(const QString &tool)
{
    const QString buildDir = QProcessEnvironment::systemEnvironment().value(QStringLiteral("CORVAN_BUILD_DIR"));
    return QDir(buildDir).filePath(tool);
}

Run runTool(const QString &tool, const QStringList &arguments, const QString &workingFolder)
{
    QProcess p;
    p.setWorkingDirectory(workingFolder);
    p.start(toolPath(tool), arguments);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class tst_ToolOptions final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void refuses_data();
    void refuses();

private:
    QString m_version;
};

void tst_ToolOptions::initTestCase()
{
    for (const char *tool : {"corvan-admin", "corvan-stress"})
        QVERIFY2(QFileInfo(toolPath(QLatin1String(tool))).isExecutable(), tool);
    m_version = QStringLiteral("%1.%2.%3").arg(CORVAN_VERSION_MAJOR).arg(CORVAN_VERSION_MINOR).arg(CORVAN_VERSION_PATCH);
}

void tst_ToolOptions::answers_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");  // a line the output must hold; "VERSION" is the build's version

    QTest::newRow("admin --help") << "corvan-admin" << QStringList{"--help"} << "  corvan-admin demo PATH";
    QTest::newRow("admin -h") << "corvan-admin" << QStringList{"-h"} << "  corvan-admin init PATH --admin NAME";
    QTest::newRow("admin --help after a command") << "corvan-admin" << QStringList{"demo", "x.db", "--help"}
                                                  << "  corvan-admin demo PATH";
    QTest::newRow("admin --version") << "corvan-admin" << QStringList{"--version"} << "corvan-admin VERSION";
    QTest::newRow("stress --help") << "corvan-stress" << QStringList{"--help"}
                                   << "       corvan-stress --check DB [--journals WORKFOLDER [--events FILE]]";
    QTest::newRow("stress -h") << "corvan-stress" << QStringList{"-h"} << "       corvan-stress --help | --version";
    QTest::newRow("stress --version") << "corvan-stress" << QStringList{"--version"} << "corvan-stress VERSION";
}

void tst_ToolOptions::answers()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QTemporaryDir work;
    QVERIFY(work.isValid());

    const Run r = runTool(tool, arguments, work.path());
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    expected.replace(QLatin1String("VERSION"), m_version);
    QVERIFY2(r.out.split(QLatin1Char('\n')).contains(expected), qPrintable(r.out));
    QVERIFY(QDir(work.path()).isEmpty());
}

void tst_ToolOptions::refuses_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");  // the line after "<tool>: " begins with it

    QTest::newRow("admin -v") << "corvan-admin" << QStringList{"-v"} << "unknown option -v";
    QTest::newRow("admin --bogus after a command") << "corvan-admin" << QStringList{"demo", "x.db", "--bogus"}
                                                   << "unknown option --bogus";
    QTest::newRow("admin -force as typed") << "corvan-admin" << QStringList{"demo", "x.db", "-force"}
                                           << "unknown option -force";
    QTest::newRow("admin --admin=x on demo") << "corvan-admin" << QStringList{"demo", "x.db", "--admin=x"}
                                             << "demo takes no --admin";
    QTest::newRow("admin --version=1") << "corvan-admin" << QStringList{"--version=1"} << "Unexpected value";
    QTest::newRow("stress -v") << "corvan-stress" << QStringList{"-v"} << "unknown option -v";
    QTest::newRow("stress -v before a database") << "corvan-stress" << QStringList{"-v", "x.db"}
                                                 << "unknown option -v";
    QTest::newRow("stress --bogus") << "corvan-stress" << QStringList{"x.db", "--bogus", "1"}
                                    << "unknown option --bogus";
    QTest::newRow("stress worker option from a person") << "corvan-stress" << QStringList{"x.db", "--folder", "."}
                                                        << "unknown option --folder";
    QTest::newRow("stress two databases") << "corvan-stress" << QStringList{"x.db", "y.db"}
                                          << "more than one database given: y.db";
    QTest::newRow("stress --check and a database") << "corvan-stress" << QStringList{"--check", "x.db", "y.db"}
                                                   << "more than one database given: y.db";
    QTest::newRow("stress --events on a check without journals")
        << "corvan-stress" << QStringList{"--check", "x.db", "--events", "e.txt"}
        << "--events needs the journals of a run (--journals)";
    QTest::newRow("stress no database") << "corvan-stress" << QStringList{"--workers", "2"}
                                        << "no database file given";
    QTest::newRow("stress --workers 0") << "corvan-stress" << QStringList{"x.db", "--workers", "0"}
                                        << "bad value for --workers: 0";
    QTest::newRow("stress --workers too large") << "corvan-stress" << QStringList{"x.db", "--workers=99999999999"}
                                                << "bad value for --workers: 99999999999";
    QTest::newRow("stress --seconds 0.05") << "corvan-stress" << QStringList{"x.db", "--seconds", "0.05"}
                                           << "bad value for --seconds: 0.05";
    QTest::newRow("stress --seconds nan") << "corvan-stress" << QStringList{"x.db", "--seconds", "nan"}
                                          << "bad value for --seconds: nan";
    QTest::newRow("stress --kills -1") << "corvan-stress" << QStringList{"x.db", "--kills=-1"}
                                       << "bad value for --kills: -1";
    QTest::newRow("stress --operations x") << "corvan-stress" << QStringList{"x.db", "--operations", "x"}
                                           << "bad value for --operations: x";
    QTest::newRow("stress --seed -1") << "corvan-stress" << QStringList{"x.db", "--seed", "-1"}
                                      << "bad value for --seed: -1";
    QTest::newRow("stress --cards 1") << "corvan-stress" << QStringList{"x.db", "--cards", "1"}
                                      << "bad value for --cards: 1";
    QTest::newRow("stress --mode fast") << "corvan-stress" << QStringList{"x.db", "--mode", "fast"}
                                        << "bad value for --mode: fast";
    QTest::newRow("stress --journals without --check") << "corvan-stress" << QStringList{"x.db", "--journals", "."}
                                                       << "--journals belongs to --check";
    QTest::newRow("stress --workers without value") << "corvan-stress" << QStringList{"x.db", "--workers"}
                                                    << "Missing value after '--workers'";
    QTest::newRow("stress worker without its files") << "corvan-stress" << QStringList{"--worker", "--folder", "."}
                                                     << "worker without --folder, --journal or --stop-file";
}

void tst_ToolOptions::refuses()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QTemporaryDir work;
    QVERIFY(work.isValid());

    const Run r = runTool(tool, arguments, work.path());
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.constFirst().startsWith(tool + QStringLiteral(": ") + reason), qPrintable(lines.constFirst()));
    // Nothing was created: no database, no file named after an option.
    QVERIFY2(QDir(work.path()).isEmpty(),
             qPrintable(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(tst_ToolOptions)
#include "tst_tool_options.moc"
