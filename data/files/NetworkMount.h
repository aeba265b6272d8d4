#pragma once
// Whether a path lies on a network file system. A SQLite file there is not
// safe to share (its locks and its write-ahead log need every process on one
// host), so the location prompt warns about it.

#include <QString>

// The file-system type of the mount that holds `path` when it is a network
// file system (NFS, CIFS/SMB, FUSE network mounts and the like), else "".
// `mountTable` is the text of /proc/self/mounts (read when empty).
QString NetworkFileSystemOf(const QString &path, const QString &mountTable = {});
