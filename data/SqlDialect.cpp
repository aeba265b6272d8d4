#include "data/SqlDialect.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QUrl>
#include <sqlite3.h>
#include <type_traits>

#ifdef Q_OS_LINUX
#include <dlfcn.h>
#endif

// SQLite forms. Dates are stored as local-time text "yyyy-MM-dd HH:mm:ss", so
// the engine's date functions read them directly and compare them with its own
// local clock.

namespace {

// The engine's functions, taken from the engine library that Qt's driver has
// already loaded and never linked in on their own: a connection handle may only
// meet the code that made it, and a driver built with its own copy of the
// engine leaves that library unloaded, so the direct road stays closed.
struct Engine
{
    decltype(&sqlite3_prepare_v2) prepare = nullptr;
    decltype(&sqlite3_finalize) finalize = nullptr;
    decltype(&sqlite3_bind_parameter_count) parameterCount = nullptr;
    decltype(&sqlite3_bind_parameter_name) parameterName = nullptr;
    decltype(&sqlite3_bind_null) bindNull = nullptr;
    decltype(&sqlite3_bind_int) bindInt = nullptr;
    decltype(&sqlite3_bind_int64) bindInt64 = nullptr;
    decltype(&sqlite3_bind_double) bindDouble = nullptr;
    decltype(&sqlite3_bind_text16) bindText16 = nullptr;
    decltype(&sqlite3_bind_blob) bindBlob = nullptr;
    decltype(&sqlite3_step) step = nullptr;
    decltype(&sqlite3_column_count) columnCount = nullptr;
    decltype(&sqlite3_column_name) columnName = nullptr;
    decltype(&sqlite3_column_type) columnType = nullptr;
    decltype(&sqlite3_column_int64) columnInt64 = nullptr;
    decltype(&sqlite3_column_double) columnDouble = nullptr;
    decltype(&sqlite3_column_text) columnText = nullptr;
    decltype(&sqlite3_column_blob) columnBlob = nullptr;
    decltype(&sqlite3_column_bytes) columnBytes = nullptr;
    decltype(&sqlite3_errmsg) errmsg = nullptr;
    bool ready = false;
};

Engine loadEngine()
{
    Engine e;
#ifdef Q_OS_LINUX
    void *library = ::dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return e;
    bool all = true;
    const auto take = [&](auto &function, const char *name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
        all = all && function;
    };
    take(e.prepare, "sqlite3_prepare_v2");
    take(e.finalize, "sqlite3_finalize");
    take(e.parameterCount, "sqlite3_bind_parameter_count");
    take(e.parameterName, "sqlite3_bind_parameter_name");
    take(e.bindNull, "sqlite3_bind_null");
    take(e.bindInt, "sqlite3_bind_int");
    take(e.bindInt64, "sqlite3_bind_int64");
    take(e.bindDouble, "sqlite3_bind_double");
    take(e.bindText16, "sqlite3_bind_text16");
    take(e.bindBlob, "sqlite3_bind_blob");
    take(e.step, "sqlite3_step");
    take(e.columnCount, "sqlite3_column_count");
    take(e.columnName, "sqlite3_column_name");
    take(e.columnType, "sqlite3_column_type");
    take(e.columnInt64, "sqlite3_column_int64");
    take(e.columnDouble, "sqlite3_column_double");
    take(e.columnText, "sqlite3_column_text");
    take(e.columnBlob, "sqlite3_column_blob");
    take(e.columnBytes, "sqlite3_column_bytes");
    take(e.errmsg, "sqlite3_errmsg");
    // The library stays loaded for the process: the driver holds it anyway.
    e.ready = all;
#endif
    return e;
}

// Asked for only once a driver handle exists, so the driver's library is in.
const Engine &engine()
{
    static const Engine e = loadEngine();
    return e;
}

sqlite3 *engineHandle(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Null as the Qt driver binds it: an empty variant, a null string or byte array.
bool boundAsNull(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.metaType().id() == QMetaType::QString)
        return static_cast<const QString *>(value.constData())->isNull();
    if (value.metaType().id() == QMetaType::QByteArray)
        return static_cast<const QByteArray *>(value.constData())->isNull();
    return false;
}

// Binds `value` to placeholder `at` the way the Qt driver does; false, with
// nothing bound, for a kind of value it would bind in another form.
bool bindValue(const Engine &e, sqlite3_stmt *statement, int at, const QVariant &value, int &rc)
{
    if (boundAsNull(value)) {
        rc = e.bindNull(statement, at);
        return true;
    }
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Bool:
        rc = e.bindInt(statement, at, value.toInt());
        return true;
    case QMetaType::UInt:
    case QMetaType::LongLong:
        rc = e.bindInt64(statement, at, value.toLongLong());
        return true;
    case QMetaType::Double:
        rc = e.bindDouble(statement, at, value.toDouble());
        return true;
    case QMetaType::QString: {
        // The values outlive the statement, so the engine need not copy them.
        const QString *text = static_cast<const QString *>(value.constData());
        rc = e.bindText16(statement, at, text->utf16(), int(text->size() * sizeof(char16_t)), SQLITE_STATIC);
        return true;
    }
    case QMetaType::QByteArray: {
        const QByteArray *bytes = static_cast<const QByteArray *>(value.constData());
        rc = e.bindBlob(statement, at, bytes->constData(), int(bytes->size()), SQLITE_STATIC);
        return true;
    }
    default:
        return false;
    }
}

bool onlyBlanks(const char *text)
{
    for (; text && *text; ++text) {
        if (!QChar::isSpace(uchar(*text)))
            return false;
    }
    return true;
}

} // namespace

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

QString TextEqualsIgnoringCase(const QString &column)
{
    return QStringLiteral("%1 = ? COLLATE NOCASE").arg(Id(column));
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

QString LedgerOrder()
{
    // tblAccount has no key column of its own; the engine's row number counts
    // the rows in the order they were added.
    return Id(QStringLiteral("date")) + QStringLiteral(", rowid");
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

std::optional<FetchedRows> FetchAllDirect(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    sqlite3 *handle = engineHandle(db);
    if (!handle)
        return std::nullopt;
    const Engine &e = engine();
    if (!e.ready)
        return std::nullopt;

    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    if (e.prepare(handle, text.constData(), int(text.size()), &statement, &tail) != SQLITE_OK || !statement) {
        if (statement)
            e.finalize(statement);
        return std::nullopt;
    }
    const struct Finalizer {
        const Engine &e;
        sqlite3_stmt *statement;
        ~Finalizer() { e.finalize(statement); }
    } finalizer{e, statement};

    // The Qt driver refuses a second statement in the text; leave that to it.
    if (!onlyBlanks(tail))
        return std::nullopt;
    const int parameters = e.parameterCount(statement);
    if (parameters != values.size())
        return std::nullopt;
    for (int i = 0; i < parameters; ++i) {
        if (e.parameterName(statement, i + 1))   // ":name", "?1" and the like
            return std::nullopt;
        int rc = SQLITE_OK;
        if (!bindValue(e, statement, i + 1, values.at(i), rc))
            return std::nullopt;
        if (rc != SQLITE_OK)
            return std::nullopt;
    }

    FetchedRows result;
    const int columns = e.columnCount(statement);
    result.fields.reserve(columns);
    // Named as the driver names them: without double quotes.
    for (int i = 0; i < columns; ++i)
        result.fields.append(QString::fromUtf8(e.columnName(statement, i)).remove(QLatin1Char('"')));

    PackedRow::Builder row;
    for (;;) {
        const int rc = e.step(statement);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            result.rows.clear();
            result.error = QString::fromUtf8(e.errmsg(handle));
            if (result.error.isEmpty())
                result.error = QStringLiteral("SQLite error %1").arg(rc);
            break;
        }
        row.start(columns);
        for (int i = 0; i < columns; ++i) {
            switch (e.columnType(statement, i)) {
            case SQLITE_INTEGER:
                row.addInteger(e.columnInt64(statement, i));
                break;
            case SQLITE_FLOAT:
                row.addReal(e.columnDouble(statement, i));
                break;
            case SQLITE_TEXT: {
                // The text first, then its length in bytes (the engine's order).
                const auto *utf8 = reinterpret_cast<const char *>(e.columnText(statement, i));
                row.addText(utf8, e.columnBytes(statement, i));
                break;
            }
            case SQLITE_BLOB: {
                const void *bytes = e.columnBlob(statement, i);
                row.addBlob(bytes, e.columnBytes(statement, i));
                break;
            }
            default:
                row.addNull();
                break;
            }
        }
        result.rows.append(row.finish());
    }
    return result;
}

} // namespace Sql
