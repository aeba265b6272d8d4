// The one-value query helpers of modFunction (the database location and the
// title live in modFunction.cpp).

#include "data/records/Recordset.h"
#include "data/engines/SqlDialect.h"
#include "data/session/clsCurrentDb.h"
#include "data/modFunction.h"

QString ResultText(const QueryResult &result)
{
    if (!result)
        return {};
    return Recordset::displayText(*result);
}

QueryResult LookupField(const QString &table, const QString &column, const Conditions &conditions)
{
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(Sql::Id(column), Sql::Id(table));
    QVariantList values;
    QStringList where;
    for (const auto &[name, value] : conditions) {
        where.append(Sql::Id(name) + QStringLiteral(" = ?"));
        values.append(value);
    }
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    return QueryFirstValue(sql, values);
}

QueryResult QueryFirstValue(const QString &sql, const QVariantList &values)
{
    // The text as OpenRecordset takes it (trimmed, every ";" deleted); only the
    // first value is needed, so no snapshot is built.
    QString text = sql.trimmed();
    text.remove(QLatin1Char(';'));
    return CurrentDb().FirstValue(text, values);
}
