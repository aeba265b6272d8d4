#pragma once
// Database location, title suffix and the one-value query helpers.

#include "data/records/ExportRows.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <optional>

class QObject;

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

struct ExportOptions {
    MaskedFields masked;        // fields printed masked (the member window's password column)
    QObject *owner = nullptr;   // the window that asked: a preview or progress dialog is its
};

// Hands every row of `records` (first to last, fields in order, no header, null
// left empty, money as numbers, dates as dates) to the user: where the desktop
// has no spreadsheet program, in a printable preview that reads the record set
// itself (Platform::PreviewRecords; no file is written); otherwise written
// straight from the record set into a new .xlsx file in the statement folder
// (data/StatementFiles), rows beyond one sheet on the next, and opened
// (Platform::OpenSpreadsheet). A long write can be cancelled (Platform::Progress):
// nothing is left behind then. An empty record set does nothing and keeps its
// position; otherwise the record set ends after its last row, cancelled or not.
// Returns the path written ("" for a preview, a cancel or an empty record set).
// Throws SpreadsheetError when the file cannot be written or nothing can show it.
QString ExportToExcel(Recordset &records, const ExportOptions &options = {});

struct QueryExport {
    qint64 rows = 0;   // rows the query gave; 0: nothing was written, started or shown
    QString path;      // the file written and opened ("" for none: no rows, or cancelled)
};
// The rows of the query `sql` (values bound to its "?" placeholders; every
// column in order) into a new .xlsx file, cell for cell as ExportToExcel
// writes a record set's, but streamed from the engine's cursor
// (clsCurrentDb::ForEachRow): each row is written as it comes and dropped, so
// that memory stays flat however long the statement. The file is made at the
// first row; the watcher (Platform::Progress) is told the rows as they go,
// without a total until the last; a cancel leaves nothing behind. Throws
// DbError when reading fails (nothing is left behind then either), and
// SpreadsheetError as ExportToExcel. The preview road is the caller's
// (Platform::PreviewWanted): a preview reads a record set.
QueryExport ExportQueryToExcel(const QString &sql, const QVariantList &values, const ExportOptions &options = {});
