#include "data/records/ExportRows.h"

ExportRows::ExportRows(RecordsetPtr records, MaskedFields masked)
    : m_records(std::move(records)), m_masked(std::move(masked))
{
}

int ExportRows::rowCount() const
{
    return m_records ? m_records->RecordCount() : 0;
}

int ExportRows::columnCount() const
{
    return m_records ? m_records->fieldCount() : 0;
}

const Recordset &ExportRows::records() const
{
    return *m_records;
}

bool ExportRows::isMasked(int column) const
{
    return m_masked.contains(column);
}

QString ExportRows::maskText(int column) const
{
    return m_masked.value(column);
}

bool ExportRows::showsMask(const QVariant &value)
{
    return !Recordset::displayText(value).isEmpty();
}

QVariant ExportRows::value(int row, int column) const
{
    if (!m_records)
        return {};
    QVariant cell = m_records->valueAt(row, column);
    if (isMasked(column))
        return showsMask(cell) ? QVariant(maskText(column)) : QVariant();
    return cell;
}

QString ExportRows::text(int row, int column) const
{
    return Recordset::displayText(value(row, column));
}
