#pragma once
// The three tables, created for a new installation on either engine.

#include <QSqlDatabase>
#include <QString>

namespace Schema {

// Makes a new Corvan database at `location`: a new SQLite file (an existing
// file is refused), or the tables in an existing server database that holds
// none of them yet. The connection is closed again afterwards. Throws DbError.
void CreateDatabase(const QString &location);
// The same for a file path.
void CreateDatabaseFile(const QString &path);
// The column that identifies a row for writing back ("" when rows are never
// written back by key).
QString KeyColumn(const QString &table);

} // namespace Schema
