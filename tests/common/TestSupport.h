#pragma once
// Test fixtures shared by every test executable, without widgets: a temporary
// program folder, a fresh database in it, fixture rows, and recorders for the
// program's seams below the windows (location prompt, end of the program,
// spreadsheet opener, program starter). The tests of data/ and ledger/ link
// only this part; the windows' seams are in GuiSupport.h.

#include "data/Money.h"
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>
#include <optional>

namespace TestSupport {

// Records Platform::EndProgram calls (and returns) for its lifetime.
class EndRecorder
{
public:
    EndRecorder();
    ~EndRecorder();
    int calls() const;
    QList<int> codes() const;

private:
    QList<int> m_codes;
};

// Answers the location prompt with scripted entries (nullopt = Cancel) and
// records what each prompt showed.
class PromptScript
{
public:
    struct Shown { QString prompt, title, prefill; };
    explicit PromptScript(QList<std::optional<QString>> entries = {});
    ~PromptScript();
    void script(QList<std::optional<QString>> entries);
    const QList<Shown> &shown() const;

private:
    QList<std::optional<QString>> m_entries;
    QList<Shown> m_shown;
};

// Records the notices about database locations (Platform::NotifyLocation)
// for its lifetime.
class NoticeRecorder
{
public:
    NoticeRecorder();
    ~NoticeRecorder();
    QStringList notices() const;

private:
    QStringList m_notices;
};

// Records spreadsheets handed to the desktop opener (answers `opened`). The
// recorded files are removed when the recorder goes.
class SpreadsheetRecorder
{
public:
    explicit SpreadsheetRecorder(bool opened = true);
    ~SpreadsheetRecorder();
    QStringList paths() const;

private:
    QStringList m_paths;
    bool m_opened;
};

// Records programs started (answers `started`).
class StarterRecorder
{
public:
    explicit StarterRecorder(bool started = true);
    ~StarterRecorder();
    QList<QStringList> commands() const;   // program first, then arguments

private:
    QList<QStringList> m_commands;
    bool m_started;
};

// The engine the database tests of this run use: the embedded one, or the
// PostgreSQL server that the test command started (CORVAN_TEST_ENGINE=
// postgresql, with CORVAN_TEST_PG naming a database of that server where new
// databases may be made).
bool OnServer();
QString EngineName();   // "SQLite" or "PostgreSQL"
// A new, empty database on the test server (name "corvan_t_<pid>_<n>") and
// its location; fails the whole run when the server cannot be reached.
QString NewServerDatabase(const QString &templateName = {});
void DropServerDatabase(const QString &location);
// Skips the current test function (reported as a skip) on the server engine,
// for checks of what only a database file has (file modes, damaged or moved
// files, the write-ahead log).
#define CORVAN_ONLY_ON_SQLITE(why)                                                              \
    do {                                                                                           \
        if (TestSupport::OnServer())                                                               \
            QSKIP("only the embedded engine keeps its database in a file: " why);                 \
    } while (false)

// For checks of what only a server does (its connections, the network).
#define CORVAN_ONLY_ON_SERVER()                                                                    \
    do {                                                                                           \
        if (!TestSupport::OnServer())                                                              \
            QSKIP("only a database server is reached over a network connection");                 \
    } while (false)

// A temporary program folder for the test's lifetime; the shared session is
// closed on entry and exit so that each test starts from nothing. Statement
// files go below a temporary cache folder of its own.
class ProgramFolder
{
public:
    ProgramFolder();
    ~ProgramFolder();
    QString path() const;                  // ends in "/"
    QString file(const QString &name) const;
    // Creates the test's database with the schema and returns its location:
    // "Data.mdb" in the folder, or on the test server a new database whose
    // URI the folder's settings file names (DataBaseFilePath).
    QString createDatabase();
    // The location createDatabase made ("" before).
    QString databaseLocation() const;
    // The test's database as a copy of `source` (a DatabaseTemplate).
    QString createDatabaseFrom(const class DatabaseTemplate &source);
    // Creates "Data.mdb" in the original program's layout (CreateOriginalLayoutDatabase).
    QString createOriginalLayoutDatabase();
    // Stands for $XDG_CACHE_HOME: statements go to <it>/corvan/statements.
    QString cacheHome() const;

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_cache;
    QString m_location;
    bool m_ownsLocation = true;   // dropped with the folder (a server database)
};

// A fixture database made once and copied for every case: the file's bytes,
// or on the server the rows of its tables, loaded into one working database
// (dropped with this object) for every case afresh: a new database per case
// would cost a tenth of a second each.
class DatabaseTemplate
{
public:
    // Takes the database of `folder` (closing the shared session).
    explicit DatabaseTemplate(ProgramFolder &folder);
    ~DatabaseTemplate();
    DatabaseTemplate(const DatabaseTemplate &) = delete;
    DatabaseTemplate &operator=(const DatabaseTemplate &) = delete;

private:
    friend class ProgramFolder;
    QByteArray m_bytes;       // the embedded engine's file
    QString m_serverName;     // the server's working database
    struct Table {
        QString name;
        QStringList columns;
        QList<QVariantList> rows;
    };
    QList<Table> m_tables;    // the fixture's rows on the server
};

// A second connection of its own to a database: another program (or another
// panel's posting) that writes while the code under test runs.
class OtherProgram
{
public:
    explicit OtherProgram(const QString &location);
    ~OtherProgram();
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;
    // Adds a ledger row with only the card, amount and action given.
    bool post(const QString &card, Money amount, const QString &action);
    // The amounts of the card's ledger rows in the order they were added,
    // joined by ",".
    QString amounts(const QString &card);
    // Runs one statement as it stands; true when it ran.
    bool exec(const QString &sql);

private:
    bool m_open = false;
};

// The columns of `table` in the order the engine's catalogue lists them.
QStringList TableColumns(const QString &table);
// Turns the shared session's database back into what schema version
// `version` left (the objects of every later version removed, its version
// mark set); the next session opened on it upgrades it.
void MakeOlderDatabase(int version);
// The cards whose total in CorvanCardTotals differs from the fresh sum of
// their ledger rows (or that have one without the other), through the shared
// session; empty when every total is right.
QStringList CardsWithWrongTotals();
// Makes every INSERT of a ledger row with Action `action` (every one for "")
// fail with an error of the database, as a damaged or full database would (a
// trigger of the test's own).
void PlantFailingLedgerInsert(const QString &action);
// Plants, through the shared session, what someone with access to the database
// could plant to make a write do nothing without an error: on the embedded
// engine a BEFORE trigger with RAISE(IGNORE); on the server a BEFORE trigger
// whose function returns NULL, or (`asRule`) a rewrite rule DO INSTEAD NOTHING.
// `when` narrows it to some rows (a condition on NEW, "" for all). Returns the
// name of the planted trigger or rule.
QString PlantSwallowedLedgerInsert(const QString &when = {}, bool asRule = false);
QString PlantSwallowedMemberUpdate(bool asRule = false);
// Removes such an object again through a connection of its own (the session
// refuses to open a database that carries one).
void RemovePlanted(const QString &location, const QString &name, const QString &table, bool asRule = false);
// A database file as the original program left it: the three tables with
// their columns, but none of this program's comparisons or indexes, to be
// filled with passwords in the clear (AddMemberStoredAs, AddOperatorStoredAs).
void CreateOriginalLayoutDatabase(const QString &path);

// Rows for fixtures, written straight through the shared session.
int AddMember(const QString &card, const QString &pin, const QString &name = QStringLiteral("张三"),
              const QString &age = QStringLiteral("30"));
void AddOperator(const QString &name, const QString &password, int level);
// The same with the password column written as given (a password in the
// clear, an empty text, null), not hashed.
int AddMemberStoredAs(const QString &card, const QVariant &storedPassword, const QString &name = QStringLiteral("张三"),
                      const QString &age = QStringLiteral("30"));
void AddOperatorStoredAs(const QString &name, const QVariant &storedPassword, int level);
// Adds a ledger row with an explicit date ("" = now) for fixtures of other days.
void AddLedgerRow(const QString &card, Money amount, int action, const QString &flagCardID = {},
                  const QString &managerID = {}, qint64 logInCount = 0, const QString &dateText = {});
int CountRows(const QString &table);

// Every table and index of the open database with every row (cells as text,
// "<null>" for NULL), in a form that compares exactly; an index reads as an
// empty list.
using DatabaseSnapshot = QMap<QString, QList<QStringList>>;
DatabaseSnapshot SnapshotDatabase();
// `after` equals `before` except for rows added at the end of `table`;
// returns those rows (or one row that names what else changed).
QList<QStringList> AddedRows(const DatabaseSnapshot &before, DatabaseSnapshot after, const QString &table);
// The posting keys (CorvanPostings) that `after` has beyond `before`; `after`
// is given `before`'s keys again, so that the rest compares as usual.
QList<QStringList> TakePostingKeys(DatabaseSnapshot &after, const DatabaseSnapshot &before);

// Nobody logged in to the back office: the operator session variables cleared.
void ResetOperatorSession();
// Runs `program` to its end (10 s at most) and returns true when it ended with
// exit code 0; its output (both channels) in `output`.
bool RunCommand(const QString &program, const QStringList &args, QString *output = nullptr);
// Makes `dir` read-only in place with a read-only bind mount (as root the
// permission bits are ignored, so chmod would prove nothing; files already
// open for writing stay writable). Empty on success, else why it could not be
// done. Unmount(dir) undoes it.
QString MountReadOnly(const QString &dir);
void Unmount(const QString &dir);

// Reads a sheet back with python3-openpyxl: rows of cell texts ("" for empty);
// numbers as Python prints them, dates as ISO text. Fails the test on error.
QList<QStringList> ReadXlsx(const QString &path);
// The same cells' Python types ("int", "float", "str", "datetime", "NoneType").
QList<QStringList> ReadXlsxTypes(const QString &path);
// Cell texts of another sheet (0 = the first).
QList<QStringList> ReadXlsxSheet(const QString &path, int sheet);
// Rows and columns in use on every sheet, in sheet order, without reading the cells.
QList<QPair<int, int>> XlsxSheetSizes(const QString &path);

} // namespace TestSupport
