#pragma once
// Where statement spreadsheets go: a folder of the user's own,
// $XDG_CACHE_HOME/corvan/statements (~/.cache/corvan/statements when the
// variable is unset or not an absolute path), readable by its owner only.
// Statements are never put into the shared temporary folder: they carry card
// numbers and every movement of a card.

#include <QDateTime>
#include <QString>

// The folder for the given environment; "" when neither gives a place.
QString StatementFolderFor(const QString &xdgCacheHome, const QString &home);

// The folder of this run (Platform::SetCacheHomeOverride for tests), created
// 0700 whatever the umask, and tightened to 0700 when it exists more open.
// Throws SpreadsheetError when there is no such place, it cannot be made, or
// it belongs to someone else.
QString PrepareStatementFolder();

// Removes the files of the folder last changed more than a day before `now`
// (links by their own age, their targets left alone); returns how many went.
// Subfolders are not touched, and a folder that does not exist is not made.
// Never throws (called at program start).
int RemoveOldStatements(const QDateTime &now = QDateTime::currentDateTime());

// The name every statement file starts with.
inline constexpr const char *kStatementFilePrefix = "corvan-";
