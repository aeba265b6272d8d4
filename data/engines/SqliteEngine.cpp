#include "data/engines/SqliteEngine.h"

#include "data/DbError.h"
#include "data/session/DatabaseWait.h"
#include "data/files/NetworkMount.h"
#include "data/files/PrivateFile.h"
#include "data/files/SiteFolder.h"
#include "data/engines/SqlDialect.h"
#include "data/session/TransactionGuard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QUrl>
#include <sqlite3.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <type_traits>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <dlfcn.h>
#endif

// Dates are stored as local-time text "yyyy-MM-dd HH:mm:ss", so ranges of them
// compare as text and the engine's date functions give the bounds from its
// own local clock.

namespace {


// The engine's functions, taken from the engine library that Qt's driver has
// already loaded and never linked in on their own: a connection handle may only
// meet the code that made it, and a driver built with its own copy of the
// engine leaves that library unloaded, so the direct road stays closed.
struct Engine
{
    decltype(&sqlite3_prepare_v2) prepare = nullptr;
    decltype(&sqlite3_finalize) finalize = nullptr;
    decltype(&sqlite3_reset) reset = nullptr;
    decltype(&sqlite3_stmt_readonly) readonly = nullptr;
    decltype(&sqlite3_clear_bindings) clearBindings = nullptr;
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
    decltype(&sqlite3_db_config) dbConfig = nullptr;
    decltype(&sqlite3_busy_handler) busyHandler = nullptr;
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
    take(e.reset, "sqlite3_reset");
    take(e.readonly, "sqlite3_stmt_readonly");
    take(e.clearBindings, "sqlite3_clear_bindings");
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
    take(e.dbConfig, "sqlite3_db_config");
    take(e.busyHandler, "sqlite3_busy_handler");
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


QString errorText(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

// The kind of an error from its result code (the primary code; the extended
// ones carry it in their low byte) or, where none came with it, its text.
DbFailure classifySqlite(const QString &nativeCode, const QString &text)
{
    bool numeric = false;
    const int code = nativeCode.toInt(&numeric) & 0xFF;
    if (numeric) {
        switch (code) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return DbFailure::Busy;
        case SQLITE_FULL:
            return DbFailure::DiskFull;
        case SQLITE_READONLY:
            return DbFailure::ReadOnly;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return DbFailure::NotADatabase;
        case SQLITE_CANTOPEN:
            return DbFailure::FileGone;
        case SQLITE_IOERR:
            return DbFailure::DiskError;
        default:
            break;
        }
    }
    const QString lower = text.toLower();
    const auto says = [&lower](const char *words) { return lower.contains(QLatin1String(words)); };
    if (says("database is locked") || says("table is locked") || says("schema is locked"))
        return DbFailure::Busy;
    if (says("database or disk is full"))
        return DbFailure::DiskFull;
    if (says("readonly database") || says("read-only"))
        return DbFailure::ReadOnly;
    if (says("file is not a database") || says("disk image is malformed"))
        return DbFailure::NotADatabase;
    if (says("unable to open database file"))
        return DbFailure::FileGone;
    if (says("disk i/o error"))
        return DbFailure::DiskError;
    return DbFailure::Unknown;
}

DbError sqliteFailure(const QSqlError &error)
{
    return SqliteEngine().failure(error);
}

// Runs one statement; throws DbError with `what` and the engine's reason.
void run(QSqlDatabase &db, const QString &sql, const QString &what)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        const DbError error = sqliteFailure(q.lastError());
        throw DbError(QStringLiteral("%1：%2").arg(what, error.message()), error.failure());
    }
    q.finish();
}

QVariant firstValue(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw sqliteFailure(q.lastError());
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(int(i), values.at(i));
    if (!q.exec())
        throw sqliteFailure(q.lastError());
    const QVariant value = q.next() ? q.value(0) : QVariant();
    q.finish();
    return value;
}

// The engine's busy handler: another connection holds the lock this one
// needs. It asks again after short pauses for up to DatabaseWait::kWaitMs (the
// windows meanwhile keep painting, DatabaseWait.h), then gives up with "locked".
int waitForOtherWriter(void *, int attempt)
{
    static thread_local QElapsedTimer waited;   // one wait at a time per thread
    if (attempt == 0)
        waited.start();
    if (waited.elapsed() >= DatabaseWait::kWaitMs)
        return 0;
    DatabaseWait::Pause(attempt < 4 ? 1 << attempt : 10);
    return 1;
}

// Version 3: the card-number index of the card picker. A contentless FTS5
// table of trigrams, one document per member (rowid = ID), written by the
// triggers below, so that every writer keeps it in step. Its text is the card
// number folded by lower() (the letters the engine's LIKE ignores the case of),
// then a separator, then for every position the one-character piece padded to
// a trigram ("a\1\1") and the two-character piece padded ("ab\1"): a text of
// one or two characters is then one trigram too. Every trigram that contains a
// padding character is of no text typed at the keyboard; the page query checks
// each candidate against the card number with LIKE anyway, so the index only
// has to leave no member out.
const char *const kCardIndexTable =
    R"(CREATE VIRTUAL TABLE "CorvanMemberCardIndex" USING fts5("CardText", content='', )"
    R"(tokenize='trigram case_sensitive 1', detail='none', columnsize=0))";

// The indexed text of the card number `card` (an SQL expression of one row).
QString cardIndexText(const QString &card)
{
    const QString folded = QStringLiteral("lower(%1)").arg(card);
    return QStringLiteral("%1 || char(2) || coalesce((SELECT group_concat(substr(%1, \"key\" + 1, 1) || char(1, 1) || "
                          "substr(%1, \"key\" + 1, 2) || char(1), '') FROM json_each('[' || "
                          "rtrim(replace(hex(zeroblob(length(%1))), '00', '0,'), ',') || ']')), '')")
        .arg(folded);
}

QString cardIndexInsert(const QString &id, const QString &card)
{
    return QStringLiteral(R"(INSERT INTO "CorvanMemberCardIndex" (rowid, "CardText") VALUES (%1, %2);)")
        .arg(id, cardIndexText(card));
}

QString cardIndexDelete(const QString &id, const QString &card)
{
    return QStringLiteral(R"(INSERT INTO "CorvanMemberCardIndex" ("CorvanMemberCardIndex", rowid, "CardText") )"
                          R"(VALUES ('delete', %1, %2);)")
        .arg(id, cardIndexText(card));
}

// The statements that count the ledger row `row` ("new" / "old") into its
// card's total, or out of it, in the two halves the ledger's sums add up. A
// row without a card counts nowhere.
QString totalAdd(const QString &row)
{
    return QStringLiteral(R"(INSERT OR IGNORE INTO "CorvanCardTotals" ("CardID") SELECT %1."CardID" WHERE %1."CardID" IS NOT NULL; )"
                          R"(UPDATE "CorvanCardTotals" SET "High" = "High" + (%1."Momeny" >> 32), )"
                          R"("Low" = "Low" + (%1."Momeny" & 4294967295) WHERE "CardID" = %1."CardID";)")
        .arg(row);
}

QString totalRemove(const QString &row)
{
    return QStringLiteral(R"(UPDATE "CorvanCardTotals" SET "High" = "High" - (%1."Momeny" >> 32), )"
                          R"("Low" = "Low" - (%1."Momeny" & 4294967295) WHERE "CardID" = %1."CardID";)")
        .arg(row);
}

// Triggers this program puts on its tables (name, exact SQL text); anything
// else on them was planted by someone else.
const QList<QPair<QString, QString>> &ownTriggers()
{
    static const QList<QPair<QString, QString>> triggers{
        {QStringLiteral("CorvanMemberCardAdded"),
         QStringLiteral(R"(CREATE TRIGGER "CorvanMemberCardAdded" AFTER INSERT ON "tblMember" BEGIN )")
             + cardIndexInsert(QStringLiteral("new.\"ID\""), QStringLiteral("new.\"卡号\"")) + QStringLiteral(" END")},
        {QStringLiteral("CorvanMemberCardRemoved"),
         QStringLiteral(R"(CREATE TRIGGER "CorvanMemberCardRemoved" AFTER DELETE ON "tblMember" BEGIN )")
             + cardIndexDelete(QStringLiteral("old.\"ID\""), QStringLiteral("old.\"卡号\"")) + QStringLiteral(" END")},
        {QStringLiteral("CorvanMemberCardChanged"),
         QStringLiteral(R"(CREATE TRIGGER "CorvanMemberCardChanged" AFTER UPDATE OF "ID", "卡号" ON "tblMember" BEGIN )")
             + cardIndexDelete(QStringLiteral("old.\"ID\""), QStringLiteral("old.\"卡号\"")) + QLatin1Char(' ')
             + cardIndexInsert(QStringLiteral("new.\"ID\""), QStringLiteral("new.\"卡号\"")) + QStringLiteral(" END")},
        // Version 4: each card's total, kept in step with every ledger row by
        // whichever program writes it.
        {QStringLiteral("CorvanTotalAdded"),
         QStringLiteral(R"(CREATE TRIGGER "CorvanTotalAdded" AFTER INSERT ON "tblAccount" BEGIN )")
             + totalAdd(QStringLiteral("new")) + QStringLiteral(" END")},
        {QStringLiteral("CorvanTotalRemoved"),
         QStringLiteral(R"(CREATE TRIGGER "CorvanTotalRemoved" AFTER DELETE ON "tblAccount" BEGIN )")
             + totalRemove(QStringLiteral("old")) + QStringLiteral(" END")},
        {QStringLiteral("CorvanTotalChanged"),
         QStringLiteral(R"(CREATE TRIGGER "CorvanTotalChanged" AFTER UPDATE OF "CardID", "Momeny" ON "tblAccount" BEGIN )")
             + totalRemove(QStringLiteral("old")) + QLatin1Char(' ') + totalAdd(QStringLiteral("new"))
             + QStringLiteral(" END")},
    };
    return triggers;
}

// Version 3: the card-number index with its triggers, filled from the
// members already there. Version 4: the per-card totals' triggers, the
// totals filled from the ledger already there.
QStringList featureStatements(int version)
{
    QStringList statements;
    const auto triggersNamed = [&](const char *prefix) {
        for (const auto &[name, sql] : ownTriggers())
            if (name.startsWith(QLatin1String(prefix)))
                statements.append(sql);
    };
    if (version == 3) {
        statements.append(QString::fromUtf8(kCardIndexTable));
        triggersNamed("CorvanMemberCard");
        statements.append(QStringLiteral(R"(INSERT INTO "CorvanMemberCardIndex" (rowid, "CardText") SELECT "ID", %1 FROM "tblMember")")
                              .arg(cardIndexText(QStringLiteral("\"卡号\""))));
    }
    if (version == 4) {
        triggersNamed("CorvanTotal");
        statements.append(QStringLiteral(
            R"(INSERT INTO "CorvanCardTotals" ("CardID", "High", "Low") SELECT "CardID", COALESCE(SUM("Momeny" >> 32), 0), )"
            R"(COALESCE(SUM("Momeny" & 4294967295), 0) FROM "tblAccount" WHERE "CardID" IS NOT NULL GROUP BY "CardID")"));
    }
    return statements;
}

// Whether every piece of schema code in the file (triggers, views) is this
// program's own. Only then is the schema trusted to use virtual tables, which
// the card-number index's triggers need; a file with code of anyone else's is
// read untrusted (and refused by prepareSchema when that code sits on the
// program's tables).
bool onlyOwnSchemaCode(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Triggers run on every write; a view of the site's own runs only when
    // someone reads it, which this program never does.
    if (!q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE type = 'trigger'")))
        return false;
    while (q.next()) {
        bool ours = false;
        for (const auto &[name, sql] : ownTriggers())
            ours = ours || (q.value(0).toString() == QLatin1String("trigger") && name == q.value(1).toString()
                            && sql == q.value(2).toString());
        if (!ours)
            return false;
    }
    return true;
}

QList<SchemaObject> foreignTriggers(QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name"))) {
        const DbError error = sqliteFailure(q.lastError());
        throw DbError(QStringLiteral("无法读取数据库结构：%1").arg(error.message()), error.failure());
    }
    QList<SchemaObject> found;
    while (q.next()) {
        const QString trigger = q.value(0).toString();
        const QString table = q.value(1).toString();
        bool ours = false;
        for (const auto &[name, sql] : ownTriggers())
            ours = ours || (name == trigger && sql == q.value(2).toString());
        if (!ours && IsProgramTable(table))
            found.append({table, trigger, QStringLiteral("trigger")});
    }
    return found;
}

void refuseForeignTriggers(QSqlDatabase &db)
{
    const QList<SchemaObject> foreign = foreignTriggers(db);
    if (!foreign.isEmpty())
        throw DbError(QStringLiteral("数据库的表 %1 上有不是本程序建立的触发器“%2”，为保护账目不能使用此数据库。")
                          .arg(foreign.first().table, foreign.first().name));
}

bool hasLedgerTables(QSqlDatabase &db)
{
    return firstValue(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                         "lower(name) IN ('tblmember', 'tblaccount', 'tbluser')"))
               .toInt()
        == 3;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    return engineHandle(db);
}

void warn(const QString &line)
{
    if (!line.isEmpty())
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

} // namespace

QString SqliteDatabaseEngine::name() const
{
    return QStringLiteral("SQLite");
}

bool SqliteDatabaseEngine::keepsDatabaseInFile() const
{
    return true;
}

QStringList SqliteDatabaseEngine::databaseFiles(const QString &location) const
{
    // The write-ahead log and its index in WAL mode; the rollback journal
    // of a file another program keeps in another mode.
    QStringList files;
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        files.append(location + QLatin1String(suffix));
    return files;
}

QString SqliteDatabaseEngine::besideDatabase(const QString &location) const
{
    // An installed program reaches its database through a link in the
    // read-only program folder; what belongs with it goes beside the file.
    return FinalLinkTarget(location);
}

QString SqliteDatabaseEngine::displayLocation(const QString &location) const
{
    return QDir::toNativeSeparators(location);
}

QString SqliteDatabaseEngine::absoluteLocation(const QString &location) const
{
    return QFileInfo(location).absoluteFilePath();
}

bool SqliteDatabaseEngine::sameDatabase(const QString &a, const QString &b) const
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

bool SqliteDatabaseEngine::reopensLostSession() const
{
    return false;   // a file that went away is looked for by the prompt
}

QString SqliteDatabaseEngine::newDatabaseProblem(QSqlDatabase db) const
{
    // The session opens every file in WAL mode; a file system that cannot
    // keep its shared index refuses it, and several programs on the file
    // would then block each other.
    QSqlQuery wal(db);
    if (!wal.exec(QStringLiteral("PRAGMA journal_mode")) || !wal.next()
        || wal.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("不能使用预写日志模式");
    return {};
}

LocationCheck SqliteDatabaseEngine::checkLocation(const QString &location) const
{
    LocationCheck check;
    check.verdict = !location.isEmpty() && QFileInfo(location).isFile() ? LocationCheck::Verdict::Usable
                                                                         : LocationCheck::Verdict::Missing;
    if (check.verdict == LocationCheck::Verdict::Usable) {
        const QString network = NetworkFileSystemOf(location);
        if (!network.isEmpty())
            check.notice = QStringLiteral("注意：数据库文件 %1 位于网络文件系统（%2）上。数据库文件不能放在网络共享上"
                                          "供多台机器同时使用，否则可能损坏账目；多台机器请使用 PostgreSQL 数据库服务器。")
                               .arg(location, network);
    }
    return check;
}

namespace {

enum class OpenMode { Create, Existing, Reading };

// An existing file that the engine would take for an empty database (no
// bytes at all) or that does not begin like one of its files is refused
// before the engine sees it: opened for writing, the engine would write a
// header, a write-ahead log and a mode into it, and so turn someone's file
// into a database. A file this account cannot read says so. "" when the file
// may be handed to the engine (one that is missing is left to it as well).
QString refuseNonDatabase(const QString &path, DbFailure &kind)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != EACCES && errno != EPERM)
            return {};
        kind = DbFailure::Unreadable;
        return DbFailureMessage(kind, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat info {};
    char header[16] = {};
    ssize_t got = 0;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular) {
        do {
            got = ::read(fd, header, sizeof header);
        } while (got < 0 && errno == EINTR);
    }
    const int readError = got < 0 ? errno : 0;
    ::close(fd);
    if (!regular)
        return {};
    if (got < 0) {
        kind = readError == EACCES || readError == EPERM ? DbFailure::Unreadable : DbFailure::DiskError;
        return DbFailureMessage(kind, QString::fromLocal8Bit(std::strerror(readError)));
    }
    if (got == 0) {
        kind = DbFailure::NotADatabase;
        return DbFailureMessage(kind, QStringLiteral("空文件，0 字节"));
    }
    if (got < qsizetype(sizeof header) || std::memcmp(header, "SQLite format 3", sizeof header) != 0) {
        kind = DbFailure::NotADatabase;
        return DbFailureMessage(kind, QStringLiteral("file is not a database"));
    }
    return {};
}

} // namespace

QString SqliteDatabaseEngine::open(const QString &connectionName, const QString &location, bool create,
                                   DbFailure *failureKind) const
{
    return openFile(connectionName, location, create ? int(OpenMode::Create) : int(OpenMode::Existing), failureKind);
}

QString SqliteDatabaseEngine::openForReading(const QString &connectionName, const QString &location,
                                             DbFailure *failureKind) const
{
    return openFile(connectionName, location, int(OpenMode::Reading), failureKind);
}

QString SqliteDatabaseEngine::openFile(const QString &connectionName, const QString &location, int openMode,
                                       DbFailure *failureKind) const
{
    const auto mode = OpenMode(openMode);
    const bool create = mode == OpenMode::Create;
    const bool reading = mode == OpenMode::Reading;
    DbFailure kind = DbFailure::Unknown;
    const QString path = QFileInfo(location).absoluteFilePath();
    const auto fail = [&](const QSqlError &error) {
        DbError explained = this->failure(error);
        // "Unable to open" a file that is there: the file cannot be read, or
        // it or its folder (for the write-ahead log) only allows reading, a
        // read-only disk included.
        if (explained.failure() == DbFailure::FileGone && QFileInfo::exists(path)) {
            const QByteArray native = QFile::encodeName(path);
            if (::access(native.constData(), R_OK) != 0)
                explained = DbError(DbFailureMessage(DbFailure::Unreadable, errorText(error)), DbFailure::Unreadable);
            else if (::access(native.constData(), W_OK) != 0
                     || ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) != 0)
                explained = DbError(DbFailureMessage(DbFailure::ReadOnly, errorText(error)), DbFailure::ReadOnly);
        }
        kind = explained.failure();
        return explained.message();
    };
    const auto done = [&](QString why) {
        if (failureKind)
            *failureKind = why.isEmpty() ? DbFailure::Unknown : kind;
        return why;
    };
    if (create) {
        if (QFileInfo::exists(path))
            return done(QStringLiteral("数据库文件已存在，不会覆盖：%1").arg(QDir::toNativeSeparators(path)));
        const QString why = CreatePrivateFile(path);
        if (!why.isEmpty())
            return done(why);
    } else if (const QString why = refuseNonDatabase(path, kind); !why.isEmpty()) {
        return done(why);
    }

    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        // The URI form with mode=rw never creates a missing file; mode=ro
        // writes nothing at all. A second program writing to the file makes
        // us wait (up to 5 s), not fail.
        db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)
                           + (reading ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw")));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_URI"));
        if (!db.open()) {
            failure = fail(db.lastError());
        } else {
            // The driver's busy timeout stands only where the engine's own
            // functions cannot be reached.
            if (sqlite3 *handle = handleOf(db); handle && engine().ready)
                engine().busyHandler(handle, &waitForOtherWriter, nullptr);
            // The probe reads the file's header, so a file that is not a
            // database is found here and not at the first real query.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !probe.next())
                failure = fail(probe.lastError());
            probe.finish();
            if (failure.isEmpty()) {
                // Schema code (views, triggers) of the file never runs with our
                // functions, and the file's structure cannot be corrupted by
                // statements (writable_schema and the like are off).
                if (sqlite3 *handle = handleOf(db); handle && engine().ready)
                    engine().dbConfig(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, static_cast<int *>(nullptr));
                // Settings, not conditions: a file that another program holds
                // in another journal mode is still used, in that mode.
                QSqlQuery trust(db);
                trust.exec(QStringLiteral("PRAGMA trusted_schema=OFF"));
                trust.finish();
                if (onlyOwnSchemaCode(db))
                    trust.exec(QStringLiteral("PRAGMA trusted_schema=ON"));
                trust.finish();
                // A reader leaves the file's journal mode as it found it.
                if (!reading) {
                    for (const char *statement : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL"}) {
                        QSqlQuery pragma(db);
                        pragma.exec(QString::fromLatin1(statement));
                        pragma.finish();
                    }
                }
            }
            if (!failure.isEmpty())
                db.close();
        }
    }
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(connectionName);
        if (create)
            removeDatabaseFiles(path);
        return done(failure);
    }
    // The engine keeps its side files beside the file a link leads to. A
    // reader changes no mode (the file is someone else's to keep).
    if (!reading) {
        const QString realPath = FinalLinkTarget(path);
        for (const char *suffix : {"", "-wal", "-shm"})
            warn(TightenFileMode(realPath + QLatin1String(suffix)));
    }
    return done({});
}

QStringList SqliteDatabaseEngine::beforeClose() const
{
    // Undo an unfinished transaction first (an error when there is none), then
    // fold the write-ahead log into the file, so that a copy of the closed file
    // holds every row even while other programs keep it open, and so that a
    // file moved away while open still gets its committed rows (the engine
    // skips its own checkpoint on closing a moved file).
    return {QStringLiteral("ROLLBACK"), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")};
}

bool SqliteDatabaseEngine::isConnectionLost(const QSqlDatabase &) const
{
    return false;
}

DbFailure SqliteDatabaseEngine::classify(const QString &nativeCode, const QString &text) const
{
    return classifySqlite(nativeCode, text);
}

QString SqliteDatabaseEngine::beginWrite() const
{
    // Takes the write lock now (waiting up to the busy timeout) instead of at
    // the first write, where a deferred transaction would fail with "locked".
    return QStringLiteral("BEGIN IMMEDIATE");
}

QList<QPair<QString, QVariantList>> SqliteDatabaseEngine::lockCards(const QStringList &) const
{
    return {};   // BEGIN IMMEDIATE already keeps every other writer out
}

QList<QPair<QString, QVariantList>> SqliteDatabaseEngine::lockOperators() const
{
    return {};
}

QString SqliteDatabaseEngine::beginSnapshot() const
{
    // In WAL mode a read transaction keeps the state of its first read.
    return QStringLiteral("BEGIN DEFERRED");
}

QString SqliteDatabaseEngine::sameDayAsNow(const QString &column) const
{
    // "2026-12-22 08:00:00" >= "2026-12-22" and < "2026-12-23".
    const QString id = Sql::Id(column);
    return QStringLiteral("%1 >= date('now','localtime') AND %1 < date('now','localtime','+1 day')").arg(id);
}

QString SqliteDatabaseEngine::sameMonthAsNow(const QString &column) const
{
    const QString id = Sql::Id(column);
    return QStringLiteral("%1 >= date('now','localtime','start of month') AND "
                          "%1 < date('now','localtime','start of month','+1 month')")
        .arg(id);
}

SqlCondition SqliteDatabaseEngine::inMonthOfThisYear(const QString &column, int month) const
{
    const QString id = Sql::Id(column);
    // From the first of January of this year, `month` - 1 and `month` months on.
    return {QStringLiteral("%1 >= date('now','localtime','start of year',?) AND "
                           "%1 < date('now','localtime','start of year',?)")
                .arg(id),
            {QStringLiteral("+%1 months").arg(month - 1), QStringLiteral("+%1 months").arg(month)}};
}

QString SqliteDatabaseEngine::textEqualsIgnoringCase(const QString &column) const
{
    return QStringLiteral("%1 = ? COLLATE NOCASE").arg(Sql::Id(column));
}

QString SqliteDatabaseEngine::containsCondition(const QString &column) const
{
    return QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(Sql::Id(column));
}

SqlCondition SqliteDatabaseEngine::memberCardPage(const QString &text) const
{
    if (text.isEmpty())
        return {QStringLiteral(R"(SELECT "ID", "卡号" FROM "tblMember" WHERE "ID" > ? ORDER BY "ID" LIMIT ?)"), {}};
    const QString plain = QStringLiteral(R"(SELECT "ID", "卡号" FROM "tblMember" WHERE %1 AND "ID" > ? ORDER BY "ID" LIMIT ?)")
                              .arg(containsCondition(QStringLiteral("卡号")));
    const QString match = CardIndexMatch(text);
    if (match.isEmpty())
        return {plain, {ContainsPattern(text)}};
    // The index gives the candidates in ID order; LIKE decides.
    return {QStringLiteral(R"(SELECT m."ID", m."卡号" FROM "CorvanMemberCardIndex" AS i JOIN "tblMember" AS m ON m."ID" = i.rowid )"
                           R"(WHERE i."CorvanMemberCardIndex" MATCH lower(?) AND %1 AND i.rowid > ? ORDER BY i.rowid LIMIT ?)")
                .arg(QStringLiteral("m.") + containsCondition(QStringLiteral("卡号"))),
            {match, ContainsPattern(text)}};
}

QString SqliteDatabaseEngine::CardIndexMatch(const QString &text)
{
    // Whole characters, as the tokenizer counts them; a text that is not
    // well-formed takes the plain query.
    if (!QStringView(text).isValidUtf16())
        return {};
    const QList<uint> characters = text.toUcs4();
    const auto quoted = [](QString term) {
        return QLatin1Char('"') + term.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    };
    const auto piece = [&](qsizetype from, qsizetype count) {
        return QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData() + from), count);
    };
    if (characters.size() == 1)
        return quoted(piece(0, 1) + QChar(1) + QChar(1));
    if (characters.size() == 2)
        return quoted(piece(0, 2) + QChar(1));
    // Every trigram of the text, each once, all of them required.
    QStringList terms;
    for (qsizetype i = 0; i + 3 <= characters.size(); ++i) {
        const QString term = quoted(piece(i, 3));
        if (!terms.contains(term))
            terms.append(term);
    }
    return terms.join(QLatin1Char(' '));
}

QString SqliteDatabaseEngine::currentTimestampQuery() const
{
    return QStringLiteral("SELECT strftime('%Y-%m-%d %H:%M:%S','now','localtime')");
}

QString SqliteDatabaseEngine::ledgerRowOrder() const
{
    return QStringLiteral("rowid");
}

QString SqliteDatabaseEngine::momentText(const QString &column) const
{
    return column;   // stored as that text
}

QString SqliteDatabaseEngine::calendarDay(const QString &column) const
{
    return QStringLiteral("date(%1)").arg(column);
}

QList<SchemaObject> SqliteDatabaseEngine::foreignObjects(QSqlDatabase db) const
{
    return foreignTriggers(db);
}

QString SqliteDatabaseEngine::statementText(const QString &sql) const
{
    return sql;
}

QString SqliteDatabaseEngine::newLedgerKeysQuery() const
{
    // Inside the write transaction no other program writes: the next free
    // rowids are the ones after the largest.
    return QStringLiteral(R"(WITH RECURSIVE k(n, i) AS (SELECT COALESCE(MAX(rowid), 0) + 1, 1 FROM "tblAccount" )"
                          R"(UNION ALL SELECT n + 1, i + 1 FROM k WHERE i < ?) SELECT n FROM k)");
}

QString SqliteDatabaseEngine::returningKey(const QString &) const
{
    return {};   // lastInsertId is the rowid, which is tblMember's ID
}

bool SqliteDatabaseEngine::hasCorvanTables(QSqlDatabase db) const
{
    return firstValue(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                         "lower(name) IN ('tblmember', 'tblaccount', 'tbluser')"))
               .toInt()
        > 0;
}

QList<QPair<QString, QVariantList>> SqliteDatabaseEngine::schemaStatements() const
{
    QList<QPair<QString, QVariantList>> statements;
    for (int version = 1; version <= kSchemaVersion; ++version)
        for (const QString &statement : schemaStep(version))
            statements.append({statement, {}});
    statements.append({QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion), {}});
    return statements;
}

QString SqliteDatabaseEngine::columnDefinition(const Schema::Column &column) const
{
    QString type;
    switch (column.kind) {
    case Schema::ColumnKind::Key:
        return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case Schema::ColumnKind::RowOrder:
        return {};   // the table's own rowid
    case Schema::ColumnKind::Whole:
        type = QStringLiteral("INTEGER");
        break;
    case Schema::ColumnKind::Amount:
        type = QStringLiteral("INTEGER NOT NULL DEFAULT 0");
        break;
    case Schema::ColumnKind::Text:
        type = QStringLiteral("TEXT");
        break;
    case Schema::ColumnKind::FoldedText:
        type = QStringLiteral("TEXT COLLATE NOCASE");
        break;
    case Schema::ColumnKind::Moment:
        // Local time as text, so that ranges of it compare as text.
        return QStringLiteral("TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime'))");
    }
    if (column.primaryKey)
        type += QStringLiteral(" PRIMARY KEY");
    if (column.required && column.kind != Schema::ColumnKind::Amount)
        type += QStringLiteral(" NOT NULL");
    return type;
}

QStringList SqliteDatabaseEngine::versionFeatures(int version) const
{
    return featureStatements(version);
}

bool SqliteDatabaseEngine::keepsServerOnlyTables() const
{
    return false;   // the version is in the file's header
}

void SqliteDatabaseEngine::afterSchemaCreated(QSqlDatabase) const
{
}

void SqliteDatabaseEngine::prepareSchema(QSqlDatabase db) const
{
    const int version = firstValue(db, QStringLiteral("PRAGMA user_version")).toInt();
    if (version > kSchemaVersion)
        throw DbError(QStringLiteral("此数据库由较新版本的程序建立（结构版本 %1，本程序只认识到 %2），不能使用。")
                          .arg(version)
                          .arg(kSchemaVersion));
    refuseForeignTriggers(db);
    // Files made before versions were kept (0) have version 1's layout. A file
    // without the tables is left as it is: its first query says so.
    if (std::max(version, 1) >= kSchemaVersion || !hasLedgerTables(db))
        return;
    const QString what = QStringLiteral("无法升级数据库结构");
    TransactionGuard upgrade(db, *this, TransactionGuard::Kind::Write,
                             [&](QSqlDatabase &on, const QString &sql) { run(on, sql, what); });
    for (int step = std::max(version, 1) + 1; step <= kSchemaVersion; ++step)
        for (const QString &statement : schemaStep(step))
            run(db, statement, what);
    run(db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion), what);
    upgrade.commit();
}

void SqliteDatabaseEngine::checkSchemaForReading(QSqlDatabase db) const
{
    const int version = firstValue(db, QStringLiteral("PRAGMA user_version")).toInt();
    if (version > kSchemaVersion)
        throw DbError(QStringLiteral("此数据库由较新版本的程序建立（结构版本 %1，本程序只认识到 %2），不能使用。")
                          .arg(version)
                          .arg(kSchemaVersion));
    if (!hasLedgerTables(db))
        throw DbError(QStringLiteral("数据库中没有本程序的数据表（可用 corvan-admin init 或 copy 建立）。"));
    refuseForeignTriggers(db);
}

void SqliteDatabaseEngine::afterBulkLoad(QSqlDatabase) const
{
    // AUTOINCREMENT keeps its counter in step with explicit IDs by itself.
}

void SqliteDatabaseEngine::updateStatistics(QSqlDatabase db, bool everyTable) const
{
    // The engine never gathers statistics by itself; without them it picks
    // an index by rule of thumb (for a card's rows of one session, the date
    // index that also gives their order, which reads the card's whole
    // history). ANALYZE here reads at most this many entries of each index:
    // a few milliseconds at any size, and enough to tell a session's rows
    // from a card's history.
    const auto quietly = [&db](const QString &sql) {
        QSqlQuery q(db);
        const bool ok = q.exec(sql);
        q.finish();
        return ok;
    };
    // Statistics are worth no wait: where another program holds the write
    // lock they are left for a later open, which would otherwise stand still
    // for the whole busy wait.
    sqlite3 *const handle = handleOf(db);
    const bool ownHandler = handle && engine().ready;
    if (ownHandler)
        engine().busyHandler(handle, nullptr, nullptr);
    else
        quietly(QStringLiteral("PRAGMA busy_timeout = 0"));
    const auto restoreWait = qScopeGuard([&] {
        if (ownHandler)
            engine().busyHandler(handle, &waitForOtherWriter, nullptr);
        else
            quietly(QStringLiteral("PRAGMA busy_timeout = 5000"));
    });
    quietly(QStringLiteral("PRAGMA analysis_limit = 1000"));
    const QList<QPair<const char *, const char *>> searched{
        {"tblAccount", "CardID"}, {"tblMember", "卡号"}, {"tblUser", "UserName"}, {"CorvanPostings", "Key"}};
    if (everyTable) {
        for (const auto &[table, column] : searched) {
            Q_UNUSED(column)
            quietly(QStringLiteral("ANALYZE %1").arg(Sql::Id(QLatin1String(table))));
        }
        return;
    }
    // PRAGMA optimize analyzes the tables this connection has planned a
    // search of and whose statistics are missing or from a table a 25th of
    // its size: plan one search of each (planned, not run).
    for (const auto &[table, column] : searched) {
        QSqlQuery plan(db);
        plan.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                         .arg(Sql::Id(QLatin1String(table)), Sql::Id(QString::fromUtf8(column))));
    }
    quietly(QStringLiteral("PRAGMA optimize"));
}

QStringList SqliteDatabaseEngine::integrityProblems(QSqlDatabase db) const
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA integrity_check")))
        return {errorText(q.lastError())};
    QStringList problems;
    while (q.next()) {
        const QString line = q.value(0).toString();
        if (line != QLatin1String("ok"))
            problems.append(line);
    }
    return problems;
}

void SqliteDatabaseEngine::writeSnapshotFile(QSqlDatabase db, const QString &filePath) const
{
    // VACUUM INTO writes into an empty file, which is made private first.
    const QString why = CreatePrivateFile(filePath);
    if (!why.isEmpty())
        throw DbError(QStringLiteral("无法建立文件 %1：%2").arg(QDir::toNativeSeparators(filePath), why));
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("VACUUM INTO ?")))
        throw failure(q.lastError());
    q.bindValue(0, QDir::toNativeSeparators(filePath));
    if (!q.exec())
        throw failure(q.lastError());
}

namespace {

// Statements with values of the connections that keep them (the shared
// session, from keepStatements until dropStatements), by text, reset and
// unbound: the same query on the next call (a card's balance, the day's
// outgoing money, a posting's reads) is not parsed and planned again. A
// statement in use is out of its cache, so that one used again meanwhile is
// prepared anew. The engine prepares one again by itself after the schema
// changed.
struct KeptStatements
{
    QHash<QByteArray, sqlite3_stmt *> byText;
};
constexpr int kMostKept = 64;
QMutex keptMutex;
QHash<sqlite3 *, KeptStatements> keptByConnection;

// A statement of the shared connection prepared and bound as fetchAll and
// fetchIntegers take it, finalized with it or kept for the next call;
// `statement` stays null where that road is closed (no engine, a text the
// driver would read otherwise, a value the driver would bind in another
// form).
struct BoundStatement
{
    const Engine &e;
    sqlite3 *handle = nullptr;
    sqlite3_stmt *statement = nullptr;
    QByteArray text;
    bool keep = false;   // back into its connection's cache when done

    BoundStatement(const QSqlDatabase &db, const QString &sql, const QVariantList &values) : e(engine())
    {
        handle = engineHandle(db);
        if (!handle || !e.ready)
            return;
        text = sql.toUtf8();
        if (!values.isEmpty()) {
            QMutexLocker lock(&keptMutex);
            if (const auto kept = keptByConnection.find(handle); kept != keptByConnection.end()) {
                keep = true;
                statement = kept->byText.take(text);
            }
        }
        const char *tail = nullptr;
        if (!statement
            && (e.prepare(handle, text.constData(), int(text.size()), &statement, &tail) != SQLITE_OK || !statement)) {
            keep = false;
            close();
            return;
        }
        // The Qt driver refuses a second statement in the text; leave that to
        // it (a kept statement had a text of one).
        const int parameters = e.parameterCount(statement);
        if ((tail && !onlyBlanks(tail)) || parameters != values.size()) {
            keep = false;
            close();
            return;
        }
        for (int i = 0; i < parameters; ++i) {
            int rc = SQLITE_OK;
            // ":name", "?1" and the like are the driver's to bind.
            if (e.parameterName(statement, i + 1) || !bindValue(e, statement, i + 1, values.at(i), rc)
                || rc != SQLITE_OK) {
                keep = false;
                close();
                return;
            }
        }
    }
    ~BoundStatement() { close(); }
    BoundStatement(const BoundStatement &) = delete;
    BoundStatement &operator=(const BoundStatement &) = delete;

    void close()
    {
        if (!statement)
            return;
        if (keep) {
            e.reset(statement);
            e.clearBindings(statement);
            QMutexLocker lock(&keptMutex);
            if (const auto kept = keptByConnection.find(handle); kept != keptByConnection.end()
                && kept->byText.size() < kMostKept && !kept->byText.contains(text)) {
                kept->byText.insert(text, statement);
                statement = nullptr;
                return;
            }
        }
        e.finalize(statement);
        statement = nullptr;
    }
    // The engine's text and code of a failed step.
    void failed(int rc, QString &error, QString &errorCode) const
    {
        errorCode = QString::number(rc);
        error = QString::fromUtf8(e.errmsg(handle));
        if (error.isEmpty())
            error = QStringLiteral("SQLite error %1").arg(rc);
    }
};

} // namespace

void SqliteDatabaseEngine::keepStatements(const QSqlDatabase &db) const
{
    sqlite3 *handle = engineHandle(db);
    if (!handle || !engine().ready)
        return;
    QMutexLocker lock(&keptMutex);
    if (!keptByConnection.contains(handle))
        keptByConnection.insert(handle, {});
}

void SqliteDatabaseEngine::dropStatements(const QSqlDatabase &db) const
{
    sqlite3 *handle = engineHandle(db);
    if (!handle)
        return;
    QMutexLocker lock(&keptMutex);
    const auto kept = keptByConnection.find(handle);
    if (kept == keptByConnection.end())
        return;
    for (sqlite3_stmt *statement : std::as_const(kept->byText))
        engine().finalize(statement);
    keptByConnection.erase(kept);
}

namespace {

// Every row of the bound statement, as the driver would read them.
FetchedRows readRows(const BoundStatement &bound)
{
    const Engine &e = bound.e;
    sqlite3_stmt *statement = bound.statement;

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
            bound.failed(rc, result.error, result.errorCode);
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

} // namespace

std::optional<FetchedRows> SqliteDatabaseEngine::fetchAll(const QSqlDatabase &db, const QString &sql,
                                                          const QVariantList &values) const
{
    const BoundStatement bound(db, sql, values);
    if (!bound.statement)
        return std::nullopt;
    return readRows(bound);
}

std::optional<ExecutedStatement> SqliteDatabaseEngine::execute(const QSqlDatabase &db, const QString &sql,
                                                               const QVariantList &values) const
{
    // A query with values straight through the engine, its statement kept
    // prepared on the shared session (the questions a posting and its checks
    // ask again and again); anything else, and every write (its new row id
    // and changed rows as the driver tells them), through the driver.
    if (values.isEmpty())
        return std::nullopt;
    const BoundStatement bound(db, sql, values);
    if (!bound.statement || !bound.e.readonly(bound.statement) || bound.e.columnCount(bound.statement) == 0)
        return std::nullopt;
    ExecutedStatement done;
    done.rows = readRows(bound);
    done.rowsAffected = done.rows.error.isEmpty() ? done.rows.rows.size() : -1;
    return done;
}

std::optional<FetchedIntegers> SqliteDatabaseEngine::fetchIntegers(const QSqlDatabase &db, const QString &sql,
                                                                   const QVariantList &values) const
{
    const BoundStatement bound(db, sql, values);
    if (!bound.statement || bound.e.columnCount(bound.statement) != 1)
        return std::nullopt;
    const Engine &e = bound.e;
    FetchedIntegers result;
    for (;;) {
        const int rc = e.step(bound.statement);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            result.values.clear();
            bound.failed(rc, result.error, result.errorCode);
            break;
        }
        if (e.columnType(bound.statement, 0) != SQLITE_INTEGER)
            return std::nullopt;
        result.values.append(e.columnInt64(bound.statement, 0));
    }
    return result;
}

std::optional<StreamedQuery> SqliteDatabaseEngine::forEachRow(const QSqlDatabase &db, const QString &sql,
                                                              const QVariantList &values, const RowVisitor &visit) const
{
    const BoundStatement bound(db, sql, values);
    if (!bound.statement)
        return std::nullopt;
    const Engine &e = bound.e;
    sqlite3_stmt *statement = bound.statement;

    StreamedQuery done;
    const int columns = e.columnCount(statement);
    done.fields.reserve(columns);
    for (int i = 0; i < columns; ++i)
        done.fields.append(QString::fromUtf8(e.columnName(statement, i)).remove(QLatin1Char('"')));
    StreamedRow row;
    row.fields = &done.fields;
    row.cells.resize(size_t(columns));
    for (;;) {
        int rc = SQLITE_OK;
        {
            // A read waits for a lock only in rare moments (another
            // connection recovering the log); the windows hear of it then.
            const DatabaseWait::Scope wait;
            rc = e.step(statement);
        }
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            bound.failed(rc, done.error, done.errorCode);
            break;
        }
        for (int i = 0; i < columns; ++i) {
            PackedRow::Cell &cell = row.cells[size_t(i)];
            cell = PackedRow::Cell{};
            switch (e.columnType(statement, i)) {
            case SQLITE_INTEGER:
                cell.kind = PackedRow::Kind::Integer;
                cell.integer = e.columnInt64(statement, i);
                break;
            case SQLITE_FLOAT:
                cell.kind = PackedRow::Kind::Real;
                cell.real = e.columnDouble(statement, i);
                break;
            case SQLITE_TEXT: {
                // The text first, then its length in bytes (the engine's order).
                const auto *utf8 = reinterpret_cast<const char *>(e.columnText(statement, i));
                cell.kind = PackedRow::Kind::Text;
                cell.bytes = QByteArrayView(utf8, e.columnBytes(statement, i));
                cell.zeroTerminated = true;   // the engine's text always ends in one
                break;
            }
            case SQLITE_BLOB: {
                const auto *bytes = static_cast<const char *>(e.columnBlob(statement, i));
                cell.kind = PackedRow::Kind::Blob;
                cell.bytes = QByteArrayView(bytes, e.columnBytes(statement, i));
                break;
            }
            default:
                break;
            }
        }
        row.number = done.rows;
        ++done.rows;
        if (!visit(row)) {
            done.stopped = true;
            break;
        }
    }
    return done;
}
