// The shared database session: query text handling, the one-value helpers,
// opening and reopening, unusable files and several writers on one file.
// Failures reach the caller as DbError only: this test links no widget
// library, so the data layer has no way to show a message box of its own.

#include "common/TestSupport.h"
#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/session/DatabaseWait.h"
#include "data/Platform.h"
#include "data/schema/Schema.h"
#include "data/engines/SqlDialect.h"
#include "data/session/Transaction.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"
#include "ledger/modAccount.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <cstdio>

using namespace TestSupport;

namespace {

// Child modes of this executable, started by the tests below as a second
// program on the same database file.
//   --post <folder> <card> <count>      posts <count> rows, each numbered with
//                                       NextLogInCount inside a write transaction
//   --hold <folder> <card> <ms>         posts one row inside a write transaction,
//                                       says "holding", keeps the lock <ms>, commits
int runChild(int argc, char **argv)
{
    // The child needs an application object of its own. main() hands over before creating one,
    // because a process may hold just one QCoreApplication at a time.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Program name, mode, folder, card and number make five entries. Exit code 2 means a wrong
    // command line, 1 a DbError, 0 success; the tests that start a child compare its code with 0.
    if (args.size() < 5)
        return 2;
    // Has to come before the first database call, since that call opens the file. It points the
    // child at the folder of the test that started it, so that both programs work on one file.
    Platform::SetAppFolderOverride(args.at(2));
    const QString card = args.at(3);
    // Text that is not a number gives 0: --post then posts nothing and --hold commits without a
    // pause.
    const int number = args.at(4).toInt();
    try {
        if (args.at(1) == QLatin1String("--post")) {
            for (int i = 0; i < number; ++i) {
                WriteTransaction t;
                // The lock is taken before NextLogInCount reads. Number and row then belong to one
                // transaction, and no other program can read the same number before this row is
                // committed.
                t.lockCards({card});
                PostLedgerEntry(card, Money::fromYuan(1), LedgerAction::Deposit, {}, {}, NextLogInCount(card));
                t.commit();
            }
        } else if (args.at(1) == QLatin1String("--hold")) {
            WriteTransaction t;
            t.lockCards({card});
            PostLedgerEntry(card, Money::fromYuan(7), LedgerAction::Deposit, {}, {}, 0);
            // Said only after the posting, when the write lock is really held. The starting test
            // waits for this word before it begins its own write.
            std::fputs("holding\n", stdout);
            // Output to a pipe is buffered. Without the flush the word would arrive only when the
            // child exits, after the lock was released.
            std::fflush(stdout);
            QThread::msleep(number);
            t.commit();
        } else {
            return 2;
        }
    } catch (const DbError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    CloseDatabase();
    return 0;
}

// Makes a second, empty database under a name the session does not look for by itself, so a test
// can bring the session to it only through a scripted prompt answer. Missing parent folders are
// created as well.
QString someOtherDatabase(const QString &folder)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("Other.mdb"));
    Schema::CreateDatabaseFile(path);
    return path;
}

} // namespace

class TstSession final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openRecordsetStripsTextNotValues_data();
    void openRecordsetStripsTextNotValues();
    void exeSqlRunsTextUnchanged();
    void queryFirstValueStripsTextNotValues();
    void reopenInPlaceKeepsWorking();
    void statementWithValuesPreparedOncePerConnection();
    void lookupAbsentAndAggregateNull();
    void lookupQuotesNamesAndBindsValues();
    void closeDatabaseWithoutUseCreatesNothing();
    void reopenAfterCloseFindsMovedFile();
    void reopenWithCancelledPromptStaysClosed();
    void opensPathWithUnusualCharacters();
    void fileGoneBeforeOpenIsNotCreated();
    void schemaCodeUntrustedAndStructureGuarded();
    void notADatabase_data();
    void notADatabase();
    void writeTransactionRollsBackUnlessCommitted();
    void fileMovedAwayClosesAndReopens();
    void twoProgramsPostingLoseNoRow();
    void busyWriterMakesUsWait();
    void busyWriterOutlastingTheWaitIsABusyRefusal();
};

void TstSession::openRecordsetStripsTextNotValues_data()
{
    // QFETCH finds a column by name and type, so these must agree with the test below, and each
    // row must stream its values in this order.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("expected");

    QTest::newRow("blanks around") << QStringLiteral("  \t SELECT ? AS v \n ") << QVariantList{QStringLiteral("x")}
                                   << QStringLiteral("x");
    QTest::newRow("value with ;") << QStringLiteral("SELECT ? AS v;") << QVariantList{QStringLiteral("a;b;")}
                                  << QStringLiteral("a;b;");
    // Every ";" of the text goes, not just a trailing one: the statement becomes "SELECT ? AS v",
    // while the bound ";" comes back untouched.
    QTest::newRow("; between tokens") << QStringLiteral(";SELECT ?; AS v;;") << QVariantList{QStringLiteral(";")}
                                      << QStringLiteral(";");
    // The stripping pays no attention to quotes, so 'x;y' reaches the engine as 'xy'. Text that
    // may contain a ";" therefore has to be passed as a bound value.
    QTest::newRow("; inside a literal") << QStringLiteral("SELECT 'x;y' AS v") << QVariantList{}
                                        << QStringLiteral("xy");
    QTest::newRow("value blanks kept") << QStringLiteral(" SELECT ? AS v ") << QVariantList{QStringLiteral("  p  ")}
                                       << QStringLiteral("  p  ");
}

void TstSession::openRecordsetStripsTextNotValues()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, values);
    QFETCH(QString, expected);
    ProgramFolder folder;
    folder.createDatabase();

    RecordsetPtr rs = CurrentDb().OpenRecordset(sql, values);
    QCOMPARE(rs->RecordCount(), 1);
    QCOMPARE(rs->text(QStringLiteral("v")), expected);
}

void TstSession::exeSqlRunsTextUnchanged()
{
    ProgramFolder folder;
    folder.createDatabase();
    // A ";" inside a literal survives ExeSql (OpenRecordset would delete it).
    CurrentDb().ExeSql(QStringLiteral(R"(INSERT INTO "tblUser" ("UserName") VALUES ('a;b'))"));
    // An empty condition list means no filter, so the lookup answers with the row just inserted.
    QCOMPARE(ResultText(LookupField(QStringLiteral("tblUser"), QStringLiteral("UserName"), {})),
             QStringLiteral("a;b"));

    // Bad syntax and an unknown table both throw from the call itself; the caller never gets an
    // empty result in their place.
    QVERIFY_THROWS_EXCEPTION(DbError, CurrentDb().ExeSql(QStringLiteral("SELEKT nothing")));
    QVERIFY_THROWS_EXCEPTION(DbError, CurrentDb().OpenRecordset(QStringLiteral("SELECT * FROM tblNothing")));
}

void TstSession::queryFirstValueStripsTextNotValues()
{
    ProgramFolder folder;
    folder.createDatabase();
    QCOMPARE(ResultText(QueryFirstValue(QStringLiteral("  SELECT ?; "), {QStringLiteral("a;b")})), QStringLiteral("a;b"));
    QCOMPARE(ResultText(QueryFirstValue(QStringLiteral("SELECT 'x;y'"))), QStringLiteral("xy"));
    // The same text again, with other values, answers for those values.
    QCOMPARE(ResultText(QueryFirstValue(QStringLiteral("  SELECT ?; "), {QStringLiteral("c")})), QStringLiteral("c"));
    // No row gives an empty optional, a row gives a filled one: with 1 bound the condition is 1 =
    // 2 and fails, with 2 bound it is 2 = 2 and holds.
    QVERIFY(!QueryFirstValue(QStringLiteral("SELECT 1 WHERE ? = 2"), {1}).has_value());
    QVERIFY(QueryFirstValue(QStringLiteral("SELECT 1 WHERE ? = 2"), {2}).has_value());
    // A failing statement throws, so it cannot be mistaken for "no row found".
    QVERIFY_THROWS_EXCEPTION(DbError, QueryFirstValue(QStringLiteral("SELECT nothing FROM tblNothing")));
    // Typed like a record set's fields.
    AddLedgerRow(QStringLiteral("c"), Money::fromUnits(5), 0, {}, {}, 0, QStringLiteral("2024-01-02 03:04:05"));
    // The column is spelled "Momeny" in the schema, and queries must use that spelling. The value
    // arrives as Money holding 5 units, not as a bare number.
    QCOMPARE(QueryFirstValue(QStringLiteral(R"(SELECT "Momeny" FROM "tblAccount")"))->value<Money>(), Money::fromUnits(5));
    QCOMPARE(QueryFirstValue(QStringLiteral(R"(SELECT "date" FROM "tblAccount")"))->toDateTime(),
             QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
}

void TstSession::reopenInPlaceKeepsWorking()
{
    // The backup closes the live session and opens it again on the same object;
    // statements prepared before must not outlive the old connection.
    ProgramFolder folder;
    folder.createDatabase();
    const QString card = QStringLiteral("622200000000001");
    PostLedgerEntry(card, Money::fromYuan(5), LedgerAction::Deposit, {}, {}, 0);
    QCOMPARE(GetBalance(card), Money::fromYuan(5));
    // The reference is held across closing and reopening. The address check further down makes
    // sure that such references stay valid.
    clsCurrentDb &db = CurrentDb();
    db.Class_Terminate();
    QVERIFY(!db.isOpen());
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("Data.mdb-wal"))));   // everything is in the file
    // Class_Terminate closes the session but leaves the object in place, so a query throws here.
    // After CloseDatabase, in contrast, the object is gone and the next query opens a new session.
    QVERIFY_THROWS_EXCEPTION(DbError, GetBalance(card));
    db.Class_Initialize();
    QVERIFY(db.isOpen());
    QCOMPARE(&CurrentDb(), &db);
    PostLedgerEntry(card, Money::fromYuan(6), LedgerAction::Deposit, {}, {}, 0);
    // 5 from before the closing plus 6 from after it: the first row survived and the new one went
    // into the same file.
    QCOMPARE(GetBalance(card), Money::fromYuan(11));
}

void TstSession::statementWithValuesPreparedOncePerConnection()
{
    CORVAN_ONLY_ON_SERVER();
    ProgramFolder folder;
    folder.createDatabase();
    const QString sql = QStringLiteral("SELECT CAST(? AS text) || '-once'");
    const auto preparedCopies = [] {
        // Without values: sent as it is, never prepared itself.
        return ResultText(QueryFirstValue(QStringLiteral(
            "SELECT count(*) FROM pg_prepared_statements WHERE statement LIKE '%-once''%'")));
    };
    QCOMPARE(ResultText(QueryFirstValue(sql, {QStringLiteral("a")})), QStringLiteral("a-once"));
    QCOMPARE(ResultText(QueryFirstValue(sql, {QStringLiteral("b")})), QStringLiteral("b-once"));
    QCOMPARE(preparedCopies(), QStringLiteral("1"));
    // A statement the server cannot prepare fails as itself, and the
    // connection goes on.
    QVERIFY_THROWS_EXCEPTION(DbError, QueryFirstValue(QStringLiteral("SELECT nothing FROM tblNothing WHERE 1 = ?"), {1}));
    QCOMPARE(ResultText(QueryFirstValue(sql, {QStringLiteral("c")})), QStringLiteral("c-once"));
    // A new connection prepares it again for itself.
    CurrentDb().Class_Terminate();
    CurrentDb().Class_Initialize();
    QVERIFY(CurrentDb().isOpen());
    QCOMPARE(ResultText(QueryFirstValue(sql, {QStringLiteral("d")})), QStringLiteral("d-once"));
    QCOMPARE(preparedCopies(), QStringLiteral("1"));
}

void TstSession::lookupAbsentAndAggregateNull()
{
    ProgramFolder folder;
    folder.createDatabase();
    const int id = AddMember(QStringLiteral("622200000000001"), QStringLiteral("123456"));

    // No matching row: the optional itself is empty. Compare the aggregate below, which does have
    // a row.
    const QueryResult absent = LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"),
                                           {{QStringLiteral("卡号"), QStringLiteral("999999999999999")}});
    QVERIFY(!absent.has_value());
    QCOMPARE(ResultText(absent), QString());

    // MAX over no rows still returns one row, holding NULL. The optional is therefore filled and
    // the value inside is null. ResultText turns both cases into an empty string, so a caller who
    // must tell them apart has to test has_value().
    const QueryResult nullMax = QueryFirstValue(
        QStringLiteral(R"(SELECT MAX("LogInCount") FROM "tblAccount" WHERE "CardID" = ?)"),
        {QStringLiteral("622200000000001")});
    QVERIFY(nullMax.has_value());
    QVERIFY(nullMax->isNull() || !nullMax->isValid());
    QCOMPARE(ResultText(nullMax), QString());

    // AddMember was called without a name above, so the name searched for here is the one the
    // helper fills in.
    const QueryResult found = LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"),
                                          {{QStringLiteral("卡号"), QStringLiteral("622200000000001")},
                                           {QStringLiteral("名字"), QStringLiteral("张三")}});
    QVERIFY(found.has_value());
    QCOMPARE(ResultText(found), QString::number(id));

    // Both conditions must hold.
    QVERIFY(!LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"),
                         {{QStringLiteral("卡号"), QStringLiteral("622200000000001")},
                          {QStringLiteral("名字"), QStringLiteral("李四")}})
                 .has_value());
}

void TstSession::lookupQuotesNamesAndBindsValues()
{
    ProgramFolder folder;
    folder.createDatabase();
    // The name holds a single quote, a double quote and a comment mark, so it would break a
    // statement that pasted it between either kind of quotes.
    AddMember(QStringLiteral("622200000000002"), QStringLiteral("123456"), QStringLiteral("O'Brien\" OR 1=1 --"));
    AddMember(QStringLiteral("622200000000003"), QStringLiteral("123456"), QStringLiteral("王五"));

    // A value that looks like SQL is only a value.
    QCOMPARE(ResultText(LookupField(QStringLiteral("tblMember"), QStringLiteral("卡号"),
                                    {{QStringLiteral("名字"), QStringLiteral("O'Brien\" OR 1=1 --")}})),
             QStringLiteral("622200000000002"));
    // Pasted into the text, this value would make the condition = 'x' OR '1'='1', which is true
    // for both members. Bound, it is compared as a whole and matches nobody.
    QVERIFY(!LookupField(QStringLiteral("tblMember"), QStringLiteral("卡号"),
                         {{QStringLiteral("名字"), QStringLiteral("x' OR '1'='1")}})
                 .has_value());
    // "date" is a reserved word; quoting makes it an ordinary column.
    AddLedgerRow(QStringLiteral("622200000000003"), Money::fromYuan(5), 0, {}, {}, 0,
                 QStringLiteral("2023-01-02 03:04:05"));
    QCOMPARE(ResultText(LookupField(QStringLiteral("tblAccount"), QStringLiteral("date"),
                                    {{QStringLiteral("CardID"), QStringLiteral("622200000000003")}})),
             QStringLiteral("2023-01-02 03:04:05"));
}

void TstSession::closeDatabaseWithoutUseCreatesNothing()
{
    ProgramFolder folder;
    PromptScript prompt;
    EndRecorder end;
    // Asking whether a session exists must not create one, or the closing below would have
    // something to close.
    QVERIFY(!CurrentDbExists());
    CloseDatabase();
    // Closing twice is allowed; the second call finds nothing to do.
    CloseDatabase();
    QVERIFY(!CurrentDbExists());
    QVERIFY(prompt.shown().isEmpty());
    QCOMPARE(end.calls(), 0);
    // No database was created in this folder beforehand, so an empty listing shows that closing
    // neither opened nor wrote a file.
    QVERIFY(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TstSession::reopenAfterCloseFindsMovedFile()
{
    CORVAN_ONLY_ON_SQLITE("a file removed or moved away");
    ProgramFolder folder;
    QTemporaryDir elsewhere;
    const QString first = folder.createDatabase();
    const QString second = someOtherDatabase(elsewhere.path());
    // The answer carries two blanks on each side, yet the session's path is later compared with
    // the plain one: the prompt's answer is trimmed before use.
    PromptScript prompt({QStringLiteral("  ") + second + QStringLiteral("  ")});
    EndRecorder end;

    // This row goes into the first file only. The count of 0 after reopening thus proves that the
    // second, empty file is answering.
    AddMember(QStringLiteral("622200000000001"), QStringLiteral("111111"));
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 1);
    QVERIFY(CurrentDbExists());
    CloseDatabase();
    QVERIFY(!CurrentDbExists());

    QVERIFY(QFile::remove(first));
    QVERIFY(!QFile::exists(first + QStringLiteral("-wal")));
    // The next query opens again, finds no file and asks where it is.
    QCOMPARE(CountRows(QStringLiteral("tblMember")), 0);
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(CurrentDb().path(), second);
    QCOMPARE(end.calls(), 0);
    // The session moved to the chosen file and did not recreate the old one.
    QVERIFY(!QFile::exists(first));
}

void TstSession::reopenWithCancelledPromptStaysClosed()
{
    ProgramFolder folder;
    PromptScript prompt;   // every prompt is cancelled
    EndRecorder end;

    // No database exists here, so opening asks, gets no answer and gives up. CurrentDb() still
    // returns an object, but a closed one, and the end handler has been called once.
    clsCurrentDb &db = CurrentDb();
    QCOMPARE(end.calls(), 1);
    QVERIFY(!db.isOpen());
    // Caught by hand because the text matters too: the message has to say that the database is not
    // open.
    try {
        db.OpenRecordset(QStringLiteral("SELECT 1"));
        QFAIL("a closed session ran a query");
    } catch (const DbError &error) {
        QVERIFY2(error.message().contains(QStringLiteral("数据库未打开")), qPrintable(error.message()));
    }
    QVERIFY(QDir(folder.path()).entryList({QStringLiteral("*.mdb")}).isEmpty());
}

void TstSession::opensPathWithUnusualCharacters()
{
    ProgramFolder folder;
    QTemporaryDir elsewhere;
    // Each of these characters means something in a URI or in quoted text. Were the path used as a
    // URI without escaping, "#" would start a fragment, "?" a query, and "%20" would turn into a
    // blank, so another file would be meant.
    const QString odd = elsewhere.path() + QStringLiteral("/数据 #1 ?&%20'");
    const QString path = someOtherDatabase(odd);
    // The program folder holds no database, so the first posting asks and this answer leads it to
    // the odd path.
    PromptScript prompt({path});
    EndRecorder end;
    PostLedgerEntry(QStringLiteral("622200000000001"), Money::fromYuan(5), LedgerAction::Deposit, {}, {}, 0);
    QVERIFY(CurrentDb().isOpen());
    QCOMPARE(CurrentDb().path(), path);
    CloseDatabase();
    QVERIFY(QFile::remove(path));   // the row went into that file: without it the next open asks
    PromptScript again({someOtherDatabase(odd + QStringLiteral("/x"))});
    // A card without rows has a balance of zero and is no error. The 5 yuan were in the removed
    // file, and the new one in the subfolder is empty.
    QCOMPARE(GetBalance(QStringLiteral("622200000000001")), Money());
    QCOMPARE(again.shown().size(), 1);
    QCOMPARE(end.calls(), 0);
}

void TstSession::fileGoneBeforeOpenIsNotCreated()
{
    // The session opens existing files only: a file that vanished after it was
    // found is not replaced by a new, empty database.
    ProgramFolder folder;
    const QString missing = folder.file(QStringLiteral("Data.mdb"));
    // open() reports failure through the text it returns, so a text that is not empty is what this
    // test requires.
    QVERIFY(!SqliteEngine().open(QStringLiteral("tst-missing"), missing, false).isEmpty());
    // A failed open also has to take its connection name out of Qt's registry, or the name would
    // stay occupied for the next attempt.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("tst-missing")));
    QVERIFY(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// Schema code is trusted only while every trigger of the file is this
// program's own (its card index is kept by triggers); a view of the site's own
// changes nothing, a trigger of the site's own (on a table of its own) makes
// the session untrusted. No statement of the session can rewrite the file's
// structure.
void TstSession::schemaCodeUntrustedAndStructureGuarded()
{
    CORVAN_ONLY_ON_SQLITE("settings of the embedded engine's session");
    ProgramFolder folder;
    const QString path = folder.createDatabase();
    // Asks through CurrentDb(), which opens the file again if addToFile has closed it. The answer
    // -1 stands for "no row", so it cannot pass for either setting.
    const auto trustedNow = [] {
        QSqlQuery trusted = CurrentDb().ExeSql(QStringLiteral("PRAGMA trusted_schema"));
        return trusted.next() ? trusted.value(0).toInt() : -1;
    };
    // Changes the file through a plain connection, the way a foreign tool would. The session is
    // closed first, so that the next trustedNow() opens the file anew and meets the change.
    const auto addToFile = [&path](const QStringList &statements) {
        CloseDatabase();
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst-site-code"));
        raw.setDatabaseName(path);
        bool ok = raw.open();
        for (const QString &statement : statements) {
            // Lives only for one round of the loop: a query still alive would keep the connection
            // in use when it is removed below. After a first failure, ok stays false and the
            // remaining statements are skipped.
            QSqlQuery q(raw);
            ok = ok && q.exec(statement);
        }
        raw.close();
        // The handle is emptied before removeDatabase, because Qt warns about a connection that is
        // still in use while any copy of it exists.
        raw = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("tst-site-code"));
        return ok;
    };
    QCOMPARE(trustedNow(), 1);
    QVERIFY(addToFile({QStringLiteral(R"(CREATE VIEW "SiteCards" AS SELECT "卡号" FROM "tblMember")")}));
    QCOMPARE(trustedNow(), 1);
    QVERIFY(AddMember(QStringLiteral("622200000000001"), QStringLiteral("111111")) > 0);
    // The trigger would change nothing, as WHERE 0 matches no row, and no statement here fires it.
    // Its mere presence in the file has to turn the setting to 0.
    QVERIFY(addToFile({QStringLiteral(R"(CREATE TABLE "SiteNotes" ("Note" TEXT))"),
                       QStringLiteral(R"(CREATE TRIGGER "SiteStamp" AFTER INSERT ON "SiteNotes" BEGIN )"
                                      R"(UPDATE "SiteNotes" SET "Note" = 'x' WHERE 0; END)")}));
    QCOMPARE(trustedNow(), 0);

    const QString schemaSql = QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'tblMember'");
    const QString before = ResultText(QueryFirstValue(schemaSql));
    QVERIFY(before.contains(QLatin1String("CardPsw")));
    CurrentDb().ExeSql(QStringLiteral("PRAGMA writable_schema=ON"));
    QVERIFY_THROWS_EXCEPTION(DbError, CurrentDb().ExeSql(QStringLiteral(
                                          R"(UPDATE sqlite_master SET sql = 'CREATE TABLE "tblMember" (x)')"
                                          R"( WHERE name = 'tblMember')")));
    QCOMPARE(ResultText(QueryFirstValue(schemaSql)), before);
    QCOMPARE(ResultText(QueryFirstValue(QStringLiteral(R"(SELECT count(*) FROM "tblMember")"))), QStringLiteral("1"));
}

void TstSession::notADatabase_data()
{
    // The numbers select the cases in notADatabase() below; a new row needs a case there, or run()
    // does nothing and the expected exception is missing.
    QTest::addColumn<int>("operation");
    QTest::newRow("OpenRecordset") << 0;
    QTest::newRow("ExeSql") << 1;
    QTest::newRow("LookupField") << 2;
    QTest::newRow("QueryFirstValue") << 3;
    QTest::newRow("GetBalance") << 4;
    QTest::newRow("PostLedgerEntry") << 5;
    QTest::newRow("WriteTransaction") << 6;
}

void TstSession::notADatabase()
{
    QFETCH(int, operation);
    ProgramFolder folder;
    PromptScript prompt;
    // QByteArrayLiteral takes its length from the literal, so the bytes after \0 are kept; built
    // from a plain char pointer, the array would end there.
    const QByteArray garbage = QByteArrayLiteral("Standard Jet DB\0 this is no SQLite file at all, just text.");
    {
        // The inner block closes the file, and so writes it out, before the session tries to open
        // it.
        QFile f(folder.file(QStringLiteral("Data.mdb")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(garbage.repeated(200));
    }

    clsCurrentDb &db = CurrentDb();   // opening fails silently
    QVERIFY(!db.isOpen());
    // The file is in its place and merely no database, so the user is not asked for another one.
    // The prompt is for a missing file.
    QVERIFY(prompt.shown().isEmpty());

    const auto run = [&] {
        switch (operation) {
        case 0: db.OpenRecordset(QStringLiteral("SELECT * FROM tblMember")); break;
        case 1: db.ExeSql(QStringLiteral("DELETE FROM tblMember")); break;
        case 2: LookupField(QStringLiteral("tblMember"), QStringLiteral("ID"), {}); break;
        case 3: QueryFirstValue(QStringLiteral("SELECT 1")); break;
        case 4: GetBalance(QStringLiteral("622200000000001")); break;
        case 5: PostLedgerEntry(QStringLiteral("622200000000001"), Money::fromYuan(1), LedgerAction::Deposit, {}, {}, 0); break;
        // The braces end the transaction's life inside the case. It runs no statement of its own,
        // so beginning or committing alone has to throw.
        case 6: { WriteTransaction t; t.commit(); } break;
        }
    };
    QVERIFY_THROWS_EXCEPTION(DbError, run());

    // The foreign file is left exactly as it was.
    CloseDatabase();
    QFile f(folder.file(QStringLiteral("Data.mdb")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), garbage.repeated(200));
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("Data.mdb-wal"))));
}

void TstSession::writeTransactionRollsBackUnlessCommitted()
{
    ProgramFolder folder;
    folder.createDatabase();
    const QString card = QStringLiteral("622200000000001");
    {
        // Leaving the block without commit() lets the destructor roll back, so neither of the two
        // rows remains.
        WriteTransaction t;
        PostLedgerEntry(card, Money::fromYuan(10), LedgerAction::Deposit, {}, {}, 0);
        PostLedgerEntry(card, Money::fromYuan(20), LedgerAction::Deposit, {}, {}, 0);
    }
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 0);
    try {
        WriteTransaction t;
        PostLedgerEntry(card, Money::fromYuan(10), LedgerAction::Deposit, {}, {}, 0);
        // The exception leaves the block and destroys t on the way, which also undoes the posting
        // that had succeeded just before.
        CurrentDb().ExeSql(QStringLiteral("INSERT INTO nowhere VALUES (1)"));
        t.commit();
        QFAIL("the failing statement did not throw");
    } catch (const DbError &) {
    }
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 0);
    {
        WriteTransaction t;
        PostLedgerEntry(card, Money::fromYuan(10), LedgerAction::Deposit, {}, {}, 0);
        t.commit();
    }
    QCOMPARE(GetBalance(card), Money::fromYuan(10));
    // Transactions do not nest: a second BEGIN inside one is refused.
    WriteTransaction outer;
    QVERIFY_THROWS_EXCEPTION(DbError, WriteTransaction{});
    // The refused inner transaction must not have ended the outer one, which can still commit.
    outer.commit();
}

void TstSession::fileMovedAwayClosesAndReopens()
{
    CORVAN_ONLY_ON_SQLITE("a file removed or moved away");
    ProgramFolder folder;
    const QString path = folder.createDatabase();
    const QString moved = folder.file(QStringLiteral("moved.mdb"));
    const QString card = QStringLiteral("622200000000001");
    PostLedgerEntry(card, Money::fromYuan(5), LedgerAction::Deposit, {}, {}, 0);
    {
        WriteTransaction t;
        PostLedgerEntry(card, Money::fromYuan(7), LedgerAction::Deposit, {}, {}, 0);
        // The rename happens in mid-transaction: 5 is committed, 7 is written but not committed,
        // and the file is no longer at the path the session opened.
        QVERIFY(QFile::rename(path, moved));
        // The engine would write on into the moved file: the session refuses.
        try {
            PostLedgerEntry(card, Money::fromYuan(9), LedgerAction::Deposit, {}, {}, 0);
            QFAIL("a posting into a moved file was taken");
        } catch (const DbError &error) {
            QCOMPARE(error.failure(), DbFailure::FileGone);
            QVERIFY2(error.message().startsWith(DbFailureExplanation(DbFailure::FileGone)), qPrintable(error.message()));
        }
        // Still inside the transaction: nothing reopens half-way through it.
        QVERIFY_THROWS_EXCEPTION(DbError, GetBalance(card));
        // The commit is refused too, so the 7 is not kept. The destructor then runs on a
        // transaction that could not be committed.
        QVERIFY_THROWS_EXCEPTION(DbError, t.commit());
    }
    QVERIFY(!QFile::exists(path));
    // QFileInfo gives size 0 for a missing file as well, so the check accepts a log that is gone
    // or one that is empty.
    QCOMPARE(QFileInfo(path + QStringLiteral("-wal")).size(), 0);   // folded into the moved file

    // Afterwards the next operation looks for the file again.
    PromptScript prompt({moved});
    EndRecorder end;
    // 5 was committed before the move, 7 was rolled back and 9 was refused, which leaves 5.
    QCOMPARE(GetBalance(card).toString(), QStringLiteral("5"));   // the committed row, not the rolled-back one
    QCOMPARE(prompt.shown().size(), 1);
    QCOMPARE(CurrentDb().path(), moved);
    QCOMPARE(end.calls(), 0);
    PostLedgerEntry(card, Money::fromYuan(1), LedgerAction::Deposit, {}, {}, 0);
    QCOMPARE(GetBalance(card), Money::fromYuan(6));
}

void TstSession::twoProgramsPostingLoseNoRow()
{
    ProgramFolder folder;
    folder.createDatabase();
    const QString card = QStringLiteral("622200000000009");
    constexpr int kEach = 60;

    // Two other programs and this one take session numbers and post at once;
    // each number is taken and used inside one write transaction.
    QList<QProcess *> children;
    for (int i = 0; i < 2; ++i) {
        // Owned by the test object, so the process object is cleaned up even if a failing check
        // returns early.
        auto *child = new QProcess(this);
        // Passes the child's error output on, so the DbError text printed by runChild shows up in
        // the test's own output.
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--post"), folder.path(), card, QString::number(kEach)});
        QVERIFY(child->waitForStarted());
        children.append(child);
    }
    // Begins while the children are running; nobody waits for them until the loop is done, so the
    // three programs compete for the lock. The steps must match those of --post in runChild.
    for (int i = 0; i < kEach; ++i) {
        WriteTransaction t;
        t.lockCards({card});
        PostLedgerEntry(card, Money::fromYuan(1), LedgerAction::Deposit, {}, {}, NextLogInCount(card));
        t.commit();
    }
    for (QProcess *child : std::as_const(children)) {
        QVERIFY(child->waitForFinished(60000));
        // Checked first, because the exit code means something only after a normal exit.
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
    }

    // Three programs with 60 rows each make 180 rows, and at 1 yuan a row the balance is 180 as
    // well.
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 3 * kEach);
    QCOMPARE(GetBalance(card), Money::fromYuan(3 * kEach));
    // Every session number was handed out exactly once.
    RecordsetPtr rs = CurrentDb().OpenRecordset(
        QStringLiteral(R"(SELECT "LogInCount" FROM "tblAccount" ORDER BY "LogInCount")"));
    // A set drops duplicates: 180 rows giving 180 different numbers means that no number was used
    // twice.
    QSet<qint64> numbers;
    for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
        numbers.insert(rs->value(0).toLongLong());
    QCOMPARE(int(numbers.size()), 3 * kEach);
    QVERIFY(numbers.contains(1));
    QVERIFY(numbers.contains(3 * kEach));
    QCOMPARE(NextLogInCount(card), qint64(3 * kEach + 1));
}

void TstSession::busyWriterMakesUsWait()
{
    ProgramFolder folder;
    folder.createDatabase();
    const QString card = QStringLiteral("622200000000008");
    GetBalance(card);   // opened before the other program takes the lock

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--hold"), folder.path(), card, QStringLiteral("600")});
    QVERIFY(child.waitForStarted());
    QByteArray said;
    // Output can arrive in pieces, so it is collected until the whole word is there. The loop also
    // ends when nothing comes for 20 seconds, and the check after it then fails with what was
    // received.
    while (!said.contains("holding") && child.waitForReadyRead(20000))
        said += child.readAllStandardOutput();
    QVERIFY2(said.contains("holding"), said.constData());

    // The other program holds the write lock (on a server, the card's lock):
    // our posting waits for it instead of failing with "database is locked".
    QElapsedTimer clock;
    clock.start();
    {
        WriteTransaction t;
        t.lockCards({card});
        PostLedgerEntry(card, Money::fromYuan(3), LedgerAction::Withdrawal, {}, {}, 0);
        t.commit();
    }
    const qint64 waited = clock.elapsed();
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitCode(), 0);
    // The child holds the lock for 600 ms, but part of that passes before the clock starts. Half
    // of it is therefore enough to show that the write really waited.
    QVERIFY2(waited >= 300, qPrintable(QString::number(waited)));
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 2);
    // The child's 7 plus our 3. The action does not set the sign: an amount given as positive is
    // added even when it is posted as a withdrawal.
    QCOMPARE(GetBalance(card), Money::fromYuan(10));
}

// The other program keeps the lock longer than a write waits: the write gives
// up after the wait with a busy failure (explained in Chinese, nothing of it
// written), and the windows heard of the wait once from start to end.
void TstSession::busyWriterOutlastingTheWaitIsABusyRefusal()
{
    ProgramFolder folder;
    folder.createDatabase();
    const QString card = QStringLiteral("622200000000007");
    GetBalance(card);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--hold"), folder.path(), card, QString::number(DatabaseWait::kWaitMs + 2500)});
    QVERIFY(child.waitForStarted());
    QByteArray said;
    while (!said.contains("holding") && child.waitForReadyRead(20000))
        said += child.readAllStandardOutput();
    QVERIFY2(said.contains("holding"), said.constData());

    QList<DatabaseWait::Phase> heard;
    DatabaseWait::SetObserver([&heard](DatabaseWait::Phase phase) { heard.append(phase); });
    QElapsedTimer clock;
    clock.start();
    std::optional<DbError> failure;
    try {
        WriteTransaction t;
        t.lockCards({card});
        PostLedgerEntry(card, Money::fromYuan(3), LedgerAction::Withdrawal, {}, {}, 0);
        t.commit();
    } catch (const DbError &error) {
        failure = error;
    }
    const qint64 waited = clock.elapsed();
    DatabaseWait::SetObserver({});

    QVERIFY2(failure, "the write went through while the other program held the lock");
    QVERIFY2(failure->isBusy(), qPrintable(failure->message()));
    QVERIFY2(failure->message().startsWith(DbFailureExplanation(failure->failure())), qPrintable(failure->message()));
    QVERIFY2(waited >= DatabaseWait::kWaitMs - 100 && waited < DatabaseWait::kWaitMs + 2000, qPrintable(QString::number(waited)));
    QVERIFY(heard.size() >= 3);
    QCOMPARE(heard.first(), DatabaseWait::Phase::Started);
    QCOMPARE(heard.last(), DatabaseWait::Phase::Ended);
    QCOMPARE(heard.count(DatabaseWait::Phase::Started), 1);
    QCOMPARE(heard.count(DatabaseWait::Phase::Ended), 1);

    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitCode(), 0);
    // Only the other program's row.
    QCOMPARE(CountRows(QStringLiteral("tblAccount")), 1);
    QCOMPARE(GetBalance(card), Money::fromYuan(7));
}

int main(int argc, char **argv)
{
    // Decided before any application object exists, since runChild creates its own. Qt Test would
    // not know these options either. The test of argc comes first, so argv[1] is read only if it
    // was given.
    if (argc > 1 && (qstrcmp(argv[1], "--post") == 0 || qstrcmp(argv[1], "--hold") == 0))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TstSession test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_session.moc"
