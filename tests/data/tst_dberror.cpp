// Failed database operations read clearly: each engine sorts its own errors
// (result codes, SQLSTATEs, the client library's words) into the kinds the
// program explains in Chinese, and a message names the kind once, with the
// engine's own text after it in brackets.

#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"

#include <QSqlError>
#include <QTest>

// Checks how errors from the two database engines are sorted into DbFailure kinds and how the
// resulting sentence is put together. The table tests feed a code and a text to classify(), row by
// row, and compare the kind that comes back. The other tests start from a QSqlError or from a kind
// alone and look at the message, the explanation and isBusy(). No connection is opened, so the
// errors are made by hand. The declaration lets DbFailure travel through a QVariant, which QTest's
// data columns and QFETCH rely on.
Q_DECLARE_METATYPE(DbFailure)

class tst_DbError final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot ending in _data with the slot of the same name without it and runs the
    // latter once per row, so both names must change together.
    void embeddedEngineKinds_data();
    void embeddedEngineKinds();
    void serverKinds_data();
    void serverKinds();
    void messageNamesKindOnceWithEngineTextInBrackets();
    void everyKnownKindIsExplained();
    void busyKinds();
};

void tst_DbError::embeddedEngineKinds_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<DbFailure>("kind");

    QTest::newRow("busy") << "5" << "database is locked" << DbFailure::Busy;
    QTest::newRow("locked table") << "6" << "database table is locked" << DbFailure::Busy;
    // An extended result code keeps the primary code in its low byte: 5 | (2 << 8) is 517, and 517
    // & 0xFF is 5 again. A classifier comparing the whole number with 5 would miss this row.
    QTest::newRow("busy, extended code") << QString::number(5 | (2 << 8)) << "database is locked" << DbFailure::Busy;
    QTest::newRow("disk full") << "13" << "database or disk is full" << DbFailure::DiskFull;
    QTest::newRow("read-only") << "8" << "attempt to write a readonly database" << DbFailure::ReadOnly;
    QTest::newRow("not a database") << "26" << "file is not a database" << DbFailure::NotADatabase;
    // Code 11 shares a kind with code 26: a damaged file and a file of another format get the same
    // explanation.
    QTest::newRow("corrupt") << "11" << "database disk image is malformed" << DbFailure::NotADatabase;
    QTest::newRow("cannot open") << "14" << "unable to open database file" << DbFailure::FileGone;
    QTest::newRow("disk I/O") << "10" << "disk I/O error" << DbFailure::DiskError;
    // A broken constraint or a syntax error is no fault of the file or the disk, so it stays
    // Unknown and the engine's own text has to carry the meaning.
    QTest::newRow("constraint") << "19" << "UNIQUE constraint failed: tblMember.卡号" << DbFailure::Unknown;
    QTest::newRow("syntax") << "1" << "near \"SELEC\": syntax error" << DbFailure::Unknown;
    // Without a code (a text of the engine's own functions), by its words.
    QTest::newRow("busy by text") << "" << "database is locked" << DbFailure::Busy;
    QTest::newRow("full by text") << "" << "database or disk is full" << DbFailure::DiskFull;
    QTest::newRow("not a database by text") << "" << "file is not a database" << DbFailure::NotADatabase;
    QTest::newRow("unknown text") << "" << "integer overflow" << DbFailure::Unknown;
}

void tst_DbError::embeddedEngineKinds()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(DbFailure, kind);
    QCOMPARE(SqliteEngine().classify(code, text), kind);
    // failure() must reach the same kind as classify() for the same code and text, so the two
    // entry points cannot drift apart.
    QCOMPARE(SqliteEngine().failure(code, text).failure(), kind);
}

void tst_DbError::serverKinds_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<DbFailure>("kind");

    QTest::newRow("lock timeout") << "55P03" << "ERROR:  canceling statement due to lock timeout" << DbFailure::LockTimeout;
    // A deadlock and a serialization conflict count as LockTimeout too, which also makes isBusy()
    // true for them.
    QTest::newRow("deadlock") << "40P01" << "ERROR:  deadlock detected" << DbFailure::LockTimeout;
    QTest::newRow("serialization") << "40001" << "ERROR:  could not serialize access" << DbFailure::LockTimeout;
    QTest::newRow("disk full") << "53100" << "ERROR:  could not extend file: No space left on device"
                               << DbFailure::DiskFull;
    QTest::newRow("read-only") << "25006" << "ERROR:  cannot execute INSERT in a read-only transaction"
                               << DbFailure::ReadOnly;
    QTest::newRow("connection failure") << "08006" << "connection failure" << DbFailure::ConnectionLost;
    QTest::newRow("admin shutdown") << "57P01" << "FATAL:  terminating connection due to administrator command"
                                    << DbFailure::ConnectionLost;
    // As with the embedded engine, a duplicate key has no kind of its own.
    QTest::newRow("unique violation") << "23505" << "ERROR:  duplicate key value" << DbFailure::Unknown;
    // The client library's words when the connection broke before an answer.
    QTest::newRow("closed unexpectedly") << "" << "server closed the connection unexpectedly" << DbFailure::ConnectionLost;
    // With an empty code only the words can decide, so these rows depend on the client library's
    // English wording.
    QTest::newRow("no connection") << "" << "no connection to the server" << DbFailure::ConnectionLost;
    QTest::newRow("unknown") << "" << "something else" << DbFailure::Unknown;
}

void tst_DbError::serverKinds()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(DbFailure, kind);
    QCOMPARE(PostgresEngine().classify(code, text), kind);
}

void tst_DbError::messageNamesKindOnceWithEngineTextInBrackets()
{
    // The arguments are driver text, database text, error type and native code. The driver's
    // "Unable to fetch row" must not show up in the message compared below, while code "5" decides
    // the kind.
    const QSqlError locked(QStringLiteral("Unable to fetch row"), QStringLiteral("database is locked"),
                           QSqlError::StatementError, QStringLiteral("5"));
    const DbError error = SqliteEngine().failure(locked);
    QCOMPARE(error.failure(), DbFailure::Busy);
    QVERIFY(error.isBusy());
    QCOMPARE(error.message(), DbFailureExplanation(DbFailure::Busy) + QStringLiteral("（database is locked）"));
    // explain() is the short road from a QSqlError to the same sentence that failure() stores in
    // the error.
    QCOMPARE(SqliteEngine().explain(locked), error.message());
    // Neither the old prefixes nor the engine's text twice.
    QVERIFY(!error.message().contains(QStringLiteral("失败：")));
    QCOMPARE(error.message().count(QStringLiteral("database is locked")), 1);

    // A server's text over several lines is one line in the message.
    QCOMPARE(DbFailureMessage(DbFailure::LockTimeout, QStringLiteral("ERROR:  canceling statement\n(55P03)")),
             DbFailureExplanation(DbFailure::LockTimeout) + QStringLiteral("（ERROR: canceling statement (55P03)）"));
    // No kind known: a sentence that says so, then the text.
    QCOMPARE(DbFailureMessage(DbFailure::Unknown, QStringLiteral("integer overflow")),
             QStringLiteral("数据库报告了错误。（integer overflow）"));
    // No text: the explanation alone, without empty brackets.
    QCOMPARE(DbFailureMessage(DbFailure::DiskFull, QString()), DbFailureExplanation(DbFailure::DiskFull));
}

void tst_DbError::everyKnownKindIsExplained()
{
    for (const DbFailure kind : {DbFailure::Busy, DbFailure::LockTimeout, DbFailure::DiskFull, DbFailure::ReadOnly,
                                 DbFailure::Unreadable, DbFailure::NotADatabase, DbFailure::FileGone,
                                 DbFailure::DiskError, DbFailure::ConnectionLost}) {
        const QString text = DbFailureExplanation(kind);
        QVERIFY(!text.isEmpty());
        // Chinese, for the people at the counter.
        QVERIFY2(text.at(0).unicode() >= 0x4E00, qPrintable(text));
    }
    QVERIFY(DbFailureExplanation(DbFailure::Unknown).isEmpty());
    QVERIFY(DbFailureExplanation(DbFailure::OutOfRange).isEmpty());
}

void tst_DbError::busyKinds()
{
    // Busy and LockTimeout are the two kinds that count as busy; the loop below holds the
    // remaining ones to false.
    QVERIFY(DbError(QString(), DbFailure::Busy).isBusy());
    QVERIFY(DbError(QString(), DbFailure::LockTimeout).isBusy());
    for (const DbFailure kind : {DbFailure::Unknown, DbFailure::DiskFull, DbFailure::ReadOnly, DbFailure::NotADatabase,
                                 DbFailure::FileGone, DbFailure::DiskError, DbFailure::ConnectionLost,
                                 DbFailure::OutOfRange})
        QVERIFY(!DbError(QString(), kind).isBusy());
    // An error made from a text alone defaults to Unknown, and so is not taken for a busy
    // database.
    QCOMPARE(DbError(QStringLiteral("x")).failure(), DbFailure::Unknown);
}

// Sorting codes and building strings needs no window system, so a core application is enough.
QTEST_GUILESS_MAIN(tst_DbError)
#include "tst_dberror.moc"
