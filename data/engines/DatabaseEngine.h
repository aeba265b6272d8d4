#pragma once
// Everything that differs between the two database engines, behind one object
// chosen by the database location: a file path is the embedded SQLite engine,
// a "postgresql://" (or "postgres://") URI the PostgreSQL server engine.
// Nothing outside the engines asks which engine it runs on; the session, the
// schema, the backup and the tools ask the engine of their location what
// differs (its files, its backup place, how it takes a lost connection).

#include "data/DbError.h"
#include "data/records/PackedRow.h"
#include "data/schema/SchemaDescription.h"
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

struct FetchedRows {
    QStringList fields;
    QList<PackedRow> rows;
    QString error;       // the engine's text when stepping through the rows failed (no rows then)
    QString errorCode;   // and its native code (see DatabaseEngine::classify)
};

// The one column of a query's rows when every cell is a whole number (the
// keys of a table): the numbers alone, without rows around them.
struct FetchedIntegers {
    QList<qint64> values;
    QString error;       // as FetchedRows
    QString errorCode;
};

// What one statement run straight through the engine's client library did.
struct ExecutedStatement {
    FetchedRows rows;          // a query's columns and rows; the error, if any, is here too
    qint64 rowsAffected = -1;  // rows an INSERT, UPDATE or DELETE changed
    bool connectionLost = false;   // the connection broke, or was cut when the answer was overdue
};

// One row of a query read as a stream (DatabaseEngine::forEachRow): its cells
// as the engine handed them out, valid only while the visitor sees it (text is
// UTF-8 and need not end in a zero byte).
struct StreamedRow {
    const QStringList *fields = nullptr;   // the query's columns, the same for every row
    std::vector<PackedRow::Cell> cells;
    qint64 number = 0;                     // from 0, in the order of the query
};
// Sees one row after the other; false stops the query there. It must not
// throw, nor run anything on the connection that streams.
using RowVisitor = std::function<bool(const StreamedRow &row)>;

// What one streamed query did.
struct StreamedQuery {
    QStringList fields;
    qint64 rows = 0;          // rows the visitor saw
    bool stopped = false;     // the visitor stopped it before the last row
    QString error;            // the engine's text when the query failed (rows seen before stand)
    QString errorCode;        // and its native code (see DatabaseEngine::classify)
    bool connectionLost = false;
};

// Who ran a statement on a server: enough to find that server session again
// from another connection and make sure it can no longer commit (its text
// form goes into the in-doubt journal). Empty for the embedded engine, whose
// transactions end with their process.
struct ServerSessionId {
    QString system;          // the server cluster's identifier
    qint64 serverStart = 0;  // when the server (its postmaster) started, in µs
    qint64 pid = 0;          // the session's backend process
    qint64 sessionStart = 0; // when that backend started, in µs
    bool isEmpty() const { return pid == 0; }
    QString toText() const;
    static ServerSessionId fromText(const QString &text);
};

// Whether a lookup on another connection can be definitive about what a
// server session did.
struct SessionFence {
    enum class State {
        Fenced,     // the session is gone: nothing of it can commit any more
        ReadOnly,   // answered by a server in recovery: what is there stands, what is not may still come
        Unfenced,   // the session may still be running (or the server is another one)
    };
    State state = State::Unfenced;
    QString reason;   // why not Fenced, in Chinese
};

// A condition text with "?" placeholders and the values they take, in order.
struct SqlCondition {
    QString sql;
    QVariantList values;
};

// A trigger, rewrite rule or row-security policy on a table the program writes.
struct SchemaObject {
    QString table;   // as the program spells it (tblMember, CorvanPostings, …)
    QString name;
    QString kind;    // "trigger", "rule" or "policy"
};

// Whether the program writes `table`: the three tables and every table of its
// own (their names begin with "Corvan": the posting keys, the schema version,
// the card index and the tables the engine keeps it in). Letter case ignored.
bool IsProgramTable(const QString &table);

// Why a location cannot be used as it stands; Usable when it can.
struct LocationCheck {
    enum class Verdict { Usable, Missing, Unreachable, AuthenticationFailed, NoSchema, Refused };
    Verdict verdict = Verdict::Missing;
    QString message;   // one clear Chinese sentence for the user ("" when usable or a plain missing file)
    QString notice;    // usable, but the user is to know this (a file on a network file system)
};

class DatabaseEngine
{
public:
    virtual ~DatabaseEngine() = default;

    // "SQLite" / "PostgreSQL", for messages and test names.
    virtual QString name() const = 0;
    // ------------------------------------------------------------ what differs
    // The database is one file on this machine: the session checks that the
    // file it opened is still the one at its path, a file that went away is
    // looked for again (the location prompt), files are kept private.
    virtual bool keepsDatabaseInFile() const = 0;
    // The files that make up the database at `location` while it is in use:
    // the file itself first, then those the engine keeps beside it (its log,
    // shared memory, rollback journal). Empty where the engine keeps no file.
    virtual QStringList databaseFiles(const QString &location) const;
    // Removes them (what a creation that failed half-way left behind).
    void removeDatabaseFiles(const QString &location) const;
    // Where a file that belongs with the database goes (a backup copy): the
    // path its name is appended to, beside the file the location's links end
    // at; "" where nothing can be put beside the database (a server).
    virtual QString besideDatabase(const QString &location) const;
    // The location as a message names it: a server without secrets, a file
    // with the platform's separators.
    virtual QString displayLocation(const QString &location) const = 0;
    // The location as the location prompt may show it again after refusing
    // it: never anything that may be a password (a server location that
    // could not be taken apart is shown as far as it could).
    virtual QString shownInPrompt(const QString &location) const { return location; }
    // The location as another process is to be given it (a file's absolute
    // path; a server location as written, trimmed).
    virtual QString absoluteLocation(const QString &location) const = 0;
    // Whether `a` and `b` name the same database (a file by its canonical
    // path, through links; a server location by its text).
    virtual bool sameDatabase(const QString &a, const QString &b) const = 0;
    // Whether a session whose connection broke is opened again by itself
    // before the next operation (a server that went away may come back); a
    // file that went away is looked for again by the location prompt.
    virtual bool reopensLostSession() const = 0;

    // ------------------------------------------------------------ connections
    // Whether `location` can be opened as a Corvan database now: a file that
    // exists; a server that answers, lets us in and holds the tables.
    virtual LocationCheck checkLocation(const QString &location) const = 0;
    // Adds the Qt connection `connectionName` for `location` and opens it with
    // the session's settings. `create`: a new SQLite file may be made (the
    // server engine needs an existing, possibly empty database either way).
    // Returns "" or the reason it failed (the connection is then removed), and
    // the kind of that failure in `failure` when given.
    virtual QString open(const QString &connectionName, const QString &location, bool create,
                         DbFailure *failure = nullptr) const = 0;
    // The same for a tool that only reads (the checker, the source of a
    // copy): opening changes nothing of the database, neither its bytes nor
    // its mode or journal, and a file that is empty or no database is
    // refused as it is. A server session changes nothing by opening anyway.
    virtual QString openForReading(const QString &connectionName, const QString &location,
                                   DbFailure *failure = nullptr) const
    {
        return open(connectionName, location, false, failure);
    }
    // Statements run before the connection closes (best effort).
    virtual QStringList beforeClose() const = 0;
    // The shared session's connection: its statements with values may be
    // kept prepared between calls, until dropStatements (called before the
    // connection closes; a statement left prepared would keep it open).
    virtual void keepStatements(const QSqlDatabase &) const {}
    virtual void dropStatements(const QSqlDatabase &) const {}
    // Whether an error text of this engine means the connection itself is gone
    // (the server went away), as opposed to a failed statement.
    virtual bool isConnectionLost(const QSqlDatabase &db) const = 0;
    // The identity of the server session behind `db`, read once it is open
    // (empty where the engine has none). Throws DbError.
    virtual ServerSessionId sessionIdentity(const QSqlDatabase &db) const;
    // From another connection `db` to the same database: makes sure that the
    // session `who` can no longer commit anything (ends it and waits until it
    // is gone, at most `boundMs`). Fenced at once where the engine has no
    // sessions to end.
    virtual SessionFence fenceSession(const QSqlDatabase &db, const ServerSessionId &who, int boundMs) const;
    // On a connection `db` that found a committed row: makes sure that what
    // it saw will outlive the loss of this server (with a synchronous standby,
    // a commit of its own that waits until the standby has every earlier
    // commit too), at most `boundMs`. "" when it will; else why not.
    virtual QString confirmDurable(const QSqlDatabase &db, int boundMs) const;

    // ------------------------------------------------------------ errors
    // The kind of an error of this engine, from its native code (the embedded
    // engine's result code, a server's SQLSTATE; may be empty) and its text.
    virtual DbFailure classify(const QString &nativeCode, const QString &text) const = 0;
    // The error as the user is to read it: its kind explained in Chinese, the
    // engine's own text in brackets.
    DbError failure(const QSqlError &error) const;
    DbError failure(const QString &nativeCode, const QString &text) const;
    QString explain(const QSqlError &error) const;

    // ------------------------------------------------------------ transactions
    virtual QString beginWrite() const = 0;
    // Both engines end a transaction in the standard words.
    virtual QString commitWrite() const { return QStringLiteral("COMMIT"); }
    virtual QString rollbackWrite() const { return QStringLiteral("ROLLBACK"); }
    // Inside a write transaction: the statements that serialize every
    // check-then-post on the given cards (all of them, in one fixed order so
    // that two opposite transfers cannot deadlock) against other sessions, and
    // on the operator accounts. Each answers one value: false while another
    // session holds its lock (the caller waits a moment and asks again, up to
    // DatabaseWait::kWaitMs, so that a window stays painted meanwhile), anything else
    // once the lock is taken. Empty where the write transaction already
    // excludes every other writer.
    virtual QList<QPair<QString, QVariantList>> lockCards(const QStringList &cards) const = 0;
    virtual QList<QPair<QString, QVariantList>> lockOperators() const = 0;
    // Begins a read-only transaction that sees one consistent state of the
    // whole database (a backup, a copy, the checker).
    virtual QString beginSnapshot() const = 0;

    // ------------------------------------------------------------ SQL pieces
    // `column` (a stored date) lies on today's calendar day / in the current
    // calendar month / in month `month` (1..12) of the current year of the
    // database's clock. Ranges over the stored form with bounds computed once
    // per statement, so an index on the column serves them.
    virtual QString sameDayAsNow(const QString &column) const = 0;
    virtual QString sameMonthAsNow(const QString &column) const = 0;
    virtual SqlCondition inMonthOfThisYear(const QString &column, int month) const = 0;
    // `column` equals the parameter ? ignoring letter case.
    virtual QString textEqualsIgnoringCase(const QString &column) const = 0;
    // `column` contains the parameter ? literally; bind ContainsPattern(text).
    virtual QString containsCondition(const QString &column) const = 0;
    // The query of one page of the card picker's list: "ID" and "卡号" of the
    // members whose card number contains `text` literally, as
    // containsCondition("卡号") finds them (every member for ""), with an ID
    // above the value bound last-but-one, in ID order, at most the count bound
    // last; `values` go first. Served by the database's substring index of the
    // card numbers where it has one, so that a keystroke costs the same for a
    // text that few members have as for one that all have.
    virtual SqlCondition memberCardPage(const QString &text) const = 0;
    // A query of one row and one column: the database clock's present moment
    // in the stored form, to give several rows one and the same date.
    virtual QString currentTimestampQuery() const = 0;
    // The ledger's row order (the order rows were posted in) as an expression.
    virtual QString ledgerRowOrder() const = 0;
    // `column` (a stored date) as the text "YYYY-MM-DD HH:MM:SS", and its
    // calendar day as "YYYY-MM-DD" (NULL where it is no date).
    virtual QString momentText(const QString &column) const = 0;
    virtual QString calendarDay(const QString &column) const = 0;

    // The statement as this engine is to run it. The program's table and
    // column names match without regard to letter case, as the embedded
    // engine matches them ("tblmember", PassWord); a server folds unquoted
    // names and compares quoted ones exactly, so there they are spelled as
    // the schema spells them.
    virtual QString statementText(const QString &sql) const = 0;

    // ------------------------------------------------------------ rows
    // Every row of one query read straight through the engine's own client
    // library (much cheaper per cell than QSqlQuery); values go to the "?"
    // placeholders in order, in the forms the session binds. nullopt where this
    // road is closed (the caller then uses QSqlQuery, which reports errors in
    // its own words): before anything has run, or, for a query whose rows hold
    // a kind of cell the road cannot carry, after it ran without changing
    // anything.
    virtual std::optional<FetchedRows> fetchAll(const QSqlDatabase &db, const QString &sql,
                                                const QVariantList &values) const = 0;
    // The same road for a query of one column of whole numbers (a table's
    // keys, a million of them in a fraction of the rows' cost): nullopt also
    // for a query of more columns or a cell that is no whole number (null
    // included); the query must then be one without side effects.
    virtual std::optional<FetchedIntegers> fetchIntegers(const QSqlDatabase &db, const QString &sql,
                                                         const QVariantList &values) const = 0;
    // Any one statement run straight through the engine's client library,
    // values as for fetchAll; nullopt where this engine leaves statements to
    // the Qt driver (the caller then runs it there). On a server the answer
    // is awaited with the windows alive and at most AnswerBoundMs().
    virtual std::optional<ExecutedStatement> execute(const QSqlDatabase &db, const QString &sql,
                                                     const QVariantList &values) const;
    // Several statements at once, in order, in one round trip where the
    // engine can (a server's pipeline): one result per statement, each as
    // execute() gives it; the first that fails ends the batch, and those
    // after it come back failed too ("not run"). nullopt where the engine runs
    // statements one by one (the caller then does).
    virtual std::optional<QList<ExecutedStatement>> executeBatch(
        const QSqlDatabase &db, const QList<QPair<QString, QVariantList>> &statements) const;
    // Whether executeBatch sends a batch in one round trip.
    virtual bool takesBatches() const { return false; }
    // A statement that answers 1 when `condition` holds and otherwise fails
    // with `message` (a guard inside a batch: the statements after it, the
    // COMMIT among them, are then not run). Where the engine has no batches
    // the caller checks the answer itself; this gives the query it checks.
    virtual QPair<QString, QVariantList> guardStatement(const QString &condition, const QVariantList &values,
                                                         const QString &message) const;
    // The query of `count` new keys for ledger rows (tblAccount's rowid), in
    // one column, to be written with the rows: handed out by the server's
    // generator, or, in a file whose write transaction keeps out every other
    // writer, the next free ones.
    virtual QString newLedgerKeysQuery() const = 0;
    // Every row of one query handed to `visit` as it comes from the engine's
    // cursor, none of them kept: memory stays the same for a million rows as
    // for ten. Values as for fetchAll. On a server the rows come in libpq's
    // single-row mode; each wait for the next one is bounded by
    // AnswerBoundMs() and told to the windows (DatabaseWait.h), the time the
    // visitor takes is not. nullopt, nothing run, where this road is closed
    // (the caller then reads the rows through the Qt driver).
    virtual std::optional<StreamedQuery> forEachRow(const QSqlDatabase &db, const QString &sql,
                                                    const QVariantList &values, const RowVisitor &visit) const;
    // The statement that adds one row and hands back its generated `keyColumn`
    // ("" when the engine reports it as the last insert id instead).
    virtual QString returningKey(const QString &keyColumn) const = 0;

    // ------------------------------------------------------------ schema
    // The schema version this program writes (Schema::kVersion); older
    // databases are upgraded one step at a time, newer ones refused.
    static constexpr int kSchemaVersion = Schema::kVersion;
    // How this engine spells a column of the description in its DDL (its
    // type and default); "" for a column it keeps by itself (a file's row id).
    virtual QString columnDefinition(const Schema::Column &column) const = 0;
    // What this engine keeps of schema version `version` in its own way:
    // statements made before the version's tables and indexes, and after
    // them (the card-number index, the per-card totals and their triggers,
    // each filled from the rows already there).
    virtual QStringList versionFeaturesBefore(int version) const;
    virtual QStringList versionFeatures(int version) const = 0;
    // Whether the engine keeps the description's serverOnly tables.
    virtual bool keepsServerOnlyTables() const = 0;
    // The statements that bring a database of version `version` - 1 to
    // `version` (1: make the tables of a new database), from the
    // description and the engine's own parts; run in one transaction.
    QStringList schemaStep(int version) const;
    // Whether any of the three tables exists in the open database.
    virtual bool hasCorvanTables(QSqlDatabase db) const = 0;
    // The statements that make the tables, indexes and version mark on an
    // empty database (to be run inside one write transaction).
    virtual QList<QPair<QString, QVariantList>> schemaStatements() const = 0;
    // On a database just made: "" when it is set up as the engine needs it
    // (the embedded engine's write-ahead log), else why not.
    virtual QString newDatabaseProblem(QSqlDatabase db) const;
    // Session settings that depend on the schema, after it was made.
    virtual void afterSchemaCreated(QSqlDatabase db) const = 0;
    // Makes the schema on an open database that holds none of the three
    // tables, in one transaction. Throws DbError (also for existing tables).
    void createSchema(QSqlDatabase db) const;
    // Brings an open database to kSchemaVersion, or refuses it (DbError with a
    // clear message): a newer version, missing tables, triggers on the three
    // tables that this program did not create.
    virtual void prepareSchema(QSqlDatabase db) const = 0;
    // The same refusals for a database opened only to be read, with nothing
    // upgraded in it (an older one is read as it is). A server database is
    // brought to kSchemaVersion as by prepareSchema.
    virtual void checkSchemaForReading(QSqlDatabase db) const { prepareSchema(db); }
    // After rows were copied in with their own IDs: the generators of new IDs
    // continue after the highest one.
    virtual void afterBulkLoad(QSqlDatabase db) const = 0;
    // Brings the planner's statistics of the program's tables up to date
    // where they are missing or far behind the tables (they decide which
    // index serves a card's statement or sum): at every open, so also right
    // after an upgrade, and with `everyTable` after rows were bulk-loaded.
    // (New, empty tables are left alone: they would teach the planner nothing
    // and look analyzed afterwards.) Best effort and cheap when nothing is to do; a
    // database that cannot take them (read-only, locked past the wait, a
    // login without the right) is used as it is.
    virtual void updateStatistics(QSqlDatabase db, bool everyTable = false) const;
    // The triggers, rules and row-security policies on the tables the program
    // writes (IsProgramTable) that this program did not make, compared by
    // their exact text: each may swallow or change a posting. Throws DbError
    // when they cannot be read.
    virtual QList<SchemaObject> foreignObjects(QSqlDatabase db) const = 0;
    // Problems the engine finds in its own storage; empty when sound.
    virtual QStringList integrityProblems(QSqlDatabase db) const = 0;
    // Writes a consistent snapshot of `db` as a new SQLite database file at
    // `filePath` (which must not exist). Throws DbError.
    virtual void writeSnapshotFile(QSqlDatabase db, const QString &filePath) const = 0;
};

// True for "postgresql://" and "postgres://" locations: the one place that
// tells the engines apart by the location. Everything else asks the engine.
bool IsServerLocation(const QString &location);
// The engine that handles `location`.
const DatabaseEngine &EngineFor(const QString &location);
const DatabaseEngine &SqliteEngine();
const DatabaseEngine &PostgresEngine();

// The pattern to bind to a containsCondition: "%" + text with "\", "%", "_"
// escaped + "%".
QString ContainsPattern(const QString &text);
