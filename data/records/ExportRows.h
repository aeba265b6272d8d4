#pragma once
// The rows of a record set as an export or a printout shows them: the record
// set's visible rows in its order, every field in field order, with the cells
// of masked fields (a password column) replaced. It reads the record set in
// place and copies no row; the text of a cell is the record set's own
// (Recordset::displayText), so a printout reads as the grid does.

#include "data/records/Recordset.h"

#include <QHash>
#include <QString>
#include <QVariant>

// Field position -> the text shown for each of its non-empty cells.
using MaskedFields = QHash<int, QString>;

class ExportRows final
{
public:
    ExportRows(RecordsetPtr records, MaskedFields masked = {});

    int rowCount() const;
    int columnCount() const;
    const Recordset &records() const;

    bool isMasked(int column) const;
    QString maskText(int column) const;
    // A masked field's cell with this value shows the mask (an empty or null
    // one stays empty).
    static bool showsMask(const QVariant &value);

    // The cell's typed value; a masked cell gives its text.
    QVariant value(int row, int column) const;
    // The cell's text as every printout shows it.
    QString text(int row, int column) const;

private:
    RecordsetPtr m_records;
    MaskedFields m_masked;
};
