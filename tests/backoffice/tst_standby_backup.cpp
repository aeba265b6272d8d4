// The back office's backup on a cluster: the program refuses a location that
// reaches only the standby (it takes no postings), and with a location that
// names both servers it works on the primary, whose backup holds every row
// the standby holds too. Needs a hot standby of the test server, named in
// CORVAN_TEST_PG_STANDBY; tests/tools/test_backup_standby.sh makes one and
// runs this. Skipped without.

#include "common/GuiSupport.h"

#include "backoffice/mdiFrm.h"
#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/Money.h"
#include "data/session/SessionState.h"
#include "data/session/clsCurrentDb.h"
#include "data/files/modFrmConfig.h"
#include "ui/Messages.h"

#include <QAction>
#include <QDir>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrl>

using namespace TestSupport;

namespace {

struct Content {
    bool opened = false;
    QString integrity;
    QList<QStringList> ledger;
    QList<QStringList> operators;
};

// Every ledger and operator row of the database at `location`, in row order.
Content readDatabase(const QString &location)
{
    static int counter = 0;
    const QString name = QStringLiteral("standby-reader-%1").arg(++counter);
    Content content;
    const DatabaseEngine &engine = EngineFor(location);
    content.opened = engine.openForReading(name, location).isEmpty();
    if (content.opened) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            try {
                engine.prepareSchema(db);
                const QStringList problems = engine.integrityProblems(db);
                content.integrity = problems.isEmpty() ? QStringLiteral("ok") : problems.join(u'\n');
            } catch (const DbError &error) {
                content.integrity = error.message();
            }
            QSqlQuery q(db);
            q.exec(QStringLiteral(R"(SELECT "CardID", "Momeny", "Action", COALESCE("LogInCount", 0) FROM "tblAccount" ORDER BY %1)")
                       .arg(engine.ledgerRowOrder()));
            while (q.next())
                content.ledger.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                       q.value(3).toString()});
            QSqlQuery u(db);
            u.exec(QStringLiteral(R"(SELECT "UserName", "Password", "UserLevel" FROM "tblUser" ORDER BY "UserName")"));
            while (u.next())
                content.operators.append({u.value(0).toString(), u.value(1).toString(), u.value(2).toString()});
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return content;
}

} // namespace

class tst_standby_backup final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuBackupOnTheStandby();
};

void tst_standby_backup::menuBackupOnTheStandby()
{
    const QString standby = qEnvironmentVariable("CORVAN_TEST_PG_STANDBY");
    if (!OnServer() || standby.isEmpty())
        QSKIP("needs a hot standby of the test server in CORVAN_TEST_PG_STANDBY (tests/tools/test_backup_standby.sh)");
    ProgramFolder folder;
    const QString primary = folder.createDatabase();
    MessageRecorder messages;
    EndRecorder end;
    AddOperator(QStringLiteral("admin"), QStringLiteral("pw"), 1);
    for (int i = 1; i <= 120; ++i)
        AddLedgerRow(QStringLiteral("6222%1").arg(i % 5, 11, 10, QLatin1Char('0')), Money::fromUnits(i * 10000), 0);

    QUrl url(primary);
    const QUrl server(standby);
    url.setHost(server.host());
    url.setPort(server.port());
    const QString onStandby = url.toString();
    // The standby replays the primary's rows as they come; a reader may read it.
    QTRY_VERIFY_WITH_TIMEOUT(readDatabase(onStandby).ledger.size() == 120, 20000);

    // The program refuses the standby alone, with one message.
    CloseDatabase();
    WriteSetting(QStringLiteral("DataBaseFilePath"), onStandby);
    PromptScript prompts({std::nullopt});   // asked for another location: none
    QVERIFY(!CurrentDb().isOpen());
    const LocationCheck refused = PostgresEngine().checkLocation(onStandby);
    QCOMPARE(refused.verdict, LocationCheck::Verdict::Refused);
    QVERIFY2(refused.message.contains(QStringLiteral("备用服务器")), qPrintable(refused.message));
    CloseDatabase();
    messages.clear();

    // Both servers named, the standby first: the program works on the primary.
    QUrl primaryUrl(primary);
    QString both = primary;
    both.replace(QStringLiteral("%1:%2").arg(primaryUrl.host()).arg(primaryUrl.port()),
                 QStringLiteral("%1:%2,%3:%4").arg(server.host()).arg(server.port()).arg(primaryUrl.host()).arg(primaryUrl.port()));
    both += (both.contains(u'?') ? QStringLiteral("&") : QStringLiteral("?")) + QStringLiteral("target_session_attrs=read-write");
    WriteSetting(QStringLiteral("DataBaseFilePath"), both);
    QVERIFY2(CurrentDb().isOpen(), qPrintable(CurrentDb().lastOpenError() + QStringLiteral(" ") + both));
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 120);

    OperatorLoggedIn = true;
    OperatorName = QStringLiteral("admin");
    OperatorLevel = QStringLiteral("1");
    QPointer<mdiFrm> frame = ShowBackOffice();
    QVERIFY(frame);
    frame->findChild<QAction *>(QStringLiteral("mnuCopyData"))->trigger();
    QCOMPARE(messages.texts(), QStringList{QStringLiteral("备份成功!")});
    const QStringList copies =
        QDir(folder.path()).entryList({QStringLiteral("*数据库备份.mdb")}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    const Content original = readDatabase(onStandby);
    const Content copy = readDatabase(folder.file(copies.first()));
    QVERIFY(copy.opened);
    QCOMPARE(copy.integrity, QStringLiteral("ok"));
    QCOMPARE(copy.ledger.size(), 120);
    QCOMPARE(copy.ledger, original.ledger);
    QCOMPARE(copy.operators, original.operators);
    // The session is open again, on the primary.
    QVERIFY(CurrentDb().isOpen());
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 120);
    delete frame.data();
    ResetOperatorSession();
}

QTEST_MAIN(tst_standby_backup)
#include "tst_standby_backup.moc"
