#include "data/SqlDialect.h"

#include "data/SchemaDescription.h"

#include "data/clsCurrentDb.h"

namespace Sql {

QString Id(const QString &name)
{
    QString quoted = name;
    // An inner quote is doubled so that it cannot end the identifier: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString SameDayAsNow(const QString &column)
{
    return CurrentDb().engine().sameDayAsNow(column);
}

QString SameMonthAsNow(const QString &column)
{
    return CurrentDb().engine().sameMonthAsNow(column);
}

SqlCondition InMonthOfThisYear(const QString &column, int month)
{
    return CurrentDb().engine().inMonthOfThisYear(column, month);
}

QString TextEqualsIgnoringCase(const QString &column)
{
    return CurrentDb().engine().textEqualsIgnoringCase(column);
}

QString ContainsCondition(const QString &column)
{
    return CurrentDb().engine().containsCondition(column);
}

QString ContainsPattern(const QString &text)
{
    // The leading :: reaches the global function; without it this one would call itself endlessly.
    return ::ContainsPattern(text);
}

QString LedgerOrder()
{
    // The engine's row order breaks ties between equal dates; SQLite yields "date", rowid.
    return Id(QStringLiteral("date")) + QStringLiteral(", ") + CurrentDb().engine().ledgerRowOrder();
}

QString LedgerColumns()
{
    QStringList quoted;
    for (const QString &column : Schema::ColumnNames(QStringLiteral("tblAccount")))
        quoted.append(Id(column));
    return quoted.join(QStringLiteral(", "));
}

} // namespace Sql
