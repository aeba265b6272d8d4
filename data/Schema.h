#pragma once
// The three tables, created for a new installation.

#include <QSqlDatabase>
#include <QString>

namespace Schema {

// Creates tblMember, tblAccount and tblUser with their indexes on `db`.
// Throws DbError on failure.
void Create(QSqlDatabase db);
// Creates a new database file at `path` with the schema; refuses an existing
// file (DbError). The file is closed again afterwards.
void CreateDatabaseFile(const QString &path);
// The column that identifies a row for writing back ("" when rows are never
// written back by key).
QString KeyColumn(const QString &table);

} // namespace Schema
