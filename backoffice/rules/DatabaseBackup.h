#pragma once
// The back office's database backup: a consistent snapshot of the open
// database written beside it, never a copy of the file (a copy taken while
// another program writes can be torn).

#include <QDateTime>
#include <QString>

class clsCurrentDb;

// `databasePath` + the local time as "yyyyMMddHHmmss" + "数据库备份.mdb": the
// copy lies in the database's folder and its name begins with the database's
// whole file name. A `databasePath` that is a link stands for its target.
// For a server location the copy is a database file of the embedded engine
// named <folder>yyyyMMddHHmmss数据库备份.mdb, the folder being the setting
// "BackupFolder" when it names an existing folder, else the site folder that
// the program folder's links lead into (SiteFolderOf: for a program without
// links, the program folder).
QString BackupFileName(const QString &databasePath, const QDateTime &when);

// Writes a snapshot of `db`'s database to `copyPath`, replacing a file of that
// name: a consistent snapshot in the embedded engine's format (VACUUM INTO, or
// one read-only repeatable-read transaction of a server copied into a new
// file) written to a temporary file in the same folder, flushed to disk, then
// renamed over `copyPath`, so the name only ever shows a complete copy. Throws
// DbError (with the reason) when it fails; the temporary file is removed and
// an earlier file at `copyPath` stays as it was.
void WriteDatabaseSnapshot(clsCurrentDb &db, const QString &copyPath);
