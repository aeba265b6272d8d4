#pragma once
// The ledger's invariants, checked on a database file on its own or together
// with the journals of a stress run.

#include "Journal.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace Stress {

struct LedgerRow
{
    qint64 rowid = 0;
    QString card;
    qint64 units = 0;       // Momeny, ten-thousandths
    QString action;
    QString flag;           // FlagCardID
    QString manager;        // ManagerID
    qint64 session = 0;     // LogInCount, null as 0
    QString date;           // as stored
    QString day;            // calendar day of `date`
    bool amountValid = true;
};
QString DescribeRow(const LedgerRow &row);

struct Violation
{
    QString kind;           // short name: negative-balance, day-limit, ...
    QString text;
    QList<LedgerRow> rows;
};

// One worker process of a run: its journal and how it ended.
struct WorkerRecord
{
    QString journalPath;
    int worker = 0;
    int incarnation = 0;
    bool killed = false;     // the parent killed it on purpose
    bool crashed = false;    // it died without being killed
    int exitCode = 0;
};

struct RunRecord
{
    qint64 firstRowid = 1;   // rows from here on were written by the run
    QList<WorkerRecord> workers;
    // The members (ID, card number) when the run began, when known: the
    // ledger's history then stays with them (no card number re-bound).
    bool membersKnown = false;
    QMap<qint64, QString> members;
};

struct CheckReport
{
    QList<Violation> violations;
    QStringList notes;       // facts worth showing that are no violation
    qint64 rowsChecked = 0;
    // Filled when journals were given.
    qint64 operations = 0;   // operations with an outcome (ok, refused, error)
    qint64 refusals = 0;
    QMap<QString, qint64> refusalsByKind;   // "<op> <kind>"
    QMap<QString, qint64> successesByOp;
    qint64 inFlight = 0;     // operations cut short by a kill
    // Postings whose COMMIT went unanswered, by how the worker resolved
    // them: "posted", "absent", "unknown" (left unresolved: may have posted).
    qint64 roundTrips = 0;   // the workers' round trips to a server, in all
    QMap<QString, qint64> inDoubt;
    QMap<QString, qint64> inDoubtByKind;   // "op state": the same by operation
    QList<qint64> withdrawalMicros;   // each posted withdrawal, first check to commit
    // Each posting told success: when it was sent to the database and when
    // its worker was told it stood (ms since the epoch; sent 0: not known).
    struct PostingMoment {
        qint64 sentMs = 0;
        qint64 toldMs = 0;
    };
    QList<PostingMoment> postingMoments;
    // Posting keys of the journals against the ledger's: -1 when the
    // journals carried none (a run of an older tool).
    qint64 keysChecked = -1;
    qint64 acknowledgedLost = 0;   // told success, key not in the ledger
    qint64 absentFound = 0;        // told nothing was posted, key in the ledger
    // Keys whose outcome the worker never learnt (cut short, an error, given
    // up asking), by what the ledger shows now: "posted", "not posted".
    QMap<QString, qint64> unknownKeys;
    QStringList summary;     // per kind: told success against rows found
    QString fatal;           // the file could not be checked at all
};

// Opens `databasePath` with a connection of its own (the shared session is not
// touched) and checks every invariant; with `run`, also the journals.
CheckReport CheckDatabase(const QString &databasePath, const RunRecord *run = nullptr);

// The record of a run kept in its work folder ("run.txt").
bool WriteRunRecord(const QString &folder, const RunRecord &run);
// Reads it back; false (with `error`) when it is missing or damaged.
bool ReadRunRecord(const QString &folder, RunRecord &run, QString &error);

// Prints the violations (with their rows), notes and summary.
void PrintReport(const CheckReport &report, QTextStream &out);

// The run's postings around outside events: `eventsPath` holds lines
// "loss <epoch-ms> <what> <how>" (a server lost, written by the one who took
// it away). Per loss: the time to the first posting that was sent after it
// and that a worker was told stood (one sent before may still be answered
// a moment after, from the old server), and the postings per second in the
// 10 s before the loss and in the 10 s from that first posting on; then the
// median and the worst.
// Lines to print, each beginning with "failover: ".
QStringList OutageFigures(const CheckReport &report, const QString &eventsPath);

// The postings (withdrawals, transfers, deposits told success) of the report.
qint64 Postings(const CheckReport &report);
// The `share` quantile (0..1] of `values`, by the nearest rank; 0 for none.
qint64 Quantile(QList<qint64> values, double share);

} // namespace Stress

namespace Stress {
// The rowid the next ledger row of `databasePath` will get at the earliest
// (1 + the largest now); 1 for an empty ledger, 0 when the file cannot be read.
qint64 NextLedgerRowid(const QString &databasePath);
// Notes the members of `databasePath` in `run`; false when they cannot be read.
bool ReadMembersAtStart(const QString &databasePath, RunRecord &run);
} // namespace Stress
