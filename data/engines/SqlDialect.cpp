#include "data/engines/SqlDialect.h"

#include "data/schema/SchemaDescription.h"

namespace Sql {

QString Id(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString SameDayAsNow(const DatabaseEngine &engine, const QString &column)
{
    return engine.sameDayAsNow(column);
}

QString SameMonthAsNow(const DatabaseEngine &engine, const QString &column)
{
    return engine.sameMonthAsNow(column);
}

SqlCondition InMonthOfThisYear(const DatabaseEngine &engine, const QString &column, int month)
{
    return engine.inMonthOfThisYear(column, month);
}

QString TextEqualsIgnoringCase(const DatabaseEngine &engine, const QString &column)
{
    return engine.textEqualsIgnoringCase(column);
}

QString ContainsCondition(const DatabaseEngine &engine, const QString &column)
{
    return engine.containsCondition(column);
}

QString ContainsPattern(const QString &text)
{
    return ::ContainsPattern(text);
}

QString LedgerOrder(const DatabaseEngine &engine)
{
    return Id(QStringLiteral("date")) + QStringLiteral(", ") + engine.ledgerRowOrder();
}

QString LedgerColumns()
{
    QStringList quoted;
    for (const QString &column : Schema::ColumnNames(QStringLiteral("tblAccount")))
        quoted.append(Id(column));
    return quoted.join(QStringLiteral(", "));
}

} // namespace Sql
