#include "data/engines/PostgresEngine.h"

#include "data/schema/DatabaseCopy.h"
#include "data/DbError.h"
#include "data/engines/SqlDialect.h"
#include "data/engines/SqliteEngine.h"
#include "data/engines/ServerLocation.h"
#include "data/engines/ServerStatement.h"
#include "data/session/SideConnection.h"
#include "data/session/TransactionGuard.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <cstdlib>
#include <libpq-fe.h>

namespace {

// Namespaces of the advisory locks this program takes ("Corv", "Oper").
constexpr int kCardLockSpace = 0x436F7276;
constexpr int kOperatorLockSpace = 0x4F706572;

QString errorText(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text;
}

// The kind of a server's error: by its SQLSTATE, or, where the connection
// broke before one came back, by the client library's words.
DbFailure classifyPostgres(const QString &sqlState, const QString &text)
{
    const QString code = sqlState.trimmed().toUpper();
    if (code == QLatin1String("55P03") || code == QLatin1String("40P01") || code == QLatin1String("40001"))
        return DbFailure::LockTimeout;
    if (code == QLatin1String("53100"))
        return DbFailure::DiskFull;
    if (code == QLatin1String("25006"))
        return DbFailure::ReadOnly;
    if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") || code == QLatin1String("57P02")
        || code == QLatin1String("57P03"))
        return DbFailure::ConnectionLost;
    if (!code.isEmpty())
        return DbFailure::Unknown;
    const QString lower = text.toLower();
    for (const char *words : {"server closed the connection", "no connection to the server", "connection to server",
                              "could not connect to server", "terminating connection", "connection not open",
                              "could not send data to server", "could not receive data from server"}) {
        if (lower.contains(QLatin1String(words)))
            return DbFailure::ConnectionLost;
    }
    if (lower.contains(QLatin1String("lock timeout")) || lower.contains(QLatin1String("deadlock detected")))
        return DbFailure::LockTimeout;
    return DbFailure::Unknown;
}

PGconn *connectionOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

// "?" placeholders outside quotes become $1, $2, ...; -1 when the text has
// placeholders of another kind (then the Qt driver handles it).
int numberPlaceholders(const QString &sql, QByteArray &out)
{
    QString text;
    text.reserve(sql.size() + 16);
    int count = 0;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            text += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            text += c;
        } else if (c == QLatin1Char('?')) {
            text += QLatin1Char('$') + QString::number(++count);
        } else if (c == QLatin1Char('$') && i + 1 < sql.size() && sql.at(i + 1).isDigit()) {
            return -1;
        } else {
            text += c;
        }
    }
    out = text.toUtf8();
    return count;
}

// A bound value in the text form the server parses; false for a kind not
// bound here.
bool textOf(const QVariant &value, QByteArray &text, bool &isNull)
{
    isNull = false;
    if (!value.isValid() || value.isNull()) {
        isNull = true;
        return true;
    }
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        text = value.toString().toLatin1();
        return true;
    case QMetaType::Bool:
        text = value.toBool() ? "t" : "f";
        return true;
    case QMetaType::Double:
        text = QByteArray::number(value.toDouble(), 'g', 17);
        return true;
    case QMetaType::QString:
        text = value.toString().toUtf8();
        return !text.contains('\0');
    default:
        if (!value.canConvert<QString>())
            return false;
        text = value.toString().toUtf8();
        return !text.contains('\0');
    }
}

enum class CellKind { Integer, Boolean, Real, Text, Bytes };

CellKind kindOf(Oid type)
{
    switch (type) {
    case 20:   // int8
    case 21:   // int2
    case 23:   // int4
    case 26:   // oid
        return CellKind::Integer;
    case 16:   // bool
        return CellKind::Boolean;
    case 700:
    case 701:
    case 1700:  // numeric, as the Qt driver gives it by default
        return CellKind::Real;
    case 17:
        return CellKind::Bytes;
    default:
        return CellKind::Text;
    }
}

// The names of the schema as it spells them; a name of the program's
// statements in any letter case, quoted or not, is spelled so.
const QHash<QString, QString> &schemaNames()
{
    static const QHash<QString, QString> names = [] {
        // The tables, and the columns of the three tables (which the
        // program's queries may write without quotes); the program's own
        // tables' columns are always quoted, and some of them are words of
        // SQL ("Key") that must stay words elsewhere.
        QHash<QString, QString> map;
        for (const Schema::Table &table : Schema::Tables()) {
            map.insert(QString::fromUtf8(table.name).toLower(), QString::fromUtf8(table.name));
            if (QLatin1String(table.name).startsWith(QLatin1String("tbl")))
                for (const Schema::Column &column : table.columns)
                    map.insert(QString::fromUtf8(column.name).toLower(), QString::fromUtf8(column.name));
        }
        map.insert(QStringLiteral("timezone"), QStringLiteral("TimeZone"));
        return map;
    }();
    return names;
}

bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isWordPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// A statement as it goes straight to libpq: its text with numbered
// placeholders and each value's text. Nullopt where that road is closed: a
// statement of the Qt driver's own still hands out rows on the connection, or
// a text or value of a kind not handled here.
struct DirectStatement {
    PGconn *connection = nullptr;
    QByteArray text;
    QList<ServerParameter> parameters;
};

std::optional<DirectStatement> directStatement(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    DirectStatement statement;
    statement.connection = connectionOf(db);
    if (statement.connection && PQtransactionStatus(statement.connection) == PQTRANS_ACTIVE)
        return std::nullopt;
    if (numberPlaceholders(sql, statement.text) != values.size())
        return std::nullopt;
    statement.parameters.resize(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!textOf(values.at(i), statement.parameters[i].text, statement.parameters[i].isNull))
            return std::nullopt;
    }
    return statement;
}

// The statement run straight through libpq, its answer awaited with the
// windows alive and at most `boundMs`; nullopt, nothing run, where that road
// is closed (directStatement).
std::optional<ServerAnswer> runDirect(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                                      int boundMs = DatabaseWait::AnswerBoundMs())
{
    const std::optional<DirectStatement> statement = directStatement(db, sql, values);
    if (!statement)
        return std::nullopt;
    return RunOnServer(statement->connection, statement->text, statement->parameters, boundMs);
}

// A lost connection is told as such whatever words came with it (the cut
// after an overdue answer has words of its own).
constexpr const char *kConnectionFailureState = "08006";

// The answer's rows as packed rows, or its failure.
ExecutedStatement executedOf(const ServerAnswer &answer)
{
    ExecutedStatement done;
    done.connectionLost = answer.lost;
    if (!answer.ok()) {
        done.rows.error = answer.error.isEmpty() ? QStringLiteral("PostgreSQL error") : answer.error;
        done.rows.errorCode = answer.lost ? QString::fromLatin1(kConnectionFailureState) : answer.sqlState;
        return done;
    }
    const PGresult *result = answer.result;
    if (PQresultStatus(result) == PGRES_COMMAND_OK) {
        const char *tuples = PQcmdTuples(const_cast<PGresult *>(result));
        done.rowsAffected = (tuples && *tuples) ? std::strtoll(tuples, nullptr, 10) : 0;
        return done;
    }
    const int columns = PQnfields(result);
    std::vector<CellKind> kinds(static_cast<size_t>(columns));
    done.rows.fields.reserve(columns);
    for (int c = 0; c < columns; ++c) {
        done.rows.fields.append(QString::fromUtf8(PQfname(result, c)));
        kinds[size_t(c)] = kindOf(PQftype(result, c));
    }
    const int count = PQntuples(result);
    done.rowsAffected = count;
    done.rows.rows.reserve(count);
    PackedRow::Builder row;
    for (int r = 0; r < count; ++r) {
        row.start(columns);
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(result, r, c)) {
                row.addNull();
                continue;
            }
            const char *cell = PQgetvalue(result, r, c);
            const int length = PQgetlength(result, r, c);
            switch (kinds[size_t(c)]) {
            case CellKind::Integer:
                row.addInteger(std::strtoll(cell, nullptr, 10));
                break;
            case CellKind::Boolean:   // the server's 't' / 'f'
                row.addBoolean(cell[0] == 't');
                break;
            case CellKind::Real:
                row.addReal(std::strtod(cell, nullptr));
                break;
            case CellKind::Bytes: {
                // The server's escaped text form, as bytes (as the driver reads them).
                size_t size = 0;
                unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(cell), &size);
                row.addBlob(bytes, qsizetype(size));
                PQfreemem(bytes);
                break;
            }
            case CellKind::Text:
                row.addText(cell, length);
                break;
            }
        }
        done.rows.rows.append(row.finish());
    }
    return done;
}

DbError serverFailure(const ExecutedStatement &done)
{
    return PostgresEngine().failure(done.rows.errorCode, done.rows.error);
}

// A statement of the engine's own (session set-up, schema), bounded like
// every other; a failure is thrown with `what` before the engine's words.
void run(QSqlDatabase &db, const QString &sql, const QString &what, const QVariantList &values = {})
{
    const std::optional<ServerAnswer> answer = runDirect(db, sql, values);
    if (!answer)
        throw DbError(QStringLiteral("%1：不能执行的语句").arg(what));
    const ExecutedStatement done = executedOf(*answer);
    if (!done.rows.error.isEmpty()) {
        const DbError error = serverFailure(done);
        throw DbError(QStringLiteral("%1：%2").arg(what, error.message()), error.failure());
    }
}

// The first cell of the first row (invalid when there is none).
QVariant firstValue(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    const std::optional<ServerAnswer> answer = runDirect(db, sql, values);
    if (!answer)
        throw DbError(QStringLiteral("不能执行的语句：%1").arg(sql));
    const ExecutedStatement done = executedOf(*answer);
    if (!done.rows.error.isEmpty())
        throw serverFailure(done);
    if (done.rows.rows.isEmpty())
        return {};
    return done.rows.rows.constFirst().value(0);
}


// Version 3: the card picker's substring index, a trigram GIN index of the
// card numbers (pg_trgm). Making the extension may need rights this login does
// not have; the index is then left out, in a subtransaction of its own, and
// the picker's query runs without it (more slowly on a large table).
const char *const kCardIndex = R"(DO $corvan$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_extension WHERE extname = 'pg_trgm') THEN
        CREATE EXTENSION pg_trgm;
    END IF;
    CREATE INDEX IF NOT EXISTS "ixMemberCardTrigram" ON "tblMember" USING gin ((CAST("卡号" AS text)) gin_trgm_ops);
EXCEPTION WHEN OTHERS THEN
    NULL;
END
$corvan$)";

// Version 4: each card's total, kept by the server itself in the same
// transaction as every ledger row, whichever program writes it: the rows a
// statement adds count into their cards' totals in the two halves the
// ledger's sums add up, the rows it deletes count out, and an UPDATE counts
// its rows out as they were and in as they are. Per statement, a card at a
// time: a bulk load of a million rows of one card changes its total once.
const char *const kTotalsFunctionBody = R"(
BEGIN
    IF TG_OP IN ('DELETE', 'UPDATE') THEN
        UPDATE "CorvanCardTotals" AS t SET "High" = t."High" - gone."High", "Low" = t."Low" - gone."Low"
        FROM (SELECT "CardID", SUM("Momeny" >> 32) AS "High", SUM("Momeny" & 4294967295) AS "Low" FROM "CorvanOld"
              WHERE "CardID" IS NOT NULL GROUP BY "CardID") AS gone
        WHERE t."CardID" = gone."CardID";
    END IF;
    IF TG_OP IN ('INSERT', 'UPDATE') THEN
        INSERT INTO "CorvanCardTotals" AS t ("CardID", "High", "Low")
        SELECT "CardID", SUM("Momeny" >> 32), SUM("Momeny" & 4294967295) FROM "CorvanNew"
        WHERE "CardID" IS NOT NULL GROUP BY "CardID"
        ON CONFLICT ("CardID") DO UPDATE SET "High" = t."High" + EXCLUDED."High", "Low" = t."Low" + EXCLUDED."Low";
    END IF;
    RETURN NULL;
END
)";

// A TRUNCATE of the ledger passes by the other triggers: it empties the totals.
const char *const kTotalsForgetBody = R"(
BEGIN
    DELETE FROM "CorvanCardTotals";
    RETURN NULL;
END
)";

// The triggers this program puts on its tables, with the function each runs:
// the definition as the server gives it back (pg_get_triggerdef, the table
// possibly named with its schema) and the function's exact code. Anything
// else on the program's tables, or one of these changed, switched off or
// running other code, was done by someone else.
struct OwnTrigger {
    const char *name;
    const char *events;     // as the definition spells them
    const char *rest;       // what follows the table: transition tables, FOR EACH …
    const char *function;
    const char *body;
};
const OwnTrigger kOwnTriggers[] = {
    {"CorvanCardTotalsAdded", "AFTER INSERT", "REFERENCING NEW TABLE AS \"CorvanNew\" FOR EACH STATEMENT",
     "CorvanKeepCardTotals", kTotalsFunctionBody},
    {"CorvanCardTotalsRemoved", "AFTER DELETE", "REFERENCING OLD TABLE AS \"CorvanOld\" FOR EACH STATEMENT",
     "CorvanKeepCardTotals", kTotalsFunctionBody},
    {"CorvanCardTotalsChanged", "AFTER UPDATE",
     "REFERENCING OLD TABLE AS \"CorvanOld\" NEW TABLE AS \"CorvanNew\" FOR EACH STATEMENT", "CorvanKeepCardTotals",
     kTotalsFunctionBody},
    {"CorvanCardTotalsTruncated", "AFTER TRUNCATE", "FOR EACH STATEMENT", "CorvanForgetCardTotals", kTotalsForgetBody},
};

QString ownTriggerPattern(const OwnTrigger &trigger)
{
    return QStringLiteral(R"(^CREATE TRIGGER "%1" %2 ON ([a-z_][a-z0-9_]*\.)?"tblAccount" %3 )"
                          R"(EXECUTE FUNCTION ([a-z_][a-z0-9_]*\.)?"%4"\(\)$)")
        .arg(QLatin1String(trigger.name), QRegularExpression::escape(QString::fromUtf8(trigger.events)),
             QRegularExpression::escape(QString::fromUtf8(trigger.rest)), QLatin1String(trigger.function));
}

QStringList totalsStatements()
{
    QStringList statements;
    QStringList functions;
    for (const OwnTrigger &trigger : kOwnTriggers) {
        if (!functions.contains(QLatin1String(trigger.function))) {
            functions.append(QLatin1String(trigger.function));
            statements.append(
                QStringLiteral(R"(CREATE OR REPLACE FUNCTION "%1"() RETURNS trigger LANGUAGE plpgsql AS $corvan$%2$corvan$)")
                    .arg(QLatin1String(trigger.function), QString::fromUtf8(trigger.body)));
        }
        statements.append(QStringLiteral(R"(CREATE TRIGGER "%1" %2 ON "tblAccount" %3 EXECUTE FUNCTION "%4"())")
                              .arg(QLatin1String(trigger.name), QString::fromUtf8(trigger.events),
                                   QString::fromUtf8(trigger.rest), QLatin1String(trigger.function)));
    }
    statements.append(QStringLiteral(R"(INSERT INTO "CorvanCardTotals" ("CardID", "High", "Low") SELECT "CardID", )"
                                     R"(COALESCE(SUM("Momeny" >> 32), 0), COALESCE(SUM("Momeny" & 4294967295), 0) FROM "tblAccount" )"
                                     R"(WHERE "CardID" IS NOT NULL GROUP BY "CardID")"));
    return statements;
}

bool hasTable(QSqlDatabase &db, const char *table)
{
    return !firstValue(db, QStringLiteral("SELECT to_regclass(?)"), {Sql::Id(QLatin1String(table))}).isNull();
}

bool hasLedgerTables(QSqlDatabase &db)
{
    return hasTable(db, "tblMember") && hasTable(db, "tblAccount") && hasTable(db, "tblUser");
}

// Triggers and rewrite rules on the three tables make an INSERT do something
// else than add its row; this program puts none there.
// Triggers and rewrite rules make an INSERT do something else than add its
// row, and row-security policies make a query see other rows than there are;
// this program puts none on its tables. Every table of the schema's first
// namespace that the program writes is looked at (IsProgramTable).
QList<SchemaObject> foreignTriggersAndRules(QSqlDatabase &db)
{
    const QString sql = QStringLiteral(
        R"(WITH own AS (SELECT c.oid, c.relname, c.relrowsecurity FROM pg_class c
                        WHERE c.relnamespace = to_regnamespace(current_schema()) AND c.relkind IN ('r', 'p', 'v', 'm', 'f')
                          AND (lower(c.relname) IN ('tblmember', 'tblaccount', 'tbluser') OR lower(c.relname) LIKE 'corvan%'))
           SELECT own.relname, t.tgname, 'trigger' FROM pg_trigger t JOIN own ON own.oid = t.tgrelid
           WHERE NOT t.tgisinternal
             AND NOT EXISTS (SELECT 1 FROM jsonb_to_recordset(CAST(? AS jsonb))
                                   AS mine(name text, pattern text, function text, body text)
                             JOIN pg_proc p ON p.oid = t.tgfoid JOIN pg_language l ON l.oid = p.prolang
                             WHERE t.tgname = mine.name AND own.relname = 'tblAccount' AND t.tgenabled = 'O'
                               AND pg_get_triggerdef(t.oid) ~ mine.pattern AND p.proname = mine.function
                               AND l.lanname = 'plpgsql' AND p.prosrc = mine.body AND p.proconfig IS NULL
                               AND NOT p.prosecdef)
           UNION ALL
           SELECT own.relname, r.rulename, 'rule' FROM pg_rewrite r JOIN own ON own.oid = r.ev_class
           WHERE r.rulename <> '_RETURN'
           UNION ALL
           SELECT own.relname, p.polname, 'policy' FROM pg_policy p JOIN own ON own.oid = p.polrelid
           UNION ALL
           SELECT own.relname, 'ROW LEVEL SECURITY', 'policy' FROM own WHERE own.relrowsecurity
           ORDER BY 2)");
    QJsonArray mine;
    for (const OwnTrigger &trigger : kOwnTriggers)
        mine.append(QJsonObject{{QStringLiteral("name"), QLatin1String(trigger.name)},
                                {QStringLiteral("pattern"), ownTriggerPattern(trigger)},
                                {QStringLiteral("function"), QLatin1String(trigger.function)},
                                {QStringLiteral("body"), QString::fromUtf8(trigger.body)}});
    const std::optional<ServerAnswer> answer =
        runDirect(db, sql, {QString::fromUtf8(QJsonDocument(mine).toJson(QJsonDocument::Compact))});
    const ExecutedStatement done = answer ? executedOf(*answer) : ExecutedStatement{};
    if (!answer || !done.rows.error.isEmpty()) {
        const DbError error = answer ? serverFailure(done) : DbError(QStringLiteral("不能执行的语句"));
        throw DbError(QStringLiteral("无法读取数据库结构：%1").arg(error.message()), error.failure());
    }
    QList<SchemaObject> found;
    for (const PackedRow &row : done.rows.rows) {
        const QString table = row.value(0).toString();
        if (IsProgramTable(table))
            found.append({table, row.value(1).toString(), row.value(2).toString()});
    }
    return found;
}

void refuseForeignObjects(QSqlDatabase &db)
{
    const QList<SchemaObject> foreign = foreignTriggersAndRules(db);
    if (!foreign.isEmpty())
        throw DbError(QStringLiteral("数据库的表 %1 上有不是本程序建立的%3“%2”，为保护账目不能使用此数据库。")
                          .arg(foreign.first().table, foreign.first().name,
                               foreign.first().kind == QLatin1String("policy") ? QStringLiteral("行级安全策略")
                               : foreign.first().kind == QLatin1String("rule") ? QStringLiteral("规则")
                                                                               : QStringLiteral("触发器")));
}

} // namespace

QString PostgresDatabaseEngine::name() const
{
    return QStringLiteral("PostgreSQL");
}

bool PostgresDatabaseEngine::keepsDatabaseInFile() const
{
    return false;
}

QString PostgresDatabaseEngine::displayLocation(const QString &location) const
{
    return ParseServerLocation(location).display();
}

QString PostgresDatabaseEngine::absoluteLocation(const QString &location) const
{
    return location.trimmed();
}

QString PostgresDatabaseEngine::shownInPrompt(const QString &location) const
{
    const ServerLocation server = ParseServerLocation(location);
    return server.error.isEmpty() ? location : server.display();
}

bool PostgresDatabaseEngine::sameDatabase(const QString &a, const QString &b) const
{
    return a.trimmed() == b.trimmed();
}

bool PostgresDatabaseEngine::reopensLostSession() const
{
    return true;
}

LocationCheck PostgresDatabaseEngine::checkLocation(const QString &location) const
{
    LocationCheck check;
    const ServerLocation server = ParseServerLocation(location);
    if (!server.error.isEmpty()) {
        check.verdict = LocationCheck::Verdict::Refused;
        check.message = server.error;
        return check;
    }
    const SideConnection connection(*this, location, SideConnection::Access::Write, QStringLiteral("location-check"));
    const DbFailure kind = connection.failure();
    const QString failure = connection.error();
    if (!connection.isOpen()) {
        const QString lower = failure.toLower();
        if (kind == DbFailure::ReadOnly) {
            check.verdict = LocationCheck::Verdict::Refused;
            check.message = failure;
        } else if (lower.contains(QLatin1String("authentication")) || lower.contains(QLatin1String("no password supplied"))
            || lower.contains(QLatin1String("pg_hba.conf")) || lower.contains(QLatin1String("role \""))) {
            check.verdict = LocationCheck::Verdict::AuthenticationFailed;
            check.message = QStringLiteral("数据库服务器 %1 拒绝登录（身份验证失败）：%2").arg(server.display(), failure);
        } else if (lower.contains(QLatin1String("database \"")) && lower.contains(QLatin1String("does not exist"))) {
            check.verdict = LocationCheck::Verdict::NoSchema;
            check.message = QStringLiteral("数据库服务器上没有这个数据库（%1）：%2").arg(server.display(), failure);
        } else {
            check.verdict = LocationCheck::Verdict::Unreachable;
            check.message = QStringLiteral("无法连接数据库服务器 %1：%2").arg(server.display(), failure);
        }
        return check;
    }
    {
        QSqlDatabase db = connection.db();
        try {
            if (hasLedgerTables(db)) {
                check.verdict = LocationCheck::Verdict::Usable;
            } else {
                check.verdict = LocationCheck::Verdict::NoSchema;
                check.message = QStringLiteral("数据库 %1 中没有本程序的数据表（可用 corvan-admin init 或 copy 建立）。")
                                    .arg(server.display());
            }
        } catch (const DbError &error) {
            check.verdict = LocationCheck::Verdict::Unreachable;
            check.message = QStringLiteral("无法连接数据库服务器：%1").arg(error.message());
        }
    }
    return check;
}

QString PostgresDatabaseEngine::open(const QString &connectionName, const QString &location, bool create,
                                     DbFailure *failureKind) const
{
    Q_UNUSED(create)   // a server database is made by its administrator
    return openSession(connectionName, location, false, failureKind);
}

QString PostgresDatabaseEngine::openForReading(const QString &connectionName, const QString &location,
                                               DbFailure *failureKind) const
{
    return openSession(connectionName, location, true, failureKind);
}

QString PostgresDatabaseEngine::openSession(const QString &connectionName, const QString &location, bool reading,
                                            DbFailure *failureKind) const
{
    if (failureKind)
        *failureKind = DbFailure::Unknown;
    const ServerLocation server = ParseServerLocation(location);
    if (!server.error.isEmpty())
        return server.error;

    ServerLocation withDefaults = server;
    const auto given = [&](const char *key) {
        for (const auto &option : std::as_const(withDefaults.options))
            if (option.first == QLatin1String(key))
                return true;
        return false;
    };
    // Each server of a location that names several is given this long in
    // turn: one that went silent delays every new connection by as much.
    if (!given("connect_timeout"))
        withDefaults.options.append({QStringLiteral("connect_timeout"), QStringLiteral("5")});
    // A server that went silent (cable, partition) is noticed within seconds
    // instead of the system's TCP time-outs of many minutes.
    for (const auto &[key, value] : {std::pair{"keepalives_idle", "5"}, std::pair{"keepalives_interval", "2"},
                                     std::pair{"keepalives_count", "3"}, std::pair{"tcp_user_timeout", "15000"}})
        if (!given(key))
            withDefaults.options.append({QLatin1String(key), QLatin1String(value)});
    if (!given("application_name"))
        withDefaults.options.append({QStringLiteral("application_name"), QStringLiteral("corvan")});

    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        // Several hosts go into the options (the driver passes one host and
        // one port number); libpq tries them in turn.
        if (!server.driverHost().isEmpty())
            db.setHostName(server.driverHost());
        if (server.driverPort() >= 0)
            db.setPort(server.driverPort());
        if (!server.user.isEmpty())
            db.setUserName(server.user);
        if (!server.database.isEmpty())
            db.setDatabaseName(server.database);
        db.setConnectOptions(withDefaults.driverOptions());
        if (!db.open()) {
            // The server's own words decide what kind of refusal it was
            // (checkLocation reads them); they are kept as they came.
            failure = errorText(db.lastError());
            if (failureKind)
                *failureKind = classifyPostgres(db.lastError().nativeErrorCode(), failure);
        } else {
            try {
                // A standby (or a server that allows only reading) takes no
                // postings, and a posting key looked up there may not have
                // arrived yet: such a session is refused, whichever host of
                // the location libpq reached. A tool that only reads (a
                // backup's copy, the checker) may read a standby, and its
                // session takes no writes wherever it is.
                if (reading)
                    run(db, QStringLiteral("SET default_transaction_read_only = on"), QStringLiteral("数据库会话设置失败"));
                const QString readOnly = reading ? QString() : firstValue(
                    db, QStringLiteral("SELECT CASE WHEN pg_is_in_recovery() THEN 'recovery' "
                                       "WHEN current_setting('transaction_read_only') = 'on' THEN 'read-only' "
                                       "ELSE '' END")).toString();
                if (!readOnly.isEmpty()) {
                    PGconn *connection = connectionOf(db);
                    const QString where = connection ? QStringLiteral("%1:%2").arg(QString::fromUtf8(PQhost(connection)),
                                                                                  QString::fromUtf8(PQport(connection)))
                                                     : server.display();
                    throw DbError(ReadOnlyServerRefusal(where, readOnly == QLatin1String("recovery")),
                                  DbFailure::ReadOnly);
                }
                // A posting waits for another terminal's lock on its card at
                // most 5 s (like the embedded engine's busy timeout), and a
                // terminal that hangs inside a transaction does not hold its
                // cards for ever.
                run(db, QStringLiteral("SET lock_timeout = '5s'"), QStringLiteral("数据库会话设置失败"));
                run(db, QStringLiteral("SET idle_in_transaction_session_timeout = '60s'"),
                    QStringLiteral("数据库会话设置失败"));
                run(db, QStringLiteral("SET default_transaction_isolation = 'read committed'"),
                    QStringLiteral("数据库会话设置失败"));
                if (hasTable(db, "CorvanSchema")) {
                    const QVariant zone = firstValue(db, QStringLiteral(R"(SELECT "TimeZone" FROM "CorvanSchema")"));
                    if (!zone.isNull())
                        run(db, QStringLiteral("SELECT set_config('TimeZone', ?, false)"),
                            QStringLiteral("数据库会话设置失败"), {zone.toString()});
                }
            } catch (const DbError &error) {
                failure = error.message();
                if (failureKind)
                    *failureKind = error.failure();
                db.close();
            }
        }
    }
    if (!failure.isEmpty())
        QSqlDatabase::removeDatabase(connectionName);
    return failure;
}

QStringList PostgresDatabaseEngine::beforeClose() const
{
    return {};   // the server rolls back what the closed connection left open
}

bool PostgresDatabaseEngine::isConnectionLost(const QSqlDatabase &db) const
{
    PGconn *connection = connectionOf(db);
    return !connection || PQstatus(connection) == CONNECTION_BAD;
}

// The backend's and the server's start as microseconds since the epoch, so
// that they compare exactly whatever the session's time zone.
static const char *const kSessionIdentity = R"(SELECT
    (SELECT CAST(system_identifier AS text) FROM pg_control_system()),
    CAST(extract(epoch FROM pg_postmaster_start_time()) * 1000000 AS bigint),
    CAST(pg_backend_pid() AS bigint),
    (SELECT CAST(extract(epoch FROM backend_start) * 1000000 AS bigint) FROM pg_stat_activity
      WHERE pid = pg_backend_pid()),
    pg_is_in_recovery())";

ServerSessionId PostgresDatabaseEngine::sessionIdentity(const QSqlDatabase &db) const
{
    QSqlDatabase session = db;
    const std::optional<ServerAnswer> answer = runDirect(session, QString::fromUtf8(kSessionIdentity), {});
    if (!answer)
        throw DbError(QStringLiteral("数据库会话设置失败：不能执行的语句"));
    const ExecutedStatement done = executedOf(*answer);
    if (!done.rows.error.isEmpty())
        throw DbError(QStringLiteral("数据库会话设置失败：%1").arg(serverFailure(done).message()),
                      serverFailure(done).failure());
    if (done.rows.rows.isEmpty())
        return {};
    const PackedRow &row = done.rows.rows.constFirst();
    ServerSessionId id;
    id.system = row.value(0).toString();
    id.serverStart = row.value(1).toLongLong();
    id.pid = row.value(2).toLongLong();
    id.sessionStart = row.value(3).toLongLong();
    return id;
}

QString PostgresDatabaseEngine::confirmDurable(const QSqlDatabase &db, int boundMs) const
{
    // A row committed on this server may not have reached its synchronous
    // standby yet (its session was ended while it waited for the standby):
    // should this server be lost now, it would be gone. A transaction of
    // our own that takes a transaction id writes a commit record after that
    // row's, and its COMMIT returns only once the standby has everything up
    // to it (at once where there is no synchronous standby).
    QElapsedTimer clock;
    clock.start();
    for (const char *statement : {"BEGIN", "SELECT pg_current_xact_id()", "COMMIT"}) {
        const int left = int(qMax<qint64>(1, boundMs - clock.elapsed()));
        const std::optional<ServerAnswer> answer = runDirect(db, QString::fromLatin1(statement), {}, left);
        if (!answer || !answer->ok()) {
            if (answer && !answer->lost)
                runDirect(db, QStringLiteral("ROLLBACK"), {}, left);
            return QStringLiteral("无法确认这笔记账已经同步到备用服务器（%1）")
                .arg(answer ? answer->error : QStringLiteral("不能执行的语句"));
        }
    }
    return {};
}

SessionFence PostgresDatabaseEngine::fenceSession(const QSqlDatabase &db, const ServerSessionId &who,
                                                  int boundMs) const
{
    SessionFence fence;
    if (who.isEmpty()) {
        fence.reason = QStringLiteral("不知道原来的数据库会话");
        return fence;
    }
    QElapsedTimer clock;
    clock.start();
    QSqlDatabase lookup = db;
    const auto left = [&] { return int(qMax<qint64>(1, boundMs - clock.elapsed())); };
    const auto ask = [&](const char *sql, const QVariantList &values) -> std::optional<ExecutedStatement> {
        const std::optional<ServerAnswer> answer = runDirect(lookup, QString::fromUtf8(sql), values, left());
        if (!answer)
            return std::nullopt;
        ExecutedStatement done = executedOf(*answer);
        if (!done.rows.error.isEmpty()) {
            fence.reason = serverFailure(done).message();
            return std::nullopt;
        }
        return done;
    };
    const std::optional<ExecutedStatement> here = ask(kSessionIdentity, {});
    if (!here || here->rows.rows.isEmpty())
        return fence;
    const PackedRow &server = here->rows.rows.constFirst();
    if (server.value(0).toString() != who.system) {
        fence.reason = QStringLiteral("现在连接的不是原来那个数据库（服务器标识不同）");
        return fence;
    }
    const bool inRecovery = server.value(4).toLongLong() != 0;
    if (server.value(1).toLongLong() != who.serverStart) {
        // Another server process than the one the session ran on: the old one
        // was restarted (every session of it ended with it) or this is a
        // standby that took over, which was in step with it when it did
        // (synchronous replication): nothing of the old session can commit
        // here any more. A server still in recovery may yet receive it.
        fence.state = inRecovery ? SessionFence::State::ReadOnly : SessionFence::State::Fenced;
        if (inRecovery)
            fence.reason = QStringLiteral("连接的是只读的备用服务器");
        return fence;
    }
    // The same server: end the session (a session of the same login may end
    // another), then wait until it is gone; a session that is still there
    // may still commit.
    const QVariantList session{who.pid, who.sessionStart};
    const char *const stillThere =
        R"(SELECT count(*) FROM pg_stat_activity WHERE pid = CAST(? AS integer)
             AND CAST(extract(epoch FROM backend_start) * 1000000 AS bigint) = CAST(? AS bigint))";
    ask(R"(SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = CAST(? AS integer)
             AND CAST(extract(epoch FROM backend_start) * 1000000 AS bigint) = CAST(? AS bigint))",
        session);
    fence.reason.clear();   // not allowed to end it: waiting for it to end by itself may still do
    for (int pause = 2;; pause = qMin(pause * 2, 50)) {
        const std::optional<ExecutedStatement> count = ask(stillThere, session);
        if (!count || count->rows.rows.isEmpty())
            return fence;
        if (count->rows.rows.constFirst().value(0).toLongLong() == 0) {
            fence.state = inRecovery ? SessionFence::State::ReadOnly : SessionFence::State::Fenced;
            return fence;
        }
        if (clock.elapsed() + pause >= boundMs) {
            fence.reason = QStringLiteral("原来的数据库会话 %1 秒内没有结束").arg((boundMs + 999) / 1000);
            return fence;
        }
        QThread::msleep(pause);
    }
}

DbFailure PostgresDatabaseEngine::classify(const QString &nativeCode, const QString &text) const
{
    return classifyPostgres(nativeCode, text);
}

QString PostgresDatabaseEngine::beginWrite() const
{
    return QStringLiteral("BEGIN");
}

QList<QPair<QString, QVariantList>> PostgresDatabaseEngine::lockCards(const QStringList &cards) const
{
    // One transaction-scoped lock per card, keyed by a hash of the card number
    // as the database compares it (letter case ignored), taken in the order of
    // the keys: every session takes them in the same order, so two sessions
    // that lock the same two cards cannot deadlock (a hash shared by two cards
    // only makes them wait for each other).
    QList<int> keys;
    for (const QString &card : cards) {
        quint32 hash = 2166136261u;   // FNV-1a over the folded UTF-8 text
        for (const char byte : card.trimmed().toLower().toUtf8()) {
            hash ^= quint8(byte);
            hash *= 16777619u;
        }
        const int key = int(hash & 0x7fffffff);
        if (!keys.contains(key))
            keys.append(key);
    }
    std::sort(keys.begin(), keys.end());
    // The server waits for a lock another terminal holds, up to the
    // session's lock_timeout; the answer is awaited with the windows alive.
    QList<QPair<QString, QVariantList>> statements;
    for (const int key : std::as_const(keys))
        statements.append({QStringLiteral("SELECT pg_advisory_xact_lock(?, ?)"), {kCardLockSpace, key}});
    return statements;
}

QList<QPair<QString, QVariantList>> PostgresDatabaseEngine::lockOperators() const
{
    return {{QStringLiteral("SELECT pg_advisory_xact_lock(?, ?)"), {kOperatorLockSpace, 0}}};
}

QString PostgresDatabaseEngine::beginSnapshot() const
{
    return QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

QString PostgresDatabaseEngine::sameDayAsNow(const QString &column) const
{
    const QString id = Sql::Id(column);
    return QStringLiteral("%1 >= date_trunc('day', LOCALTIMESTAMP) AND "
                          "%1 < date_trunc('day', LOCALTIMESTAMP) + interval '1 day'")
        .arg(id);
}

QString PostgresDatabaseEngine::sameMonthAsNow(const QString &column) const
{
    const QString id = Sql::Id(column);
    return QStringLiteral("%1 >= date_trunc('month', LOCALTIMESTAMP) AND "
                          "%1 < date_trunc('month', LOCALTIMESTAMP) + interval '1 month'")
        .arg(id);
}

SqlCondition PostgresDatabaseEngine::inMonthOfThisYear(const QString &column, int month) const
{
    const QString id = Sql::Id(column);
    return {QStringLiteral("%1 >= date_trunc('year', LOCALTIMESTAMP) + make_interval(months => CAST(? AS int)) AND "
                           "%1 < date_trunc('year', LOCALTIMESTAMP) + make_interval(months => CAST(? AS int))")
                .arg(id),
            {month - 1, month}};
}

QString PostgresDatabaseEngine::textEqualsIgnoringCase(const QString &column) const
{
    return QStringLiteral("lower(CAST(%1 AS text)) = lower(?)").arg(Sql::Id(column));
}

QString PostgresDatabaseEngine::containsCondition(const QString &column) const
{
    // citext's LIKE ignores letter case, like the embedded engine's.
    return QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(Sql::Id(column));
}

SqlCondition PostgresDatabaseEngine::memberCardPage(const QString &text) const
{
    if (text.isEmpty())
        return {QStringLiteral(R"(SELECT "ID", "卡号" FROM "tblMember" WHERE "ID" > ? ORDER BY "ID" LIMIT ?)"), {}};
    // citext's LIKE is ILIKE of the text, written here on the text itself so
    // that the trigram index of CAST("卡号" AS text) serves it; the planner
    // reads the rows in ID order for a text that most members have.
    return {QStringLiteral(R"(SELECT "ID", "卡号" FROM "tblMember" WHERE CAST("卡号" AS text) ILIKE ? ESCAPE '\' )"
                           R"(AND "ID" > ? ORDER BY "ID" LIMIT ?)"),
            {ContainsPattern(text)}};
}

QString PostgresDatabaseEngine::currentTimestampQuery() const
{
    return QStringLiteral("SELECT to_char(date_trunc('second', LOCALTIMESTAMP), 'YYYY-MM-DD HH24:MI:SS')");
}

QString PostgresDatabaseEngine::ledgerRowOrder() const
{
    return QStringLiteral("\"rowid\"");
}

QString PostgresDatabaseEngine::momentText(const QString &column) const
{
    return QStringLiteral("to_char(%1, 'YYYY-MM-DD HH24:MI:SS')").arg(column);
}

QString PostgresDatabaseEngine::calendarDay(const QString &column) const
{
    return QStringLiteral("to_char(%1, 'YYYY-MM-DD')").arg(column);
}

QList<SchemaObject> PostgresDatabaseEngine::foreignObjects(QSqlDatabase db) const
{
    return foreignTriggersAndRules(db);
}

QString PostgresDatabaseEngine::statementText(const QString &sql) const
{
    QString out;
    out.reserve(sql.size() + 32);
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'')) {   // a string: copied as it is ('' inside)
            const qsizetype start = i++;
            while (i < n) {
                if (sql.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < n && sql.at(i + 1) == QLatin1Char('\'')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out += QStringView(sql).mid(start, i - start);
        } else if (c == QLatin1Char('"') || c == QLatin1Char('[')) {   // a quoted name ("x" or [x])
            const QChar close = c == QLatin1Char('"') ? QLatin1Char('"') : QLatin1Char(']');
            const qsizetype start = ++i;
            while (i < n && sql.at(i) != close)
                ++i;
            const QString name = sql.mid(start, i - start);
            if (i < n)
                ++i;
            const auto known = schemaNames().constFind(name.toLower());
            out += Sql::Id(known != schemaNames().constEnd() ? *known : name);
        } else if (isWordStart(c)) {
            const qsizetype start = i;
            while (i < n && isWordPart(sql.at(i)))
                ++i;
            const QStringView word = QStringView(sql).mid(start, i - start);
            const auto known = schemaNames().constFind(word.toString().toLower());
            // A name of the schema is quoted in its spelling; keywords and
            // other names are left alone.
            if (known != schemaNames().constEnd())
                out += Sql::Id(*known);
            else
                out += word;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QString PostgresDatabaseEngine::returningKey(const QString &keyColumn) const
{
    return keyColumn.isEmpty() ? QString() : QStringLiteral(" RETURNING ") + Sql::Id(keyColumn);
}

std::optional<FetchedRows> PostgresDatabaseEngine::fetchAll(const QSqlDatabase &db, const QString &sql,
                                                            const QVariantList &values) const
{
    std::optional<ExecutedStatement> done = execute(db, sql, values);
    if (!done)
        return std::nullopt;
    return std::move(done->rows);
}

std::optional<ExecutedStatement> PostgresDatabaseEngine::execute(const QSqlDatabase &db, const QString &sql,
                                                                 const QVariantList &values) const
{
    // A statement with values is one the program sends again and again with
    // others (a card's balance, the day's outgoing sum): prepared once per
    // connection like a posting's, it is not parsed and planned every time.
    // One without values may hold several statements and goes as it is.
    if (!values.isEmpty()) {
        std::optional<QList<ExecutedStatement>> done = executeBatch(db, {{sql, values}});
        if (!done || done->size() != 1)
            return std::nullopt;
        return std::move(done->first());
    }
    const std::optional<ServerAnswer> answer = runDirect(db, sql, values);
    if (!answer)
        return std::nullopt;
    return executedOf(*answer);
}

namespace {

// The statements prepared on each connection of this process, by text: a
// statement the program sends again and again (every posting's) is parsed
// and planned once per connection. A connection is known by its handle and
// its server process (a new connection may get the handle of a closed one).
struct PreparedStatements {
    int backendPid = 0;
    QHash<QByteArray, QByteArray> names;
};
QMutex preparedMutex;
QHash<const PGconn *, PreparedStatements> preparedByConnection;
constexpr int kMostPrepared = 200;

// Transaction control goes in words, so that whoever reads the traffic (a
// proxy, a log of the server's) sees where a transaction ends.
bool isTransactionControl(const QByteArray &sql)
{
    const QByteArray word = sql.trimmed().left(9).toUpper();
    return word.startsWith("BEGIN") || word.startsWith("COMMIT") || word.startsWith("ROLLBACK");
}

} // namespace

std::optional<QList<ExecutedStatement>> PostgresDatabaseEngine::executeBatch(
    const QSqlDatabase &db, const QList<QPair<QString, QVariantList>> &statements) const
{
    PGconn *connection = connectionOf(db);
    if (connection && PQtransactionStatus(connection) == PQTRANS_ACTIVE)
        return std::nullopt;
    QList<ServerStatement> batch;
    batch.reserve(statements.size());
    for (const auto &[sql, values] : statements) {
        ServerStatement statement;
        if (numberPlaceholders(sql, statement.sql) != values.size())
            return std::nullopt;
        statement.parameters.resize(values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (!textOf(values.at(i), statement.parameters[i].text, statement.parameters[i].isNull))
                return std::nullopt;
        }
        batch.append(std::move(statement));
    }
    if (connection) {
        QMutexLocker lock(&preparedMutex);
        PreparedStatements &known = preparedByConnection[connection];
        if (known.backendPid != PQbackendPID(connection))
            known = PreparedStatements{PQbackendPID(connection), {}};
        QSet<QByteArray> preparingNow;
        for (ServerStatement &statement : batch) {
            if (isTransactionControl(statement.sql))
                continue;
            if (const auto it = known.names.constFind(statement.sql); it != known.names.constEnd()) {
                statement.preparedName = *it;
            } else if (known.names.size() + preparingNow.size() < kMostPrepared && !preparingNow.contains(statement.sql)) {
                statement.preparedName = "corvan_" + QByteArray::number(known.names.size() + preparingNow.size() + 1);
                statement.prepareNow = true;
                preparingNow.insert(statement.sql);
            }
        }
    }
    std::vector<bool> prepared;
    const std::vector<ServerAnswer> answers = RunPipelineOnServer(connection, batch, &prepared);
    if (connection) {
        QMutexLocker lock(&preparedMutex);
        PreparedStatements &known = preparedByConnection[connection];
        for (qsizetype i = 0; i < batch.size(); ++i)
            if (batch.at(i).prepareNow && prepared.at(size_t(i)))
                known.names.insert(batch.at(i).sql, batch.at(i).preparedName);
    }
    QList<ExecutedStatement> done;
    for (const ServerAnswer &answer : answers)
        done.append(executedOf(answer));
    return done;
}

QPair<QString, QVariantList> PostgresDatabaseEngine::guardStatement(const QString &condition,
                                                                    const QVariantList &values,
                                                                    const QString &message) const
{
    // A text that is no number fails the cast: the batch ends here on the
    // server, before its COMMIT. The cast stands outside the CASE, so that
    // the planner cannot work the failing branch out beforehand.
    QVariantList all = values;
    all.append(message);
    return {QStringLiteral("SELECT CAST(CASE WHEN %1 THEN '1' ELSE CAST(? AS text) END AS integer)").arg(condition),
            all};
}

QString PostgresDatabaseEngine::newLedgerKeysQuery() const
{
    return QStringLiteral(R"(SELECT nextval(pg_get_serial_sequence('"tblAccount"', 'rowid')) FROM generate_series(1, ?))");
}

std::optional<FetchedIntegers> PostgresDatabaseEngine::fetchIntegers(const QSqlDatabase &db, const QString &sql,
                                                                     const QVariantList &values) const
{
    const std::optional<ServerAnswer> answer = runDirect(db, sql, values);
    if (!answer)
        return std::nullopt;
    FetchedIntegers numbers;
    if (!answer->ok()) {
        const ExecutedStatement failed = executedOf(*answer);
        numbers.error = failed.rows.error;
        numbers.errorCode = failed.rows.errorCode;
        return numbers;
    }
    const PGresult *result = answer->result;
    if (PQresultStatus(result) != PGRES_TUPLES_OK || PQnfields(result) != 1
        || kindOf(PQftype(result, 0)) != CellKind::Integer)
        return std::nullopt;
    const int count = PQntuples(result);
    numbers.values.reserve(count);
    for (int r = 0; r < count; ++r) {
        if (PQgetisnull(result, r, 0))
            return std::nullopt;
        numbers.values.append(std::strtoll(PQgetvalue(result, r, 0), nullptr, 10));
    }
    return numbers;
}

bool PostgresDatabaseEngine::hasCorvanTables(QSqlDatabase db) const
{
    return hasTable(db, "tblMember") || hasTable(db, "tblAccount") || hasTable(db, "tblUser");
}

QList<QPair<QString, QVariantList>> PostgresDatabaseEngine::schemaStatements() const
{
    QList<QPair<QString, QVariantList>> statements;
    for (int version = 1; version <= kSchemaVersion; ++version)
        for (const QString &statement : schemaStep(version))
            statements.append({statement, {}});
    statements.append(
        {QStringLiteral(R"(INSERT INTO "CorvanSchema" ("version", "TimeZone") VALUES (?, current_setting('TimeZone')))"),
         {kSchemaVersion}});
    return statements;
}

QString PostgresDatabaseEngine::columnDefinition(const Schema::Column &column) const
{
    // Texts that queries compare are citext (case-insensitive equality,
    // uniqueness and LIKE, as on the embedded engine); a moment is the
    // server's local time to the second; the ledger keeps its posting order
    // in a "rowid" of its own that the program's queries never show.
    QString type;
    switch (column.kind) {
    case Schema::ColumnKind::Key:
    case Schema::ColumnKind::RowOrder:
        return QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    case Schema::ColumnKind::Whole:
        type = QStringLiteral("BIGINT");
        break;
    case Schema::ColumnKind::Amount:
        type = QStringLiteral("BIGINT NOT NULL DEFAULT 0");
        break;
    case Schema::ColumnKind::Text:
        type = QStringLiteral("TEXT");
        break;
    case Schema::ColumnKind::FoldedText:
        type = QStringLiteral("citext");
        break;
    case Schema::ColumnKind::Moment:
        return QStringLiteral("TIMESTAMP(0) WITHOUT TIME ZONE NOT NULL DEFAULT date_trunc('second', LOCALTIMESTAMP)");
    }
    if (column.required && column.kind != Schema::ColumnKind::Amount)
        type += QStringLiteral(" NOT NULL");
    if (column.primaryKey)
        type += QStringLiteral(" PRIMARY KEY");
    return type;
}

QStringList PostgresDatabaseEngine::versionFeaturesBefore(int version) const
{
    if (version == 1)
        return {QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext")};
    return {};
}

QStringList PostgresDatabaseEngine::versionFeatures(int version) const
{
    if (version == 3)
        return {QString::fromUtf8(kCardIndex)};
    if (version == 4)
        return totalsStatements();
    return {};
}

bool PostgresDatabaseEngine::keepsServerOnlyTables() const
{
    return true;
}

void PostgresDatabaseEngine::afterSchemaCreated(QSqlDatabase db) const
{
    // The session was set up before the zone was recorded.
    run(db, QStringLiteral(R"(SELECT set_config('TimeZone', (SELECT "TimeZone" FROM "CorvanSchema"), false))"),
        QStringLiteral("数据库会话设置失败"));
}

void PostgresDatabaseEngine::prepareSchema(QSqlDatabase db) const
{
    if (!hasLedgerTables(db))
        throw DbError(QStringLiteral("数据库中没有本程序的数据表（可用 corvan-admin init 或 copy 建立）。"));
    const int version = hasTable(db, "CorvanSchema")
        ? firstValue(db, QStringLiteral(R"(SELECT max("version") FROM "CorvanSchema")")).toInt()
        : 0;
    if (version > kSchemaVersion)
        throw DbError(QStringLiteral("此数据库由较新版本的程序建立（结构版本 %1，本程序只认识到 %2），不能使用。")
                          .arg(version)
                          .arg(kSchemaVersion));
    if (version < 1)
        throw DbError(QStringLiteral("数据库中的数据表不是本程序建立的（没有结构版本），不能使用。"));
    refuseForeignObjects(db);
    if (version >= kSchemaVersion)
        return;
    const QString what = QStringLiteral("无法升级数据库结构");
    TransactionGuard upgrade(db, *this, TransactionGuard::Kind::Write,
                             [&](QSqlDatabase &on, const QString &sql) { run(on, sql, what); });
    run(db, QStringLiteral(R"(LOCK TABLE "CorvanSchema" IN EXCLUSIVE MODE)"), what);
    const int now = firstValue(db, QStringLiteral(R"(SELECT max("version") FROM "CorvanSchema")")).toInt();
    for (int step = now + 1; step <= kSchemaVersion; ++step)
        for (const QString &statement : schemaStep(step))
            run(db, statement, what);
    run(db, QStringLiteral(R"(UPDATE "CorvanSchema" SET "version" = ?)"), what, {kSchemaVersion});
    upgrade.commit();
}

void PostgresDatabaseEngine::updateStatistics(QSqlDatabase db, bool everyTable) const
{
    // The server's autovacuum keeps statistics by itself, in its own time
    // (a minute, or never where a site turned it off); until it comes round
    // after a bulk load the planner guesses (a card's whole history read in
    // a bitmap and sorted). Only tables this login may analyze are asked for
    // (anyone else's ANALYZE is skipped with a warning); the threshold is
    // autovacuum's own.
    const QString tables = QStringLiteral(R"(to_regclass('"tblMember"'), to_regclass('"tblAccount"'), )"
                                          R"(to_regclass('"tblUser"'), to_regclass('"CorvanPostings"'))");
    const QString due = everyTable
        ? QStringLiteral("true")
        : QStringLiteral("(c.reltuples < 0 OR COALESCE(s.n_mod_since_analyze, 0) > 50 + 0.1 * greatest(c.reltuples, 0))");
    const std::optional<ServerAnswer> answer = runDirect(
        db,
        QStringLiteral("SELECT quote_ident(c.relname) FROM pg_class c LEFT JOIN pg_stat_user_tables s ON s.relid = c.oid "
                       "WHERE c.oid IN (%1) AND pg_has_role(c.relowner, 'USAGE') AND %2 ORDER BY c.relname")
            .arg(tables, due),
        {});
    if (!answer || !answer->ok())
        return;
    const ExecutedStatement stale = executedOf(*answer);
    QStringList names;
    for (const PackedRow &row : stale.rows.rows)
        names.append(row.value(0).toString());
    // A table another program has locked is skipped, not waited for: the
    // open would otherwise stand still for the whole lock timeout.
    if (!names.isEmpty())
        runDirect(db, QStringLiteral("ANALYZE (SKIP_LOCKED) ") + names.join(QStringLiteral(", ")), {});
}

void PostgresDatabaseEngine::afterBulkLoad(QSqlDatabase db) const
{
    for (const auto &[table, column] : {std::pair{"tblMember", "ID"}, std::pair{"tblAccount", "rowid"}}) {
        run(db,
            QStringLiteral("SELECT setval(pg_get_serial_sequence(?, ?), COALESCE((SELECT max(%2) FROM %1), 0) + 1, false)")
                .arg(Sql::Id(QLatin1String(table)), Sql::Id(QLatin1String(column))),
            QStringLiteral("无法更新编号生成器"), {Sql::Id(QLatin1String(table)), QLatin1String(column)});
    }
}

QStringList PostgresDatabaseEngine::integrityProblems(QSqlDatabase db) const
{
    // The server keeps its own storage sound; what it cannot vouch for is an
    // index left unusable by an interrupted build.
    const std::optional<ServerAnswer> answer = runDirect(db, QStringLiteral(
        R"(SELECT i.indexrelid::regclass::text FROM pg_index i
           WHERE NOT (i.indisvalid AND i.indisready)
             AND i.indrelid IN (to_regclass('"tblMember"'), to_regclass('"tblAccount"'), to_regclass('"tblUser"')))"), {});
    if (!answer)
        return {QStringLiteral("不能执行的语句")};
    const ExecutedStatement done = executedOf(*answer);
    if (!done.rows.error.isEmpty())
        return {done.rows.error};
    QStringList problems;
    for (const PackedRow &row : done.rows.rows)
        problems.append(QStringLiteral("索引 %1 不可用").arg(row.value(0).toString()));
    return problems;
}

void PostgresDatabaseEngine::writeSnapshotFile(QSqlDatabase db, const QString &filePath) const
{
    CopyIntoNewFile(db, *this, filePath);
}

std::optional<StreamedQuery> PostgresDatabaseEngine::forEachRow(const QSqlDatabase &db, const QString &sql,
                                                                const QVariantList &values, const RowVisitor &visit) const
{
    const std::optional<DirectStatement> statement = directStatement(db, sql, values);
    if (!statement)
        return std::nullopt;
    PGconn *const connection = statement->connection;
    const QByteArray &text = statement->text;
    const QList<ServerParameter> &parameters = statement->parameters;

    StreamedQuery done;
    std::vector<CellKind> kinds;
    std::vector<QByteArray> unescaped;   // the bytes of bytea cells, for as long as the row is seen
    StreamedRow row;
    row.fields = &done.fields;
    const auto describe = [&](const PGresult *result) {
        const int columns = PQnfields(result);
        done.fields.clear();
        kinds.assign(size_t(columns), CellKind::Text);
        for (int c = 0; c < columns; ++c) {
            done.fields.append(QString::fromUtf8(PQfname(result, c)));
            kinds[size_t(c)] = kindOf(PQftype(result, c));
        }
        row.cells.assign(size_t(columns), PackedRow::Cell{});
        unescaped.assign(size_t(columns), QByteArray());
    };
    const StreamedAnswer streamed = StreamFromServer(connection, text, parameters, [&](const PGresult *result, int r) {
        if (row.cells.size() != size_t(PQnfields(result)) || done.fields.isEmpty())
            describe(result);
        for (int c = 0; c < int(row.cells.size()); ++c) {
            PackedRow::Cell &cell = row.cells[size_t(c)];
            cell = PackedRow::Cell{};
            if (PQgetisnull(result, r, c))
                continue;
            const char *value = PQgetvalue(result, r, c);
            switch (kinds[size_t(c)]) {
            case CellKind::Integer:
                cell.kind = PackedRow::Kind::Integer;
                cell.integer = std::strtoll(value, nullptr, 10);
                break;
            case CellKind::Boolean:   // the server's 't' / 'f'
                cell.kind = PackedRow::Kind::Boolean;
                cell.integer = value[0] == 't' ? 1 : 0;
                break;
            case CellKind::Real:
                cell.kind = PackedRow::Kind::Real;
                cell.real = std::strtod(value, nullptr);
                break;
            case CellKind::Bytes: {
                size_t size = 0;
                unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(value), &size);
                unescaped[size_t(c)] = QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(size));
                PQfreemem(bytes);
                cell.kind = PackedRow::Kind::Blob;
                cell.bytes = unescaped[size_t(c)];
                break;
            }
            case CellKind::Text:
                cell.kind = PackedRow::Kind::Text;
                cell.bytes = QByteArrayView(value, PQgetlength(result, r, c));
                cell.zeroTerminated = true;   // libpq ends every value in one
                break;
            }
        }
        row.number = done.rows++;
        return visit(row);
    });
    done.stopped = streamed.stopped;
    done.connectionLost = streamed.answer.lost;
    if (done.fields.isEmpty() && streamed.answer.result && PQresultStatus(streamed.answer.result) == PGRES_TUPLES_OK)
        describe(streamed.answer.result);
    if (!streamed.answer.ok() && !(streamed.stopped && streamed.answer.lost && !streamed.answer.timedOut)) {
        done.error = streamed.answer.error.isEmpty() ? QStringLiteral("PostgreSQL error") : streamed.answer.error;
        done.errorCode = streamed.answer.lost ? QString::fromLatin1(kConnectionFailureState) : streamed.answer.sqlState;
    }
    return done;
}
