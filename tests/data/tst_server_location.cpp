// Server locations as the user types them: split along libpq's rules (several
// hosts included) into what the driver is handed, shown with every host, and
// refused with a clear message that never repeats a password. No server is
// needed: the connection attempts here go to closed ports of 127.0.0.1.

#include "common/TestSupport.h"
#include "data/engines/DatabaseEngine.h"
#include "data/Platform.h"
#include "data/engines/ServerLocation.h"
#include "data/files/modFrmConfig.h"
#include "data/modFunction.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QTcpServer>
#include <QTest>

using TestSupport::EndRecorder;
using TestSupport::NoticeRecorder;
using TestSupport::ProgramFolder;
using TestSupport::PromptScript;

namespace {

QString hostsOf(const ServerLocation &location)
{
    QStringList hosts;
    for (const ServerLocation::Host &host : location.hosts)
        hosts.append(host.name + QLatin1Char('|') + host.port);
    return hosts.join(QLatin1Char(','));
}

QString optionsOf(const ServerLocation &location)
{
    QStringList pairs;
    for (const auto &[key, value] : location.options)
        pairs.append(key + QLatin1Char('=') + value);
    return pairs.join(QLatin1Char('&'));
}

// Two ports of 127.0.0.1 where nothing listens (taken and let go again).
QList<quint16> closedPorts()
{
    QList<quint16> ports;
    QList<QTcpServer *> servers;
    for (int i = 0; i < 2; ++i) {
        auto *server = new QTcpServer;
        if (server->listen(QHostAddress::LocalHost))
            ports.append(server->serverPort());
        servers.append(server);
    }
    qDeleteAll(servers);
    return ports;
}

const QString kSecret = QStringLiteral("Geheim-7731");

} // namespace

class tst_ServerLocation final : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void refused_data();
    void refused();
    void driverOptions_data();
    void driverOptions();
    void display_data();
    void display();
    void noMessageRepeatsAPassword_data();
    void noMessageRepeatsAPassword();
    void unreachableHostsAreAllNamed();
};

void tst_ServerLocation::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hosts");      // name|port, in order
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("options");    // keyword=value&...

    QTest::newRow("one host") << "postgresql://bank@db.example/corvan" << "db.example|" << "bank" << "corvan" << "";
    QTest::newRow("one host and port") << "postgres://db:6543/corvan" << "db|6543" << "" << "corvan" << "";
    QTest::newRow("scheme in capitals") << "PostgreSQL://db/corvan" << "db|" << "" << "corvan" << "";
    QTest::newRow("two hosts with ports")
        << "postgresql://bank@db1:5432,db2:5433/corvan?target_session_attrs=read-write"
        << "db1|5432,db2|5433" << "bank" << "corvan" << "target_session_attrs=read-write";
    QTest::newRow("three hosts, one port") << "postgresql://a,b:7000,c/x" << "a|,b|7000,c|" << "" << "x" << "";
    QTest::newRow("IPv6 with port, then IPv4")
        << "postgresql://[::1]:5432,127.0.0.1:5433/x" << "::1|5432,127.0.0.1|5433" << "" << "x" << "";
    QTest::newRow("IPv6 alone") << "postgresql://[fe80::1%25eth0]/x" << "fe80::1%eth0|" << "" << "x" << "";
    QTest::newRow("socket folder, encoded")
        << "postgresql://%2Fvar%2Frun%2Fpostgresql:5433/corvan" << "/var/run/postgresql|5433" << "" << "corvan" << "";
    QTest::newRow("socket folder as a parameter")
        << "postgresql:///corvan?host=/tmp/pg" << "/tmp/pg|" << "" << "corvan" << "";
    QTest::newRow("hosts and ports as parameters")
        << "postgresql:///corvan?host=db1,db2&port=5432,5433&target_session_attrs=read-write"
        << "db1|5432,db2|5433" << "" << "corvan" << "target_session_attrs=read-write";
    QTest::newRow("one port parameter for every host")
        << "postgresql://db1,db2/corvan?port=6000" << "db1|6000,db2|6000" << "" << "corvan" << "";
    QTest::newRow("host parameter replaces the authority's")
        << "postgresql://old/corvan?host=new1,new2" << "new1|,new2|" << "" << "corvan" << "";
    QTest::newRow("port alone") << "postgresql://:5433/corvan" << "|5433" << "" << "corvan" << "";
    QTest::newRow("nothing but a service")
        << "postgresql:///?service=corvan" << "" << "" << "" << "service=corvan";
    QTest::newRow("no path at all") << "postgresql://db?sslmode=verify-full" << "db|" << "" << ""
                                    << "sslmode=verify-full";
    QTest::newRow("user and dbname as parameters")
        << "postgresql://db/?user=bank&dbname=%E9%93%B6%E8%A1%8C" << "db|" << "bank" << "银行" << "";
    QTest::newRow("encoded user and database")
        << "postgresql://%E5%BC%A0@db/%E9%93%B6%E8%A1%8C" << "db|" << "张" << "银行" << "";
    QTest::newRow("ssl=true") << "postgresql://db/x?ssl=true" << "db|" << "" << "x" << "sslmode=require";
    QTest::newRow("a keyword given twice counts once, last")
        << "postgresql://db/x?sslmode=disable&connect_timeout=3&sslmode=verify-full" << "db|" << "" << "x"
        << "sslmode=verify-full&connect_timeout=3";
    QTest::newRow("an encoded value with = and &")
        << "postgresql://db/x?options=-c%20search_path%3Dbank%26x" << "db|" << "" << "x"
        << "options=-c search_path=bank&x";
    QTest::newRow("empty parameters between &") << "postgresql://db/x?&sslmode=require&&" << "db|" << "" << "x"
                                                << "sslmode=require";
    QTest::newRow("blanks around the text") << "  postgresql://db/x \t" << "db|" << "" << "x" << "";
}

void tst_ServerLocation::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, hosts);
    QFETCH(QString, user);
    QFETCH(QString, database);
    QFETCH(QString, options);
    const ServerLocation location = ParseServerLocation(text);
    QVERIFY2(location.error.isEmpty(), qPrintable(location.error));
    QCOMPARE(hostsOf(location), hosts);
    QCOMPARE(location.user, user);
    QCOMPARE(location.database, database);
    QCOMPARE(optionsOf(location), options);
}

void tst_ServerLocation::refused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("words");   // in the message

    const QString password = QStringLiteral("含有密码");
    QTest::newRow("not a URI") << "/srv/Data.mdb" << "postgresql://";
    QTest::newRow("password after the user") << "postgresql://bank:pw@db/x" << password;
    QTest::newRow("empty password after the user") << "postgresql://bank:@db/x" << password;
    QTest::newRow("password holding @") << "postgresql://bank:p@ss@db/x" << password;
    QTest::newRow("password parameter") << "postgresql://db/x?password=pw" << password;
    QTest::newRow("password parameter in capitals") << "postgresql://db/x?PassWord=pw" << password;
    QTest::newRow("password keyword percent-encoded") << "postgresql://db/x?pass%77ord=pw" << password;
    QTest::newRow("key password") << "postgresql://db/x?sslpassword=pw" << password;
    QTest::newRow("unknown keyword") << "postgresql://db/x?sslmod=require" << "“sslmod”";
    QTest::newRow("no = in a parameter") << "postgresql://db/x?sslmode" << "名称=值";
    QTest::newRow("two = in a parameter") << "postgresql://db/x?options=-c a=b" << "%3D";
    QTest::newRow("bad escape") << "postgresql://db/x?application_name=%zz" << "% 转义";
    QTest::newRow("escaped NUL") << "postgresql://db/x%00y" << "% 转义";
    QTest::newRow("; in a value") << "postgresql://db/x?application_name=a;host%3Devil" << "不允许的字符";
    QTest::newRow("port not a number") << "postgresql://db:abc/x" << "端口号不正确";
    QTest::newRow("port out of range") << "postgresql://db:99999/x" << "端口号不正确";
    QTest::newRow("a port of several out of range") << "postgresql://a:1,b:0/x" << "端口号不正确";
    QTest::newRow("empty host among several") << "postgresql://a,,b/x" << "名称为空";
    QTest::newRow("more ports than hosts") << "postgresql://a,b/x?port=1,2,3" << "（3）与服务器的个数（2）";
    QTest::newRow("IPv6 without ]") << "postgresql://[::1/x" << "“]”";
    QTest::newRow("IPv6 followed by junk") << "postgresql://[::1]x/y" << "“]”";
    QTest::newRow("path of two names") << "postgresql://db/a/b" << "一个数据库名称";
}

void tst_ServerLocation::refused()
{
    QFETCH(QString, text);
    QFETCH(QString, words);
    const ServerLocation location = ParseServerLocation(text);
    QVERIFY2(location.error.contains(words), qPrintable(location.error));
    QVERIFY(location.hosts.isEmpty());
    QVERIFY(location.options.isEmpty());
    // The engine refuses it the same way, without connecting.
    if (IsServerLocation(text)) {
        const LocationCheck check = PostgresEngine().checkLocation(text);
        QCOMPARE(check.verdict, LocationCheck::Verdict::Refused);
        QCOMPARE(check.message, location.error);
        QCOMPARE(PostgresEngine().open(QStringLiteral("refused"), text, false), location.error);
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("refused")));
    }
}

void tst_ServerLocation::driverOptions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");      // setHostName
    QTest::addColumn<int>("port");          // setPort
    QTest::addColumn<QString>("options");   // setConnectOptions

    QTest::newRow("one host: the driver's own fields")
        << "postgresql://db:6543/x?sslmode=verify-full" << "db" << 6543 << "sslmode='verify-full'";
    QTest::newRow("several hosts: libpq keywords")
        << "postgresql://db1:5432,db2:5433/x?target_session_attrs=read-write" << "" << -1
        << "host='db1,db2';port='5432,5433';target_session_attrs='read-write'";
    QTest::newRow("several hosts without ports") << "postgresql://db1,db2/x" << "" << -1 << "host='db1,db2'";
    QTest::newRow("several hosts, some ports") << "postgresql://db1,db2:5433/x" << "" << -1
                                               << "host='db1,db2';port=',5433'";
    QTest::newRow("quotes and backslashes")
        << "postgresql://db/x?application_name=O'Brien%5Cbank" << "db" << -1 << "application_name='O\\'Brien\\\\bank'";
    QTest::newRow("libpq's default host") << "postgresql:///x" << "" << -1 << "";
}

void tst_ServerLocation::driverOptions()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, options);
    const ServerLocation location = ParseServerLocation(text);
    QVERIFY2(location.error.isEmpty(), qPrintable(location.error));
    QCOMPARE(location.driverHost(), host);
    QCOMPARE(location.driverPort(), port);
    QCOMPARE(location.driverOptions(), options);
}

void tst_ServerLocation::display_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("one host") << "postgresql://bank@db.example:5432/corvan"
                              << "postgresql://bank@db.example:5432/corvan";
    QTest::newRow("every host, and the options")
        << "postgres://bank@db1:5432,db2/corvan?target_session_attrs=read-write&sslmode=verify-full"
        << "postgresql://bank@db1:5432,db2/corvan?target_session_attrs=read-write&sslmode=verify-full";
    QTest::newRow("hosts given as parameters")
        << "postgresql:///corvan?host=db1,db2&port=1,2" << "postgresql://db1:1,db2:2/corvan";
    QTest::newRow("IPv6 in brackets") << "postgresql://[::1]:5432,[fe80::2]/x" << "postgresql://[::1]:5432,[fe80::2]/x";
    QTest::newRow("socket folder encoded") << "postgresql:///x?host=/run/pg" << "postgresql://%2Frun%2Fpg/x";
    QTest::newRow("Chinese as it is") << "postgresql://db/%E9%93%B6%E8%A1%8C" << "postgresql://db/银行";
    QTest::newRow("a service") << "postgresql:///?service=corvan" << "postgresql:///?service=corvan";
    // Refused texts are shown as typed, anything that may be a password hidden.
    QTest::newRow("password after the user") << "postgresql://bank:secret@db/x" << "postgresql://bank:***@db/x";
    QTest::newRow("password holding @") << "postgresql://bank:p@ss@db/x" << "postgresql://bank:***@db/x";
    QTest::newRow("password parameter")
        << "postgresql://db/x?sslmode=require&password=secret&connect_timeout=2"
        << "postgresql://db/x?sslmode=require&password=***&connect_timeout=2";
    QTest::newRow("encoded password keyword") << "postgresql://db/x?pass%77ord=secret" << "postgresql://db/x?pass%77ord=***";
    QTest::newRow("unreadable keyword") << "postgresql://db/x?%zz=secret" << "postgresql://db/x?%zz=***";
    QTest::newRow("a bad port beside a password")
        << "postgresql://bank:secret@db:99999/x" << "postgresql://bank:***@db:99999/x";
    QTest::newRow("password holding / and ?")
        << "postgresql://bank:se/cr?et@db/x?sslmode=require" << "postgresql://bank:***@db/x?sslmode=require";
}

void tst_ServerLocation::display()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ParseServerLocation(text).display(), shown);
    QCOMPARE(DisplayLocation(text), shown);
    // What is shown of a usable location is itself the same location.
    const ServerLocation location = ParseServerLocation(text);
    if (location.error.isEmpty()) {
        const ServerLocation again = ParseServerLocation(shown);
        QCOMPARE(hostsOf(again), hostsOf(location));
        QCOMPARE(again.database, location.database);
        QCOMPARE(optionsOf(again), optionsOf(location));
    }
}

void tst_ServerLocation::noMessageRepeatsAPassword_data()
{
    QTest::addColumn<QString>("text");
    const QString s = kSecret;
    QTest::newRow("after the user") << QStringLiteral("postgresql://bank:%1@127.0.0.1:1/x").arg(s);
    QTest::newRow("after the user, bad port") << QStringLiteral("postgresql://bank:%1@127.0.0.1:99999/x").arg(s);
    QTest::newRow("after the user, holding /") << QStringLiteral("postgresql://bank:Ge/%1@127.0.0.1:1/x").arg(s);
    QTest::newRow("after the user, holding ?") << QStringLiteral("postgresql://bank:Ge?%1@127.0.0.1:1/x").arg(s);
    QTest::newRow("after the user, holding @") << QStringLiteral("postgresql://bank:Ge@%1@127.0.0.1:1/x").arg(s);
    QTest::newRow("after the user, several hosts")
        << QStringLiteral("postgresql://bank:%1@127.0.0.1:1,127.0.0.1:2/x").arg(s);
    QTest::newRow("parameter") << QStringLiteral("postgresql://127.0.0.1:1/x?password=%1").arg(s);
    QTest::newRow("parameter, encoded") << QStringLiteral("postgresql://127.0.0.1:1/x?pass%77ord=%1").arg(s);
    QTest::newRow("parameter, then a bad one")
        << QStringLiteral("postgresql://127.0.0.1:1/x?password=%1&nonsense=1").arg(s);
    QTest::newRow("key password") << QStringLiteral("postgresql://127.0.0.1:1/x?sslpassword=%1").arg(s);
    QTest::newRow("too long for the settings file")
        << QStringLiteral("postgresql://bank:%1@127.0.0.1:1/x?application_name=").arg(s) + QString(70000, QLatin1Char('a'));
}

// Wherever a refused location is shown (the refusal, the engine's answer, the
// prompt's notice and the entry it shows again), the password is not.
void tst_ServerLocation::noMessageRepeatsAPassword()
{
    QFETCH(QString, text);
    const ServerLocation location = ParseServerLocation(text);
    QVERIFY(!location.error.isEmpty());
    QVERIFY2(!location.error.contains(kSecret), qPrintable(location.error));
    QVERIFY2(!location.display().contains(kSecret), qPrintable(location.display()));
    QVERIFY(!DisplayLocation(text).contains(kSecret));
    const LocationCheck check = PostgresEngine().checkLocation(text);
    QVERIFY(check.verdict != LocationCheck::Verdict::Usable);
    QVERIFY2(!check.message.contains(kSecret), qPrintable(check.message));
    QVERIFY(!PostgresEngine().open(QStringLiteral("secret"), text, false).contains(kSecret));

    ProgramFolder folder;
    PromptScript prompts({text, std::nullopt});
    EndRecorder endings;
    NoticeRecorder notices;
    QCOMPARE(GetDatabasePath(), QString());
    QCOMPARE(prompts.shown().size(), 2);
    QVERIFY2(!prompts.shown().at(1).prefill.contains(kSecret), qPrintable(prompts.shown().at(1).prefill.left(200)));
    QVERIFY(prompts.shown().at(1).prefill.contains(QLatin1String("***")));
    QCOMPARE(notices.notices().size(), 1);
    QVERIFY2(!notices.notices().constFirst().contains(kSecret), qPrintable(notices.notices().constFirst().left(300)));
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("UserDefault.ini"))));

    // Written into the settings file by hand, it is not shown either.
    WriteSetting(QStringLiteral("DataBaseFilePath"), text);
    prompts.script({std::nullopt});
    QCOMPARE(GetDatabasePath(), QString());
    QVERIFY(!prompts.shown().constLast().prefill.contains(kSecret));
    for (const QString &notice : notices.notices())
        QVERIFY2(!notice.contains(kSecret), qPrintable(notice.left(300)));
}

// A location whose servers all refuse the connection names every one of them.
void tst_ServerLocation::unreachableHostsAreAllNamed()
{
    const QList<quint16> ports = closedPorts();
    QCOMPARE(ports.size(), 2);
    const QString text = QStringLiteral("postgresql://bank@127.0.0.1:%1,127.0.0.1:%2/x?connect_timeout=2")
                             .arg(ports.at(0))
                             .arg(ports.at(1));
    const LocationCheck check = PostgresEngine().checkLocation(text);
    QCOMPARE(check.verdict, LocationCheck::Verdict::Unreachable);
    const QString both = QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(ports.at(0)).arg(ports.at(1));
    QVERIFY2(check.message.contains(both), qPrintable(check.message));
    // libpq tried each of them.
    QVERIFY2(check.message.contains(QStringLiteral("port %1").arg(ports.at(0))), qPrintable(check.message));
    QVERIFY2(check.message.contains(QStringLiteral("port %1").arg(ports.at(1))), qPrintable(check.message));
}

QTEST_MAIN(tst_ServerLocation)
#include "tst_server_location.moc"
