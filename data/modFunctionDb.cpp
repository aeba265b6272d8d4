// The one-value query helpers of modFunction (the database location and the
// title live in modFunction.cpp).

#include "data/Recordset.h"
#include "data/SqlDialect.h"
#include "data/clsCurrentDb.h"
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
    RecordsetPtr records = CurrentDb().OpenRecordset(sql, values);
    QueryResult result;
    if (records->RecordCount() != 0 && records->fieldCount() > 0)
        result = records->valueAt(0, 0);
    records->Close();
    return result;
}
