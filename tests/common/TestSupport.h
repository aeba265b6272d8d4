#pragma once
// Test fixtures shared by every test executable: a temporary program folder, a
// fresh database in it, and recorders for the program's seams (message boxes,
// location prompt, end of the program, spreadsheet opener, program starter).

#include "data/Money.h"
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>
#include <optional>

class QWidget;

namespace TestSupport {

struct RecordedMessage {
    QString text;
    int style = 0;
    QString title;
};

// Installs itself as the message presenter for its lifetime. Answers the boxes
// with the scripted buttons in order, then with `fallbackAnswer`.
class MessageRecorder
{
public:
    explicit MessageRecorder(int fallbackAnswer = 1);
    ~MessageRecorder();
    void script(std::initializer_list<int> answers);
    void clear();
    const QList<RecordedMessage> &messages() const;
    QStringList texts() const;
    QString lastText() const;
    int count() const;

private:
    QList<RecordedMessage> m_messages;
    QList<int> m_answers;
    int m_fallback;
};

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
    // Creates "Data.mdb" with the schema in the folder and returns its path.
    QString createDatabase();
    // Stands for $XDG_CACHE_HOME: statements go to <it>/corvan/statements.
    QString cacheHome() const;

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_cache;
};

// A second connection of its own to a database file: another program (or
// another panel's posting) that writes while the code under test runs.
class OtherProgram
{
public:
    explicit OtherProgram(const QString &path);
    ~OtherProgram();
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;
    // Adds a ledger row with only the card, amount and action given.
    bool post(const QString &card, Money amount, const QString &action);

private:
    bool m_open = false;
};

// Rows for fixtures, written straight through the shared session.
int AddMember(const QString &card, const QString &pin, const QString &name = QStringLiteral("张三"),
              const QString &age = QStringLiteral("30"));
void AddOperator(const QString &name, const QString &password, int level);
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

// A left click in the middle of `widget` (fails the test when it is null).
void ClickCentre(QWidget *widget);
// Nobody logged in to the back office: the operator session variables cleared.
void ResetOperatorSession();
// Deletes every top-level window (deleting one window may delete others, its
// dialogs: they are held weakly).
void DeleteTopLevelWindows();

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
