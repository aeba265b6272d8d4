#pragma once
// Whole databases moved between locations of either engine: a site that
// outgrows one machine copies its file to a server, a server is copied to a
// file for a restore, a laptop demo, or the back office's backup. Every ID is
// kept (members, the ledger's row order), and the copy is verified: row counts
// and the sum of Momeny per card must match.

#include <QSqlDatabase>
#include <QString>

class DatabaseEngine;

struct CopyReport {
    qint64 members = 0;
    qint64 ledgerRows = 0;
    qint64 operators = 0;
};

// Copies every row of `from` into `to`, which holds none of the three tables:
// the source is read in one consistent snapshot, the destination's schema and
// rows are written in one transaction and committed only after the check.
// Throws DbError (the destination then holds nothing new).
CopyReport CopyDatabase(QSqlDatabase from, const DatabaseEngine &fromEngine, QSqlDatabase to,
                        const DatabaseEngine &toEngine);

// A new embedded-engine file at `filePath` (which must not exist) holding a
// copy of `from`. The file is removed again when the copy fails. Throws DbError.
CopyReport CopyIntoNewFile(QSqlDatabase from, const DatabaseEngine &fromEngine, const QString &filePath);
