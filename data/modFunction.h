#pragma once
// Database location, title suffix and the one-value query helpers.

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <optional>

class Recordset;

// "-" + site label + "-银行ATM系统演示程序"; constant for the run.
QString GetAppTitle();

// Full path of an existing database file: "Data.mdb" in the program folder, else
// the stored "DataBaseFilePath", else asked for at the location prompt. May end
// the program (Platform::EndProgram); returns "" when that call returned (tests).
QString GetDatabasePath();

// Absent (no row) or the first column of the first row, which may be null.
using QueryResult = std::optional<QVariant>;
// Absent and null both give "".
QString ResultText(const QueryResult &result);

using Conditions = QList<QPair<QString, QVariant>>;  // column = value, all must hold
// First value of `column` in `table` for the rows meeting every condition.
QueryResult LookupField(const QString &table, const QString &column, const Conditions &conditions);
// First value of the first row of `sql` with `values` bound to its placeholders.
QueryResult QueryFirstValue(const QString &sql, const QVariantList &values = {});

// Writes every row of `records` (first to last, fields in order, no header, null
// left empty, money as numbers, dates as dates) into a new temporary .xlsx file
// and opens it (Platform::OpenSpreadsheet). An empty record set does nothing and
// keeps its position; otherwise the record set ends after its last row.
// Returns the path written ("" when nothing was written). Throws DbError when
// the file cannot be written.
QString ExportToExcel(Recordset &records);
