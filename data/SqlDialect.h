#pragma once
// The few bits of SQL that differ between engines, kept in one place. Every
// function returns a condition or expression text with "?" placeholders where
// noted; identifiers are double-quoted.

#include "data/PackedRow.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class QSqlDatabase;

namespace Sql {

// Quotes an identifier: "name".
QString Id(const QString &name);
// `column` lies on the current calendar day of the local clock.
QString SameDayAsNow(const QString &column);
// `column` lies in the current calendar month (year and month) of the local clock.
QString SameMonthAsNow(const QString &column);
// `column` lies in month ? (one integer parameter, 1..12) of the current year.
QString InMonthOfThisYear(const QString &column);
// `column` equals the parameter ? by the engine's text comparison that ignores
// letter case, whatever the column's own comparison is.
QString TextEqualsIgnoringCase(const QString &column);
// `column` contains the parameter ? literally ("%" and "_" are not wildcards):
// bind ContainsPattern(text) as the value.
QString ContainsCondition(const QString &column);
QString ContainsPattern(const QString &text);
// The current local date and time in the stored text form "yyyy-MM-dd HH:mm:ss".
QString NowText();
// The ORDER BY list that reads ledger rows (tblAccount) in posting order: by
// their date, rows of the same second in the order they were added.
QString LedgerOrder();

// How the session talks to the engine: the Qt driver, its connect options, the
// database name handed to the driver for an existing file (opened for reading
// and writing, never created), the statements run once after opening, a cheap
// query that fails at once on a file that is not a database, what to run before
// the connection closes, and the statement that begins a write transaction.
QString DriverName();
QString ConnectOptions();
QString DatabaseNameForExistingFile(const QString &path);
QStringList SessionSetup();
QString ProbeQuery();
QStringList BeforeClose();
QString BeginWrite();
QString CommitWrite();
QString RollbackWrite();
// The column that names a row of any table, as lastInsertId reports it.
QString RowIdColumn();

// Every row of one query read straight through the engine's own interface,
// which is much cheaper per cell than QSqlQuery. `values` go to the "?"
// placeholders in order, in the forms the session binds (money as units, dates
// as text). Each row keeps the engine's cells packed; a cell reads as what the
// Qt driver would give for it (qlonglong, double, QString, QByteArray), null as
// an invalid QVariant.
// nullopt, before anything has run, where this road is closed: another driver,
// an engine library other than the one the driver loaded, a statement that
// does not prepare cleanly, named or numbered placeholders, a count of values
// other than the count of placeholders, or a value of a kind not bound here.
// The caller then runs the statement through QSqlQuery, which reports any error
// in its own words. A failure while stepping through the rows gives `error`
// (the engine's text) and no rows.
struct FetchedRows {
    QStringList fields;
    QList<PackedRow> rows;
    QString error;
};
std::optional<FetchedRows> FetchAllDirect(const QSqlDatabase &db, const QString &sql, const QVariantList &values);

} // namespace Sql
