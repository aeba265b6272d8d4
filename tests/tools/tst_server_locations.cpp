// Server locations against servers of the test's own on 127.0.0.1: a primary
// with TLS and a certificate nobody trusts, and its streaming standby.
//  - A long location's TLS options are honoured wherever it travels: the
//    settings file, the prompt, corvan-admin, corvan-stress (whose workers
//    find it in a settings file).
//  - A location may name several servers; a session goes to the one libpq
//    picks, and one that lands on a standby is refused (a posting key is
//    never looked up there); after a failover the next session reaches the
//    new primary.
//  - No tool repeats a password given in a location.

#include "common/ScratchServer.h"
#include "common/TestSupport.h"
#include "data/engines/DatabaseEngine.h"
#include "data/files/IniFile.h"
#include "data/Platform.h"
#include "data/keys/PostingKeys.h"
#include "data/schema/Schema.h"
#include "data/engines/ServerLocation.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"
#include "data/modFunction.h"
#include "ledger/InDoubt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::EndRecorder;
using TestSupport::NoticeRecorder;
using TestSupport::ProgramFolder;
using TestSupport::PromptScript;
using TestSupport::ScratchServer;

namespace {

QString program(const char *name)
{
    return QDir(qEnvironmentVariable("CORVAN_BUILD_DIR")).filePath(QLatin1String(name));
}

struct Run {
    int exitCode = -1;
    QString output;   // both channels
};

Run runTool(const char *tool, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program(tool), arguments);
    Run r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        r.output = QString::fromUtf8(p.readAll());
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.output = QString::fromUtf8(p.readAll()).trimmed();
    return r;
}

const QString kUnverified = QStringLiteral("certificate verify failed");
const QString kStandby = QStringLiteral("备用服务器");
const QString kCard = QStringLiteral("622299990000001");
const QRegularExpression kCleanRun(QStringLiteral("^[0-9]+ operations, [0-9]+ refusals, [0-9]+ kills, 0 violations$"),
                                   QRegularExpression::MultilineOption);

QString portText(const QString &sql = QStringLiteral("SELECT inet_server_port()"))
{
    return ResultText(QueryFirstValue(sql));
}

} // namespace

class tst_ServerLocations final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void longLocationKeepsItsTls_data();
    void longLocationKeepsItsTls();
    void standbyAloneIsRefused();
    void keyLookupNeverAnswersFromAStandby();
    void severalHostsReachThePrimary_data();
    void severalHostsReachThePrimary();
    void toolsTakeSeveralHosts();
    void toolsNeverShowAPassword_data();
    void toolsNeverShowAPassword();
    void failoverReachesTheNewPrimary();

private:
    // A new, empty database on the primary.
    void newDatabase(const QString &name);
    // A location of `length` bytes on the primary whose last options are
    // `tail`: application_name pads it, so that the options lie far beyond
    // the 78 bytes of the original program's settings buffer.
    QString longLocation(const QString &database, const QString &tail, int length = 300) const;
    // "postgresql://postgres@127.0.0.1:<first>,127.0.0.1:<second>/<database>?<query>".
    static QString bothServers(const ScratchServer &first, const ScratchServer &second, const QString &database,
                               const QString &query);

    ScratchServer m_primary;
    ScratchServer m_standby;
    QTemporaryDir m_work;
    QString m_keyBeforeFailover;
};

void tst_ServerLocations::newDatabase(const QString &name)
{
    QCOMPARE(m_primary.exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name)), QString());
    QCOMPARE(m_primary.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name)), QString());
    // A location that reaches the standby first needs it there too.
    if (m_standby.port() > 0)
        QTRY_VERIFY_WITH_TIMEOUT(m_standby.value(QStringLiteral("SELECT 1"), name).isValid(), 30000);
}

QString tst_ServerLocations::longLocation(const QString &database, const QString &tail, int length) const
{
    const QString head = m_primary.location(database, QStringLiteral("application_name=corvan-"));
    const qsizetype pad = length - head.size() - 1 - tail.size();
    if (pad < 1)
        return {};
    return head + QString(pad, QLatin1Char('x')) + QLatin1Char('&') + tail;
}

QString tst_ServerLocations::bothServers(const ScratchServer &first, const ScratchServer &second,
                                         const QString &database, const QString &query)
{
    QString text = QStringLiteral("postgresql://postgres@127.0.0.1:%1,127.0.0.1:%2/%3")
                       .arg(first.port())
                       .arg(second.port())
                       .arg(database);
    if (!query.isEmpty())
        text += QLatin1Char('?') + query;
    return text;
}

void tst_ServerLocations::initTestCase()
{
    if (!ScratchServer::Available())
        QSKIP("the PostgreSQL server programs are not installed");
    QVERIFY(m_work.isValid());
    QVERIFY2(QFileInfo(program("corvan-admin")).isExecutable(), "corvan-admin is not built");
    QVERIFY2(QFileInfo(program("corvan-stress")).isExecutable(), "corvan-stress is not built");
    QString why = m_primary.start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    why = m_primary.enableTls();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    newDatabase(QStringLiteral("corvan"));
    try {
        Schema::CreateDatabase(m_primary.location(QStringLiteral("corvan")));
    } catch (const DbError &error) {
        QFAIL(qPrintable(error.message()));
    }
    why = m_standby.startAsStandbyOf(m_primary);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_standby.value(QStringLiteral("SELECT to_regclass('\"CorvanPostings\"') IS NOT NULL"), QStringLiteral("corvan"))
            .toBool(),
        30000);
    QCOMPARE(m_standby.value(QStringLiteral("SELECT pg_is_in_recovery()")).toBool(), true);
}

// ---------------------------------------------------------------- TLS

void tst_ServerLocations::longLocationKeepsItsTls_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("verify");   // sslmode=verify-full against the unknown certificate, or require
    for (const char *road : {"settings file", "prompt", "admin demo", "admin copy", "admin hash-passwords",
                             "stress check", "stress run"}) {
        QTest::addRow("%s, verify-full", road) << QString::fromLatin1(road) << true;
        QTest::addRow("%s, require", road) << QString::fromLatin1(road) << false;
    }
}

// The same 300 bytes with sslmode=verify-full last are refused (the server's
// certificate is signed by nobody the location trusts), and with
// sslmode=require last accepted: the TLS option was read, not cut off.
void tst_ServerLocations::longLocationKeepsItsTls()
{
    QFETCH(QString, road);
    QFETCH(bool, verify);
    const QString mode = verify ? QStringLiteral("verify") : QStringLiteral("require");
    QString database = QStringLiteral("corvan");
    if (road == QLatin1String("admin demo") || road == QLatin1String("stress run")) {
        database = QStringLiteral("corvan_%1_%2").arg(road.section(u' ', 1), mode);
        newDatabase(database);
    }
    // (require with a root certificate that exists would verify it.)
    const QString tail = verify ? QStringLiteral("sslrootcert=%1&sslmode=verify-full").arg(m_primary.otherCa())
                                : QStringLiteral("sslrootcert=%1/no-such-root.crt&sslmode=require").arg(m_work.path());
    const QString location = longLocation(database, tail);
    QCOMPARE(location.size(), 300);
    QVERIFY(location.indexOf(QLatin1String("sslmode=")) > 200);

    if (road == QLatin1String("settings file") || road == QLatin1String("prompt")) {
        ProgramFolder folder;
        const QString ini = folder.file(QStringLiteral("UserDefault.ini"));
        if (road == QLatin1String("settings file"))
            WriteSetting(QStringLiteral("DataBaseFilePath"), location);
        PromptScript prompts(road == QLatin1String("prompt") ? QList<std::optional<QString>>{location, std::nullopt}
                                                             : QList<std::optional<QString>>{std::nullopt});
        EndRecorder endings;
        NoticeRecorder notices;
        const QString found = GetDatabasePath();
        if (verify) {
            QCOMPARE(found, QString());
            QCOMPARE(endings.calls(), 1);
            QCOMPARE(notices.notices().size(), 1);
            QVERIFY2(notices.notices().constFirst().contains(kUnverified), qPrintable(notices.notices().constFirst()));
            // Asked again with the whole location.
            QCOMPARE(prompts.shown().constLast().prefill, location);
        } else {
            QCOMPARE(found, location);
            QCOMPARE(endings.calls(), 0);
            QCOMPARE(notices.notices(), QStringList());
            QCOMPARE(prompts.shown().size(), road == QLatin1String("prompt") ? 1 : 0);
            // The next start finds the same location, whole, without asking.
            QCOMPARE(GetDatabasePath(), location);
            QCOMPARE(prompts.shown().size(), road == QLatin1String("prompt") ? 1 : 0);
        }
        // The settings file holds it whole (or nothing, when it was refused at the prompt).
        const QByteArray stored =
            Ini::ReadValue(ini, QStringLiteral("UserDefault"), QStringLiteral("DataBaseFilePath"));
        if (road == QLatin1String("prompt") && verify)
            QVERIFY(!QFileInfo::exists(ini));
        else
            QCOMPARE(stored, location.toUtf8());
        // The session opens it as found.
        if (!verify) {
            const QString ssl =
                portText(QStringLiteral("SELECT CAST(ssl AS text) FROM pg_stat_ssl WHERE pid = pg_backend_pid()"));
            QCOMPARE(ssl, QStringLiteral("true"));
        }
        CloseDatabase();
        return;
    }

    Run r;
    const QString file = m_work.filePath(QStringLiteral("tls-%1-%2.mdb").arg(road.section(u' ', 1), mode));
    QFile::remove(file);
    if (road == QLatin1String("admin demo"))
        r = runTool("corvan-admin", {QStringLiteral("demo"), location});
    else if (road == QLatin1String("admin copy"))
        r = runTool("corvan-admin", {QStringLiteral("copy"), location, file});
    else if (road == QLatin1String("admin hash-passwords"))
        r = runTool("corvan-admin", {QStringLiteral("hash-passwords"), location});
    else if (road == QLatin1String("stress check"))
        r = runTool("corvan-stress", {QStringLiteral("--check"), location});
    else
        r = runTool("corvan-stress", {location, QStringLiteral("--workers"), QStringLiteral("2"),
                                      QStringLiteral("--seconds"), QStringLiteral("1")});
    if (verify) {
        QVERIFY2(r.exitCode == (road.startsWith(QLatin1String("stress")) ? 2 : 1), qPrintable(r.output));
        QVERIFY2(r.output.contains(kUnverified), qPrintable(r.output));
        QVERIFY(!QFileInfo::exists(file));
        // Nothing was made in the demo's and the stress run's databases.
        if (database != QLatin1String("corvan"))
            QCOMPARE(m_primary.value(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), database)
                         .toInt(),
                     0);
    } else {
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(!r.output.contains(kUnverified), qPrintable(r.output));
        if (road == QLatin1String("admin copy"))
            QVERIFY(QFileInfo(file).size() > 0);
        if (road == QLatin1String("stress run"))
            QVERIFY2(kCleanRun.match(r.output).hasMatch(), qPrintable(r.output));
    }
}

// ---------------------------------------------------------------- standby

void tst_ServerLocations::standbyAloneIsRefused()
{
    const QString standby = m_standby.location(QStringLiteral("corvan"));
    const QString where = QStringLiteral("127.0.0.1:%1").arg(m_standby.port());
    const LocationCheck check = PostgresEngine().checkLocation(standby);
    QCOMPARE(check.verdict, LocationCheck::Verdict::Refused);
    QVERIFY2(check.message.contains(kStandby) && check.message.contains(where), qPrintable(check.message));
    DbFailure kind = DbFailure::Unknown;
    QCOMPARE(PostgresEngine().open(QStringLiteral("standby"), standby, false, &kind), check.message);
    QCOMPARE(kind, DbFailure::ReadOnly);
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("standby")));

    {
        ProgramFolder folder;
        WriteSetting(QStringLiteral("DataBaseFilePath"), standby);
        PromptScript prompts;
        EndRecorder endings;
        NoticeRecorder notices;
        QCOMPARE(GetDatabasePath(), QString());
        QCOMPARE(notices.notices(), QStringList{check.message});
        QCOMPARE(endings.calls(), 1);
    }
    // A tool that writes is refused there; one that only reads (a backup's
    // copy, the checker) reads the standby, its session read-only.
    const Run hash = runTool("corvan-admin", {QStringLiteral("hash-passwords"), standby});
    QVERIFY2(hash.exitCode == 1 && hash.output.contains(kStandby) && hash.output.contains(where), qPrintable(hash.output));
    const Run copy = runTool("corvan-admin", {QStringLiteral("copy"), standby, m_work.filePath(QStringLiteral("s.mdb"))});
    QVERIFY2(copy.exitCode == 0 && copy.output.startsWith(QStringLiteral("Copied ")), qPrintable(copy.output));
    const Run checked = runTool("corvan-stress", {QStringLiteral("--check"), standby});
    QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));
}

// A standby that has not yet replayed a posting would answer "not posted" for
// its key: the lookup must never be answered there.
void tst_ServerLocations::keyLookupNeverAnswersFromAStandby()
{
    QCOMPARE(m_standby.exec(QStringLiteral("SELECT pg_wal_replay_pause()")), QString());
    auto resume = qScopeGuard([this] { m_standby.exec(QStringLiteral("SELECT pg_wal_replay_resume()")); });
    QTRY_COMPARE_WITH_TIMEOUT(m_standby.value(QStringLiteral("SELECT pg_get_wal_replay_pause_state()")).toString(),
                              QStringLiteral("paused"), 20000);

    const QString key = NewPostingKey();
    QCOMPARE(m_primary.exec(QStringLiteral(R"(INSERT INTO "CorvanPostings" ("Key", "Kind", "CardID", "Momeny", "Balance", "LogInCount")
                                              VALUES ('%1', 'deposit', '%2', 1000000, 1000000, 0))")
                                .arg(key, kCard),
                            QStringLiteral("corvan")),
             QString());
    const QString count = QStringLiteral(R"(SELECT count(*) FROM "CorvanPostings" WHERE "Key" = '%1')").arg(key);
    QCOMPARE(m_primary.value(count, QStringLiteral("corvan")).toInt(), 1);
    QCOMPARE(m_standby.value(count, QStringLiteral("corvan")).toInt(), 0);

    const KeyLookup atStandby = LookUpPostingKeyAt(m_standby.location(QStringLiteral("corvan")), key, {});
    QCOMPARE(atStandby.state, KeyLookup::State::Unreachable);
    QVERIFY2(atStandby.reason.contains(kStandby), qPrintable(atStandby.reason));
    const KeyLookup landing = LookUpPostingKeyAt(bothServers(m_standby, m_primary, QStringLiteral("corvan"), {}), key, {});
    QCOMPARE(landing.state, KeyLookup::State::Unreachable);
    const KeyLookup primary = LookUpPostingKeyAt(
        bothServers(m_standby, m_primary, QStringLiteral("corvan"), QStringLiteral("target_session_attrs=read-write")), key, {});
    QCOMPARE(primary.state, KeyLookup::State::Posted);
    QCOMPARE(primary.record.cardID, kCard);
    QCOMPARE(primary.record.amount, Money::fromYuan(100));

    // The terminal's journal of unanswered COMMITs keeps each posting's
    // location as it was and asks there: the standby's stays pending.
    QTemporaryDir state;
    QVERIFY(state.isValid());
    Platform::SetStateHomeOverride(state.path());
    auto noState = qScopeGuard([] { Platform::SetStateHomeOverride(QString()); });
    const QString viaPrimary =
        bothServers(m_standby, m_primary, QStringLiteral("corvan"), QStringLiteral("target_session_attrs=read-write"));
    const QString viaStandby = m_standby.location(QStringLiteral("corvan"));
    QCOMPARE(JournalInDoubt({key, QString::fromLatin1(PostingKind::kDeposit), kCard, Money::fromYuan(100),
                             QDateTime::currentDateTime(), viaStandby, {}}),
             QString());
    // Sent by a session of the primary that has ended since: its absence
    // there is final.
    ServerSessionId ended;
    {
        const QString name = QStringLiteral("tst-ended-session");
        QCOMPARE(PostgresEngine().open(name, viaPrimary, false), QString());
        ended = PostgresEngine().sessionIdentity(QSqlDatabase::database(name, false));
        QSqlDatabase::database(name, false).close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst-ended-session"));
    QVERIFY(!ended.isEmpty());
    const QString other = NewPostingKey();
    QCOMPARE(JournalInDoubt({other, QString::fromLatin1(PostingKind::kDeposit), kCard, Money::fromYuan(100),
                             QDateTime::currentDateTime(), viaPrimary, ended}),
             QString());
    const QList<InDoubtResolution> resolved = ResolvePendingInDoubt();
    QCOMPARE(resolved.size(), 2);
    QCOMPARE(resolved.at(0).posting.location, viaStandby);
    QCOMPARE(resolved.at(0).lookup.state, KeyLookup::State::Unreachable);
    QCOMPARE(resolved.at(1).posting.location, viaPrimary);
    QCOMPARE(resolved.at(1).lookup.state, KeyLookup::State::NotPosted);
    const QList<InDoubtPosting> pending = PendingInDoubt();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.constFirst().key, key);

    resume.dismiss();
    QCOMPARE(m_standby.exec(QStringLiteral("SELECT pg_wal_replay_resume()")), QString());
    QTRY_COMPARE_WITH_TIMEOUT(m_standby.value(count, QStringLiteral("corvan")).toInt(), 1, 30000);
    m_keyBeforeFailover = key;
}

void tst_ServerLocations::severalHostsReachThePrimary_data()
{
    QTest::addColumn<QString>("kind");       // how the servers are named
    QTest::addColumn<bool>("readWrite");     // target_session_attrs=read-write
    QTest::addColumn<bool>("standbyFirst");
    for (const char *kind : {"authority", "keywords", "service file"}) {
        QTest::addRow("%s, standby first, read-write", kind) << QString::fromLatin1(kind) << true << true;
        QTest::addRow("%s, primary first, read-write", kind) << QString::fromLatin1(kind) << true << false;
        QTest::addRow("%s, standby first, any server", kind) << QString::fromLatin1(kind) << false << true;
    }
}

void tst_ServerLocations::severalHostsReachThePrimary()
{
    QFETCH(QString, kind);
    QFETCH(bool, readWrite);
    QFETCH(bool, standbyFirst);
    const ScratchServer &first = standbyFirst ? m_standby : m_primary;
    const ScratchServer &second = standbyFirst ? m_primary : m_standby;
    const QString attrs = readWrite ? QStringLiteral("target_session_attrs=read-write") : QString();

    QString location;
    QTemporaryDir services;
    auto unset = qScopeGuard([] { qunsetenv("PGSERVICEFILE"); });
    if (kind == QLatin1String("authority")) {
        location = bothServers(first, second, QStringLiteral("corvan"), attrs);
    } else if (kind == QLatin1String("keywords")) {
        location = QStringLiteral("postgresql:///corvan?user=postgres&host=127.0.0.1,127.0.0.1&port=%1,%2")
                       .arg(first.port())
                       .arg(second.port());
        if (readWrite)
            location += QLatin1Char('&') + attrs;
    } else {
        const QString file = services.filePath(QStringLiteral("pg_service.conf"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[corvan_ha]\nhost=127.0.0.1,127.0.0.1\nport=%1,%2\nuser=postgres\ndbname=corvan\n%3\n")
                    .arg(first.port())
                    .arg(second.port())
                    .arg(attrs)
                    .toUtf8());
        f.close();
        qputenv("PGSERVICEFILE", QFile::encodeName(file));
        location = QStringLiteral("postgresql:///?service=corvan_ha");
    }

    const LocationCheck check = PostgresEngine().checkLocation(location);
    if (!readWrite) {
        // libpq takes the first server that answers: the standby, refused.
        QCOMPARE(check.verdict, LocationCheck::Verdict::Refused);
        QVERIFY2(check.message.contains(kStandby)
                     && check.message.contains(QStringLiteral("127.0.0.1:%1").arg(m_standby.port())),
                 qPrintable(check.message));
        return;
    }
    QVERIFY2(check.verdict == LocationCheck::Verdict::Usable, qPrintable(check.message));
    ProgramFolder folder;
    WriteSetting(QStringLiteral("DataBaseFilePath"), location);
    PromptScript prompts;
    EndRecorder endings;
    QCOMPARE(portText(), QString::number(m_primary.port()));
    QCOMPARE(prompts.shown().size(), 0);
    // A posting through the session lands on the primary.
    const QString rows = QStringLiteral(R"(SELECT count(*) FROM "tblAccount" WHERE "CardID" = '%1')").arg(kCard);
    const int before = m_primary.value(rows, QStringLiteral("corvan")).toInt();
    TestSupport::AddLedgerRow(kCard, Money::fromYuan(1), 0);
    QCOMPARE(m_primary.value(rows, QStringLiteral("corvan")).toInt(), before + 1);
    CloseDatabase();
}

void tst_ServerLocations::toolsTakeSeveralHosts()
{
    newDatabase(QStringLiteral("corvan_multi"));
    const QString location = bothServers(m_standby, m_primary, QStringLiteral("corvan_multi"),
                                         QStringLiteral("target_session_attrs=read-write"));
    const QString bothHosts = QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(m_standby.port()).arg(m_primary.port());

    Run r = runTool("corvan-admin", {QStringLiteral("demo"), location});
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    QVERIFY2(r.output.contains(QStringLiteral("Created demo database ") + DisplayLocation(location)), qPrintable(r.output));
    QVERIFY(r.output.contains(bothHosts));
    QCOMPARE(m_primary.value(QStringLiteral(R"(SELECT count(*) FROM "tblMember")"), QStringLiteral("corvan_multi")).toInt(), 6);

    r = runTool("corvan-stress", {QStringLiteral("--check"), location});
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    r = runTool("corvan-stress", {location, QStringLiteral("--workers"), QStringLiteral("2"), QStringLiteral("--seconds"),
                                  QStringLiteral("2")});
    QVERIFY2(r.exitCode == 0 && kCleanRun.match(r.output).hasMatch(), qPrintable(r.output));
    const QString file = m_work.filePath(QStringLiteral("multi.mdb"));
    r = runTool("corvan-admin", {QStringLiteral("copy"), location, file});
    QVERIFY2(r.exitCode == 0 && r.output.contains(bothHosts), qPrintable(r.output));
    // A location without target_session_attrs whose first server is the
    // standby is refused where it would write (the checker only reads).
    r = runTool("corvan-admin",
                {QStringLiteral("hash-passwords"), bothServers(m_standby, m_primary, QStringLiteral("corvan_multi"), {})});
    QVERIFY2(r.exitCode == 1 && r.output.contains(kStandby), qPrintable(r.output));
}

void tst_ServerLocations::toolsNeverShowAPassword_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");   // $LOC: the location with the password
    QTest::addColumn<QString>("location");

    const QString file = QStringLiteral("/nonexistent/x.mdb");
    const QStringList locations = {QStringLiteral("postgresql://bank:Geheim-7731@127.0.0.1:1/x"),
                                   QStringLiteral("postgresql://bank:Geheim-7731@127.0.0.1:99999,[::1/x"),
                                   QStringLiteral("postgresql://127.0.0.1:1/x?password=Geheim-7731"),
                                   QStringLiteral("postgresql://127.0.0.1:1/x?sslpassword=Geheim-7731&sslmode=require")};
    for (int i = 0; i < locations.size(); ++i) {
        const QString &l = locations.at(i);
        QTest::addRow("%d: admin init", i) << "corvan-admin" << QStringList{"init", "$LOC", "--admin", "boss"} << l;
        QTest::addRow("%d: admin demo", i) << "corvan-admin" << QStringList{"demo", "$LOC"} << l;
        QTest::addRow("%d: admin hash-passwords", i) << "corvan-admin" << QStringList{"hash-passwords", "$LOC"} << l;
        QTest::addRow("%d: admin copy from", i) << "corvan-admin" << QStringList{"copy", "$LOC", file} << l;
        QTest::addRow("%d: admin copy to", i) << "corvan-admin" << QStringList{"copy", file, "$LOC"} << l;
        QTest::addRow("%d: stress check", i) << "corvan-stress" << QStringList{"--check", "$LOC"} << l;
        QTest::addRow("%d: stress run", i) << "corvan-stress" << QStringList{"$LOC", "--seconds", "1"} << l;
        QTest::addRow("%d: stress, two databases", i) << "corvan-stress" << QStringList{"/tmp/a.mdb", "$LOC"} << l;
    }
}

void tst_ServerLocations::toolsNeverShowAPassword()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(QString, location);
    arguments.replaceInStrings(QStringLiteral("$LOC"), location);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program(tool.toLatin1().constData()), arguments);
    QVERIFY(p.waitForStarted(10000));
    p.write("a password\n");
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    const QString output = QString::fromUtf8(p.readAll());
    QVERIFY2(p.exitCode() != 0, qPrintable(output));
    QVERIFY2(!output.isEmpty(), "no message at all");
    QVERIFY2(!output.contains(QLatin1String("Geheim-7731")), qPrintable(output));
}

// ---------------------------------------------------------------- failover

// The primary goes, the standby is promoted: the session's next operations
// reach the new primary through the same location, and a key posted before
// the failover is found there.
void tst_ServerLocations::failoverReachesTheNewPrimary()
{
    QVERIFY2(!m_keyBeforeFailover.isEmpty(), "keyLookupNeverAnswersFromAStandby did not run");
    const QString location = bothServers(m_primary, m_standby, QStringLiteral("corvan"),
                                         QStringLiteral("target_session_attrs=read-write&connect_timeout=5"));
    ProgramFolder folder;
    WriteSetting(QStringLiteral("DataBaseFilePath"), location);
    PromptScript prompts;
    EndRecorder endings;
    QCOMPARE(portText(), QString::number(m_primary.port()));

    m_primary.stop();
    QCOMPARE(m_standby.promote(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!m_standby.value(QStringLiteral("SELECT pg_is_in_recovery()"), QStringLiteral("corvan")).toBool()
                                 && m_standby.value(QStringLiteral("SELECT 1"), QStringLiteral("corvan")).isValid(),
                             30000);
    // The first statement finds the old connection broken; a later one opens
    // a new session where libpq finds a server that takes writes.
    QString port;
    QString lastError;
    for (int attempt = 0; attempt < 5 && port != QString::number(m_standby.port()); ++attempt) {
        try {
            port = portText();
        } catch (const DbError &error) {
            lastError = error.message();
        }
    }
    QVERIFY2(port == QString::number(m_standby.port()), qPrintable(lastError));
    QCOMPARE(prompts.shown().size(), 0);
    QCOMPARE(endings.calls(), 0);
    const QString rows = QStringLiteral(R"(SELECT count(*) FROM "tblAccount" WHERE "CardID" = '%1')").arg(kCard);
    const int before = m_standby.value(rows, QStringLiteral("corvan")).toInt();
    TestSupport::AddLedgerRow(kCard, Money::fromYuan(1), 0);
    QCOMPARE(m_standby.value(rows, QStringLiteral("corvan")).toInt(), before + 1);
    CloseDatabase();

    const KeyLookup lookup = LookUpPostingKeyAt(location, m_keyBeforeFailover, {});
    QCOMPARE(lookup.state, KeyLookup::State::Posted);
    QCOMPARE(PostgresEngine().checkLocation(location).verdict, LocationCheck::Verdict::Usable);
}

QTEST_MAIN(tst_ServerLocations)
#include "tst_server_locations.moc"
