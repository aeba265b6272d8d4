#include "data/SqlDialect.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

// SQLite forms. Dates are stored as local-time text "yyyy-MM-dd HH:mm:ss", so
// the engine's date functions read them directly and compare them with its own
// local clock.

namespace Sql {

QString Id(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString SameDayAsNow(const QString &column)
{
    return QStringLiteral("date(%1) = date('now','localtime')").arg(Id(column));
}

QString SameMonthAsNow(const QString &column)
{
    return QStringLiteral("strftime('%Y-%m',%1) = strftime('%Y-%m','now','localtime')").arg(Id(column));
}

QString InMonthOfThisYear(const QString &column)
{
    const QString id = Id(column);
    return QStringLiteral("strftime('%Y',%1) = strftime('%Y','now','localtime') AND "
                          "CAST(strftime('%m',%1) AS INTEGER) = ?")
        .arg(id);
}

QString ContainsCondition(const QString &column)
{
    return QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(Id(column));
}

QString ContainsPattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += QLatin1Char('%');
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

QString NowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString DriverName()
{
    return QStringLiteral("QSQLITE");
}

QString ConnectOptions()
{
    // A second program writing to the file makes us wait (up to 5 s), not fail;
    // the URI form lets the name below refuse to create a missing file.
    return QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_URI");
}

QString DatabaseNameForExistingFile(const QString &path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw");
}

QStringList SessionSetup()
{
    return {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=FULL")};
}

QString ProbeQuery()
{
    return QStringLiteral("SELECT count(*) FROM sqlite_master");
}

QStringList BeforeClose()
{
    // Undo an unfinished transaction first (an error when there is none), then
    // fold the write-ahead log into the file, so that a copy of the closed file
    // (the backup) holds every row even while other programs keep it open, and
    // so that a file moved away while open still gets its committed rows (the
    // engine skips its own checkpoint on closing a moved file).
    return {QStringLiteral("ROLLBACK"), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")};
}

QString BeginWrite()
{
    // Takes the write lock now (waiting up to the busy timeout) instead of at the
    // first write, where a deferred transaction would fail with "locked".
    return QStringLiteral("BEGIN IMMEDIATE");
}

QString CommitWrite()
{
    return QStringLiteral("COMMIT");
}

QString RollbackWrite()
{
    return QStringLiteral("ROLLBACK");
}

QString RowIdColumn()
{
    return QStringLiteral("rowid");
}

} // namespace Sql
