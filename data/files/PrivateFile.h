#pragma once
// Files that hold the ledger, its backups and the settings are readable by
// their owner only: 0600, or 0660 when the folder is a site folder shared by
// a group the operator chose (the folder is setgid), whatever the umask.

#include <QString>

// The mode a new private file in `folder` gets.
unsigned PrivateFileModeFor(const QString &folder);
// Creates `path` as a new, empty private file (fails when it exists). Returns
// "" or the system's reason.
QString CreatePrivateFile(const QString &path);
// Gives an existing file the private mode of its folder when it is open to
// others: done when this account owns it; otherwise the warning to print
// ("" when the mode was fine or has been fixed). A link stands for the file
// it leads to, and that file's own folder decides the mode.
QString TightenFileMode(const QString &path);
