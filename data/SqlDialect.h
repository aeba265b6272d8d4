#pragma once
// The few bits of SQL that differ between engines, kept in one place. Every
// function returns a condition or expression text with "?" placeholders where
// noted; identifiers are double-quoted.

#include <QString>
#include <QStringList>

namespace Sql {

// Quotes an identifier: "name".
QString Id(const QString &name);
// `column` lies on the current calendar day of the local clock.
QString SameDayAsNow(const QString &column);
// `column` lies in the current calendar month (year and month) of the local clock.
QString SameMonthAsNow(const QString &column);
// `column` lies in month ? (one integer parameter, 1..12) of the current year.
QString InMonthOfThisYear(const QString &column);
// `column` contains the parameter ? literally ("%" and "_" are not wildcards):
// bind ContainsPattern(text) as the value.
QString ContainsCondition(const QString &column);
QString ContainsPattern(const QString &text);
// The current local date and time in the stored text form "yyyy-MM-dd HH:mm:ss".
QString NowText();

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

} // namespace Sql
