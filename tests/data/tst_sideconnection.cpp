// Connections of their own beside the shared session (SideConnection) and
// transactions that end with their scope (TransactionGuard), on the engine of
// the run: nothing of a connection is left registered with Qt, and a
// transaction is rolled back on every way out but an explicit commit.

#include "common/TestSupport.h"

#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/session/SideConnection.h"
#include "data/session/TransactionGuard.h"
#include "data/session/clsCurrentDb.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace TestSupport;

namespace {

// Qt's warnings while it lives (a removed connection still in use, say).
class WarningRecorder final
{
public:
    WarningRecorder() { s_warnings.clear(), m_previous = qInstallMessageHandler(&record); }
    ~WarningRecorder() { qInstallMessageHandler(m_previous); }
    QStringList warnings() const { return s_warnings; }

private:
    static void record(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_warnings.append(message);
    }
    static inline QStringList s_warnings;
    QtMessageHandler m_previous = nullptr;
};

int operatorCount()
{
    return CurrentDb().FirstValue(QStringLiteral(R"(SELECT count(*) FROM "tblUser")")).value_or(-1).toInt();
}

const QString kInsertOperator =
    QStringLiteral(R"(INSERT INTO "tblUser" ("UserID", "UserName", "Password", "UserLevel") VALUES (7, 'side', 'x', 1))");

enum class Leave { Commit, EarlyReturn, Exception };

} // namespace

class tst_SideConnection final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void leavesNoConnectionName_data();
    void leavesNoConnectionName();
    void failedOpenLeavesNoConnectionName();
    void closedEarlyOnce();
    void guardEndsWithItsScope_data();
    void guardEndsWithItsScope();
    void guardOnTheSharedSession_data();
    void guardOnTheSharedSession();
    void snapshotSeesOneState();

private:
    std::unique_ptr<ProgramFolder> m_folder;
    QString m_location;
};

void tst_SideConnection::init()
{
    m_folder = std::make_unique<ProgramFolder>();
    m_location = m_folder->createDatabase();
}

void tst_SideConnection::cleanup()
{
    m_folder.reset();
}

void tst_SideConnection::leavesNoConnectionName_data()
{
    QTest::addColumn<int>("access");
    QTest::newRow("write") << int(SideConnection::Access::Write);
    QTest::newRow("read") << int(SideConnection::Access::Read);
}

void tst_SideConnection::leavesNoConnectionName()
{
    QFETCH(int, access);
    const QStringList before = QSqlDatabase::connectionNames();
    const WarningRecorder warnings;
    QString name;
    {
        const SideConnection connection(m_location, SideConnection::Access(access), QStringLiteral("tst"));
        QVERIFY2(connection.isOpen(), qPrintable(connection.error()));
        QCOMPARE(&connection.engine(), &EngineFor(m_location));
        name = connection.name();
        QVERIFY(QSqlDatabase::connectionNames().contains(name));
        QSqlQuery query(connection.db());
        QVERIFY(query.exec(QStringLiteral(R"(SELECT count(*) FROM "tblMember")")));
        QVERIFY(query.next());
    }
    QVERIFY(!QSqlDatabase::connectionNames().contains(name));
    QCOMPARE(QSqlDatabase::connectionNames(), before);
    QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join(QLatin1Char('\n'))));
}

void tst_SideConnection::failedOpenLeavesNoConnectionName()
{
    // A file that is not there; a server that does not answer (a closed port
    // of this machine).
    const QString missing = OnServer() ? QStringLiteral("postgresql://postgres@127.0.0.1:1/corvan_none?connect_timeout=2")
                                       : m_folder->file(QStringLiteral("missing.mdb"));
    const QStringList before = QSqlDatabase::connectionNames();
    {
        const SideConnection connection(missing, SideConnection::Access::Write, QStringLiteral("tst"));
        QVERIFY(!connection.isOpen());
        QVERIFY(!connection.error().isEmpty());
        QVERIFY(!QSqlDatabase::connectionNames().contains(connection.name()));
    }
    QCOMPARE(QSqlDatabase::connectionNames(), before);
}

void tst_SideConnection::closedEarlyOnce()
{
    const WarningRecorder warnings;
    SideConnection connection(m_location, SideConnection::Access::Write, QStringLiteral("tst"));
    QVERIFY(connection.isOpen());
    const QString name = connection.name();
    connection.close();
    QVERIFY(!connection.isOpen());
    QVERIFY(!QSqlDatabase::connectionNames().contains(name));
    QVERIFY(!connection.db().isValid());
    connection.close();   // nothing left to do, no warning
    QVERIFY2(warnings.warnings().isEmpty(), qPrintable(warnings.warnings().join(QLatin1Char('\n'))));
}

void tst_SideConnection::guardEndsWithItsScope_data()
{
    QTest::addColumn<int>("leave");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("lastStatement");
    QTest::newRow("commit") << int(Leave::Commit) << 1 << QStringLiteral("COMMIT");
    QTest::newRow("early return") << int(Leave::EarlyReturn) << 0 << QStringLiteral("ROLLBACK");
    QTest::newRow("exception") << int(Leave::Exception) << 0 << QStringLiteral("ROLLBACK");
}

void tst_SideConnection::guardEndsWithItsScope()
{
    QFETCH(int, leave);
    QFETCH(int, rows);
    QFETCH(QString, lastStatement);
    const int before = operatorCount();
    CloseDatabase();   // the shared session holds no snapshot meanwhile
    QStringList sent;
    {
        const SideConnection connection(m_location, SideConnection::Access::Write, QStringLiteral("tst"));
        QVERIFY(connection.isOpen());
        const DatabaseEngine &engine = connection.engine();
        const auto run = [&](QSqlDatabase &db, const QString &sql) {
            sent.append(sql);
            TransactionGuard::RunStatement(db, engine, sql);
        };
        const auto work = [&]() {
            TransactionGuard transaction(connection, TransactionGuard::Kind::Write, run);
            QVERIFY(transaction.isActive());
            QSqlQuery insert(connection.db());
            QVERIFY(insert.exec(kInsertOperator));
            if (Leave(leave) == Leave::EarlyReturn)
                return;
            if (Leave(leave) == Leave::Exception)
                throw std::runtime_error("failed half-way");
            transaction.commit();
            QVERIFY(!transaction.isActive());
            // Once committed it stays so: neither a second commit nor the
            // end of the scope sends anything more.
            QVERIFY_THROWS_EXCEPTION(DbError, transaction.commit());
            transaction.rollback();
        };
        try {
            work();
        } catch (const std::runtime_error &) {
            QCOMPARE(Leave(leave), Leave::Exception);
        }
        QCOMPARE(sent, (QStringList{engine.beginWrite(), lastStatement}));
    }
    QCOMPARE(operatorCount(), before + rows);
}

void tst_SideConnection::guardOnTheSharedSession_data()
{
    guardEndsWithItsScope_data();
}

void tst_SideConnection::guardOnTheSharedSession()
{
    QFETCH(int, leave);
    QFETCH(int, rows);
    const int before = operatorCount();
    const auto work = [&]() {
        TransactionGuard transaction(CurrentDb());
        CurrentDb().ExeSql(kInsertOperator);
        if (Leave(leave) == Leave::EarlyReturn)
            return;
        if (Leave(leave) == Leave::Exception)
            throw std::runtime_error("failed half-way");
        transaction.commit();
        QVERIFY_THROWS_EXCEPTION(DbError, transaction.commit());
    };
    try {
        work();
    } catch (const std::runtime_error &) {
        QCOMPARE(Leave(leave), Leave::Exception);
    }
    // The session is free for the next transaction.
    {
        TransactionGuard next(CurrentDb());
        next.commit();
    }
    QCOMPARE(operatorCount(), before + rows);
}

void tst_SideConnection::snapshotSeesOneState()
{
    const int before = operatorCount();
    const SideConnection reader(m_location, SideConnection::Access::Read, QStringLiteral("tst-reader"));
    QVERIFY2(reader.isOpen(), qPrintable(reader.error()));
    const auto countOnReader = [&] {
        QSqlQuery query(reader.db());
        return query.exec(QStringLiteral(R"(SELECT count(*) FROM "tblUser")")) && query.next() ? query.value(0).toInt() : -1;
    };
    {
        TransactionGuard snapshot(reader, TransactionGuard::Kind::Snapshot);
        QCOMPARE(countOnReader(), before);
        {
            TransactionGuard write(CurrentDb());
            CurrentDb().ExeSql(kInsertOperator);
            write.commit();
        }
        QCOMPARE(operatorCount(), before + 1);
        QCOMPARE(countOnReader(), before);   // still the state of its first read
    }
    QCOMPARE(countOnReader(), before + 1);
}

QTEST_GUILESS_MAIN(tst_SideConnection)
#include "tst_sideconnection.moc"
