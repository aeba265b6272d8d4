#pragma once
// The database session: one shared connection per process, to the location
// GetDatabasePath finds (a SQLite file shared by the processes of one machine,
// or a PostgreSQL server shared by several), through the engine of that
// location (DatabaseEngine.h).

#include "data/engines/DatabaseEngine.h"
#include "data/DbError.h"
#include "data/session/DatabaseWait.h"
#include "data/records/Recordset.h"
#include <QElapsedTimer>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <optional>

class clsCurrentDb final
{
    Q_DISABLE_COPY_MOVE(clsCurrentDb)

public:
    clsCurrentDb();   // runs Class_Initialize
    ~clsCurrentDb();  // runs Class_Terminate

    // Trims the text, deletes every ";" in it (values untouched), runs it with the
    // values bound to its "?" placeholders and returns the complete snapshot.
    // cursorType/lockType are kept for the callers' sake (always 1 and 3).
    RecordsetPtr OpenRecordset(const QString &sql, const QVariantList &values = {},
                               int cursorType = 1, int lockType = 3);
    // Every row of `table` (one whose key column, Schema::KeyColumn, is a whole
    // number: tblMember) in the order of its key, read as they are asked for
    // (Recordset's by-key form): only the keys are read now.
    RecordsetPtr OpenTableByKey(const QString &table);
    // Every row of `sql` (cleaned as OpenRecordset cleans it, values bound
    // alike) handed to `visit` as it comes from the engine's cursor, none of
    // them kept: an export of a million rows holds one row at a time. While
    // it runs (the visitor may keep the windows alive) every other statement
    // on the session is refused as busy, and CloseDatabase leaves the session
    // to close when it ends. Returns what the query did; throws DbError when
    // it failed (rows seen before stand).
    StreamedQuery ForEachRow(const QString &sql, const QVariantList &values, const RowVisitor &visit);
    // True while ForEachRow runs.
    bool isStreaming() const;
    // Runs a statement unchanged with its values through the Qt driver and
    // returns the executed query, for tests and tools that read its rows in
    // Qt's terms. Unlike the calls below, a server's answer is awaited
    // without a bound: the program itself uses Execute.
    QSqlQuery ExeSql(const QString &sql, const QVariantList &values = {});

    // The same for the program's hot paths (ledger postings and one-value
    // questions), through a small cache of prepared statements: the text is
    // compiled once per session. Nothing of the statement is handed out, so a
    // cached statement is never in use twice. Throw DbError like ExeSql.
    struct Outcome {
        QVariant lastInsertId;
        int rowsAffected = -1;
        QVariant returned;   // the first cell of the first row a statement gave back (RETURNING)
    };
    Outcome Execute(const QString &sql, const QVariantList &values = {});
    // Adds one row (`sql` an INSERT) and hands back its generated
    // `keyColumn` in `key`, however the engine reports it (the last insert
    // id, or the column given back).
    struct Inserted {
        int rowsAffected = -1;
        QVariant key;
    };
    Inserted Insert(const QString &sql, const QVariantList &values, const QString &keyColumn);
    // First column of the first row, typed as in a Recordset; nullopt when the
    // query gives no row. The text is used as it is (see QueryFirstValue).
    std::optional<QVariant> FirstValue(const QString &sql, const QVariantList &values = {});
    // Every column of the first row, as the driver gives them; nullopt when
    // the query gives no row.
    std::optional<QVariantList> FirstRow(const QString &sql, const QVariantList &values = {});

    // Several statements that go together, run in order: on a server in one
    // round trip (a pipeline), BEGIN of a transaction begun just before
    // included. A statement with a `guard` answers whether a condition holds
    // (DatabaseEngine::guardStatement) and ends the batch when it does not;
    // the batch then throws DbError(guard). Any other failure ends the batch
    // and is thrown as Execute throws it; what follows the failure is not run.
    struct BatchStatement {
        QString sql;
        QVariantList values;
        QString guard;   // non-empty: a guard statement, and the message of its failure
        DbFailure guardFailure = DbFailure::Unknown;   // the kind of that failure
    };
    struct BatchAnswer {
        std::optional<QVariantList> firstRow;   // a query's first row, every cell as the driver gives it
        QList<QVariantList> rows;               // all of its rows
        qint64 rowsAffected = -1;
        QVariant lastInsertId;
    };
    QList<BatchAnswer> RunBatch(const QList<BatchStatement> &statements);
    // The same for queries only (nothing in them changes the database): where
    // the connection broke before their answers came, it is opened again
    // and they are sent once more.
    QList<BatchAnswer> ReadBatch(const QList<BatchStatement> &queries);

    // Writes a consistent snapshot of the open database as a new file of the
    // embedded engine at `filePath` (which must not exist). Throws DbError.
    void WriteSnapshot(const QString &filePath);

    // Opens the file from GetDatabasePath; errors are swallowed (the connection
    // then stays closed and every later operation throws DbError).
    void Class_Initialize();
    void Class_Terminate();

    // Makes sure the session is open on the location it opened last, opening
    // it again where the connection was lost (a server that went away), never
    // prompting for a location. False (the reason in lastOpenError) when it
    // cannot be reached now.
    bool Reconnect();
    QString lastOpenError() const;

    bool isOpen() const;
    QString path() const;           // the path opened last ("" before)
    QSqlDatabase connection() const;
    // The engine of the location opened last (the embedded one before any).
    const DatabaseEngine &engine() const;
    // The server session this session runs as since it was last opened (a
    // posting whose COMMIT went unanswered names it; empty for a file).
    ServerSessionId sessionIdentity() const;

    // True while `db` is a live session object (record sets outlive sessions).
    static bool isLive(const clsCurrentDb *db);

private:
    // `sql` through the engine's own road, its failure thrown; nullopt where
    // the engine leaves the statement to the Qt driver.
    std::optional<ExecutedStatement> executeByEngine(const QString &sql, const QVariantList &values);
    // The first row of `sql`: every cell as the driver gives it, or with
    // `firstTyped` only the first cell, typed like a record set's field.
    std::optional<QVariantList> firstRow(const QString &sql, const QVariantList &values, bool firstTyped);
    friend class WriteTransaction;

    // While a statement of this session runs (and may wait for a lock), or a
    // series of attempts that belong together: the lock-wait notice, and no
    // second statement on the session from inside that wait.
    class InUse final
    {
    public:
        explicit InUse(clsCurrentDb &db);
        ~InUse();
        InUse(const InUse &) = delete;
        InUse &operator=(const InUse &) = delete;

    private:
        clsCurrentDb &m_db;
        const DatabaseWait::Scope m_wait;
    };

    // Opens again if needed, then begins a write transaction in the engine's
    // form; where the engine takes batches, its BEGIN waits to go with the
    // transaction's first statements (one round trip less).
    void beginWrite();
    // A BEGIN that waits is sent now, on its own (a statement outside a batch).
    void sendPendingBegin();
    // A batch whose answer was lost: whether its COMMIT (if any) may stand
    // is for the caller to find out.
    // `mayResend`: sending the batch again changes nothing that its first
    // sending may have done (queries; a transaction's first statements
    // without its COMMIT), so that one that broke before any answer came is
    // sent again on a new connection.
    QList<BatchAnswer> runBatch(const QList<BatchStatement> &statements, bool &lost, bool mayResend);
    // Throws DbError ("数据库未打开…", with the reason the open failed) when
    // closed, and closes the session when the file at the path is no longer
    // the file it opened (removed, moved away or replaced): the engine would go
    // on writing into the old file. A session closed so reopens at the next
    // operation outside a write transaction.
    void requireOpen();
    bool sameFileAsOpened() const;
    // Opens m_path again as Class_Initialize does, without GetDatabasePath.
    bool reopenSameLocation();
    // The same for a server location, asked again a few times when refused.
    bool reopenServer();
    // Before an operation on a server session that could not be opened: one
    // more attempt, once the pause since the last one is over (it doubles
    // with every failure, so a caller that keeps trying never spins).
    void retryServerOpen();
    // A statement of transaction control (BEGIN, COMMIT, ROLLBACK).
    void runControl(const QString &sql);
    QSqlQuery &prepared(const QString &sql);

    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        bool known = false;
    };
    static FileIdentity identityOf(const QString &path);

    QString m_connectionName;
    const DatabaseEngine *m_engine;
    QString m_path;
    QString m_openError;   // why the last Class_Initialize left the session closed
    DbFailure m_openFailure = DbFailure::Unknown;   // and what kind of failure that was
    bool m_open = false;
    bool m_fileLost = false;     // closed because the file left its path
    bool m_serverLost = false;   // the server connection broke and could not be opened again yet
    int m_writeDepth = 0;        // open WriteTransactions
    bool m_beginPending = false; // the open transaction's BEGIN waits for its first batch
    int m_inUse = 0;             // open InUse guards
    FileIdentity m_file;         // the file opened
    ServerSessionId m_identity;  // the server session opened
    QElapsedTimer m_lastServerAttempt;   // the last failed attempt to open the server session
    int m_serverPauseMs = 0;     // the pause before the next one
    QHash<QString, QSqlQuery> m_statements;   // prepared statements by text
    int m_streams = 0;                 // ForEachRow calls under way
    bool m_closeAfterStream = false;   // CloseDatabase came while one was
    friend void CloseDatabase();
};

// The shared session, created (and so opened) on first use.
clsCurrentDb &CurrentDb();
// True while the shared session exists; never creates it.
bool CurrentDbExists();
// Drops the shared session (closing it); does nothing when it does not exist.
void CloseDatabase();
