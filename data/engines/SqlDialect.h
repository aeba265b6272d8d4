#pragma once
// The query pieces the rules build their statements from. Identifiers are
// double-quoted; the pieces that differ between engines come from the engine
// of the session the statement is for, handed in by the caller, so the rules
// never ask which one runs, and building a statement never opens a session
// (nor asks for the database's location).

#include "data/engines/DatabaseEngine.h"
#include <QString>
#include <QVariant>

namespace Sql {

// Quotes an identifier: "name".
QString Id(const QString &name);
// `column` lies on the current calendar day of the database's clock.
QString SameDayAsNow(const DatabaseEngine &engine, const QString &column);
// `column` lies in the current calendar month (year and month) of the database's clock.
QString SameMonthAsNow(const DatabaseEngine &engine, const QString &column);
// `column` lies in month `month` (1..12) of the current year.
SqlCondition InMonthOfThisYear(const DatabaseEngine &engine, const QString &column, int month);
// `column` equals the parameter ? by the engine's text comparison that ignores
// letter case, whatever the column's own comparison is.
QString TextEqualsIgnoringCase(const DatabaseEngine &engine, const QString &column);
// `column` contains the bound ContainsPattern(text) literally ("%" and "_" are
// not wildcards).
QString ContainsCondition(const DatabaseEngine &engine, const QString &column);
QString ContainsPattern(const QString &text);
// The ORDER BY list that reads ledger rows (tblAccount) in posting order: by
// their date, rows of the same second in the order they were added.
QString LedgerOrder(const DatabaseEngine &engine);
// The seven columns of tblAccount in table order, for every query that shows
// ledger rows (a server keeps one more, its row order, that is never shown).
QString LedgerColumns();

} // namespace Sql
