// What the engine objects answer for the code around them, so that nothing
// outside them asks which engine it runs on: the files of a database, where a
// backup goes, whether two locations are one database, how a lost session is
// taken, how the prompt shows a refused location; and the statement pieces,
// built for the engine handed in without opening the shared session.

#include "common/TestSupport.h"

#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/schema/Schema.h"
#include "data/engines/ServerLocation.h"
#include "data/engines/SqlDialect.h"
#include "data/session/clsCurrentDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace TestSupport;

class tst_EngineSeam final : public QObject
{
    Q_OBJECT

private slots:
    void databaseFiles();
    void removeDatabaseFilesLeavesOthers();
    void failedCreationLeavesNoFile();
    void sameDatabase_data();
    void sameDatabase();
    void besideDatabase();
    void lostSessions();
    void promptHidesSecrets();
    void dialectNeedsNoSession_data();
    void dialectNeedsNoSession();
};

void tst_EngineSeam::databaseFiles()
{
    const QString path = QStringLiteral("/srv/bank/Data.mdb");
    QCOMPARE(SqliteEngine().databaseFiles(path),
             (QStringList{path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), path + QStringLiteral("-journal")}));
    QVERIFY(SqliteEngine().keepsDatabaseInFile());
    QVERIFY(PostgresEngine().databaseFiles(QStringLiteral("postgresql://h/db")).isEmpty());
    QVERIFY(!PostgresEngine().keepsDatabaseInFile());
}

void tst_EngineSeam::removeDatabaseFilesLeavesOthers()
{
    ProgramFolder folder;
    const QString path = folder.file(QStringLiteral("x.mdb"));
    const QStringList others = {folder.file(QStringLiteral("x.mdb.bak")), folder.file(QStringLiteral("x.mdb-other"))};
    for (const QString &file : SqliteEngine().databaseFiles(path) + others) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    SqliteEngine().removeDatabaseFiles(path);
    for (const QString &file : SqliteEngine().databaseFiles(path))
        QVERIFY2(!QFileInfo::exists(file), qPrintable(file));
    for (const QString &file : others)
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    PostgresEngine().removeDatabaseFiles(others.first());   // keeps no file: removes none
    QVERIFY(QFileInfo::exists(others.first()));
}

void tst_EngineSeam::failedCreationLeavesNoFile()
{
    CORVAN_ONLY_ON_SQLITE("a file that cannot be made a database");
    ProgramFolder folder;
    // A folder of that name: the file cannot be made, and nothing beside it
    // is left behind.
    const QString path = folder.file(QStringLiteral("dir.mdb"));
    QVERIFY(QDir().mkpath(path + QStringLiteral("-wal")));
    QVERIFY_THROWS_EXCEPTION(DbError, Schema::CreateDatabase(path));
    QVERIFY(!QFileInfo::exists(path));
}

void tst_EngineSeam::sameDatabase_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("server, blanks around") << "postgresql://h/db" << " postgresql://h/db " << true;
    QTest::newRow("server, other database") << "postgresql://h/db" << "postgresql://h/other" << false;
    QTest::newRow("file through a link") << "$DIR/real.mdb" << "$DIR/link.mdb" << true;
    QTest::newRow("file, other file") << "$DIR/real.mdb" << "$DIR/other.mdb" << false;
    QTest::newRow("missing files") << "$DIR/gone.mdb" << "$DIR/gone.mdb" << false;
}

void tst_EngineSeam::sameDatabase()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    ProgramFolder folder;
    for (const char *name : {"real.mdb", "other.mdb"}) {
        QFile f(folder.file(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(folder.file(QStringLiteral("real.mdb")), folder.file(QStringLiteral("link.mdb"))));
    a.replace(QStringLiteral("$DIR/"), folder.path());
    b.replace(QStringLiteral("$DIR/"), folder.path());
    const DatabaseEngine &engine = EngineFor(a);
    QCOMPARE(&engine, &EngineFor(b));
    QCOMPARE(engine.sameDatabase(a, b), same);
}

void tst_EngineSeam::besideDatabase()
{
    ProgramFolder folder;
    const QString real = folder.file(QStringLiteral("real.mdb"));
    QFile f(real);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(real, folder.file(QStringLiteral("Data.mdb"))));
    QCOMPARE(SqliteEngine().besideDatabase(folder.file(QStringLiteral("Data.mdb"))), real);
    QCOMPARE(PostgresEngine().besideDatabase(QStringLiteral("postgresql://h/db")), QString());
}

void tst_EngineSeam::lostSessions()
{
    QVERIFY(!SqliteEngine().reopensLostSession());
    QVERIFY(PostgresEngine().reopensLostSession());
    QCOMPARE(PostgresEngine().absoluteLocation(QStringLiteral(" postgresql://h/db ")), QStringLiteral("postgresql://h/db"));
    QCOMPARE(SqliteEngine().absoluteLocation(QStringLiteral("Data.mdb")), QDir::current().absoluteFilePath(QStringLiteral("Data.mdb")));
}

void tst_EngineSeam::promptHidesSecrets()
{
    const QString malformed = QStringLiteral("postgresql://bank:Geheim99@h:notaport/db");
    const QString shown = PostgresEngine().shownInPrompt(malformed);
    QVERIFY2(!shown.contains(QStringLiteral("Geheim99")), qPrintable(shown));
    QCOMPARE(shown, PostgresEngine().displayLocation(malformed));
    QCOMPARE(PostgresEngine().shownInPrompt(QStringLiteral("postgresql://h/db")), QStringLiteral("postgresql://h/db"));
    QCOMPARE(SqliteEngine().shownInPrompt(QStringLiteral("/a b/Data.mdb")), QStringLiteral("/a b/Data.mdb"));
    QCOMPARE(DisplayLocation(malformed), PostgresEngine().displayLocation(malformed));
}

void tst_EngineSeam::dialectNeedsNoSession_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

void tst_EngineSeam::dialectNeedsNoSession()
{
    QFETCH(bool, server);
    // No database anywhere: opening the shared session would ask for one.
    ProgramFolder folder;
    const PromptScript prompt({std::nullopt});
    const EndRecorder ends;
    const DatabaseEngine &engine = server ? PostgresEngine() : SqliteEngine();
    const QString column = QStringLiteral("date");
    QCOMPARE(Sql::SameDayAsNow(engine, column), engine.sameDayAsNow(column));
    QCOMPARE(Sql::SameMonthAsNow(engine, column), engine.sameMonthAsNow(column));
    QCOMPARE(Sql::InMonthOfThisYear(engine, column, 3).sql, engine.inMonthOfThisYear(column, 3).sql);
    QCOMPARE(Sql::TextEqualsIgnoringCase(engine, column), engine.textEqualsIgnoringCase(column));
    QCOMPARE(Sql::ContainsCondition(engine, column), engine.containsCondition(column));
    QVERIFY(Sql::LedgerOrder(engine).endsWith(engine.ledgerRowOrder()));
    QVERIFY(Sql::SameDayAsNow(PostgresEngine(), column) != Sql::SameDayAsNow(SqliteEngine(), column));
    QVERIFY(prompt.shown().isEmpty());
}

QTEST_GUILESS_MAIN(tst_EngineSeam)
#include "tst_engineseam.moc"
