#include "data/engines/DatabaseEngine.h"

#include "data/DbError.h"
#include "data/engines/PostgresEngine.h"
#include "data/engines/SqliteEngine.h"
#include "data/engines/SqlDialect.h"
#include "data/session/TransactionGuard.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

bool IsServerLocation(const QString &location)
{
    static const QRegularExpression scheme(QStringLiteral("^\\s*postgres(ql)?://"),
                                           QRegularExpression::CaseInsensitiveOption);
    return scheme.match(location).hasMatch();
}

const DatabaseEngine &SqliteEngine()
{
    static const SqliteDatabaseEngine engine;
    return engine;
}

const DatabaseEngine &PostgresEngine()
{
    static const PostgresDatabaseEngine engine;
    return engine;
}

const DatabaseEngine &EngineFor(const QString &location)
{
    return IsServerLocation(location) ? PostgresEngine() : SqliteEngine();
}

bool IsProgramTable(const QString &table)
{
    for (const char *name : {"tblMember", "tblAccount", "tblUser"})
        if (table.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return table.startsWith(QLatin1String("Corvan"), Qt::CaseInsensitive);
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

DbError DatabaseEngine::failure(const QString &nativeCode, const QString &text) const
{
    const DbFailure kind = classify(nativeCode, text);
    return DbError(DbFailureMessage(kind, text), kind);
}

DbError DatabaseEngine::failure(const QSqlError &error) const
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return failure(error.nativeErrorCode(), text);
}

QString DatabaseEngine::explain(const QSqlError &error) const
{
    return failure(error).message();
}

void DatabaseEngine::createSchema(QSqlDatabase db) const
{
    const auto fail = [](const QSqlError &error) {
        const QString text = error.databaseText().trimmed();
        throw DbError(QStringLiteral("无法建立数据库表：%1").arg(text.isEmpty() ? error.text().trimmed() : text));
    };
    if (hasCorvanTables(db))
        throw DbError(QStringLiteral("数据库中已经有本程序的数据表，不会覆盖。"));
    TransactionGuard transaction(db, *this, TransactionGuard::Kind::Write, [&](QSqlDatabase &on, const QString &sql) {
        QSqlQuery q(on);
        if (!q.exec(sql))
            fail(q.lastError());
    });
    for (const auto &[sql, values] : schemaStatements()) {
        // Statements without values run as they are: a server does not
        // prepare DDL.
        QSqlQuery q(db);
        if (values.isEmpty()) {
            if (!q.exec(sql))
                fail(q.lastError());
            continue;
        }
        if (!q.prepare(sql))
            fail(q.lastError());
        for (qsizetype i = 0; i < values.size(); ++i)
            q.bindValue(int(i), values.at(i));
        if (!q.exec())
            fail(q.lastError());
    }
    transaction.commit();
    afterSchemaCreated(db);
}

QStringList DatabaseEngine::databaseFiles(const QString &) const
{
    return {};
}

void DatabaseEngine::removeDatabaseFiles(const QString &location) const
{
    for (const QString &file : databaseFiles(location))
        QFile::remove(file);
}

QString DatabaseEngine::besideDatabase(const QString &) const
{
    return {};
}

QString DatabaseEngine::newDatabaseProblem(QSqlDatabase) const
{
    return {};
}

QString ServerSessionId::toText() const
{
    if (isEmpty())
        return {};
    return QStringLiteral("%1/%2/%3/%4").arg(system).arg(serverStart).arg(pid).arg(sessionStart);
}

ServerSessionId ServerSessionId::fromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    ServerSessionId id;
    if (parts.size() != 4)
        return id;
    bool ok[3] = {false, false, false};
    id.system = parts.at(0);
    id.serverStart = parts.at(1).toLongLong(&ok[0]);
    id.pid = parts.at(2).toLongLong(&ok[1]);
    id.sessionStart = parts.at(3).toLongLong(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2] || id.system.isEmpty() || id.pid <= 0)
        return {};
    return id;
}

ServerSessionId DatabaseEngine::sessionIdentity(const QSqlDatabase &) const
{
    return {};
}

SessionFence DatabaseEngine::fenceSession(const QSqlDatabase &, const ServerSessionId &, int) const
{
    return {SessionFence::State::Fenced, {}};
}

std::optional<QList<ExecutedStatement>> DatabaseEngine::executeBatch(
    const QSqlDatabase &, const QList<QPair<QString, QVariantList>> &) const
{
    return std::nullopt;
}

QPair<QString, QVariantList> DatabaseEngine::guardStatement(const QString &condition, const QVariantList &values,
                                                            const QString &) const
{
    return {QStringLiteral("SELECT CASE WHEN %1 THEN 1 ELSE 0 END").arg(condition), values};
}

QString DatabaseEngine::confirmDurable(const QSqlDatabase &, int) const
{
    return {};   // a file's committed rows are on its disk
}

std::optional<ExecutedStatement> DatabaseEngine::execute(const QSqlDatabase &, const QString &,
                                                         const QVariantList &) const
{
    return std::nullopt;
}

QStringList DatabaseEngine::versionFeaturesBefore(int) const
{
    return {};
}

QStringList DatabaseEngine::schemaStep(int version) const
{
    QStringList statements = versionFeaturesBefore(version);
    for (const Schema::Table &table : Schema::Tables()) {
        if (table.since != version || (table.serverOnly && !keepsServerOnlyTables()))
            continue;
        QStringList columns;
        for (const Schema::Column &column : table.columns) {
            const QString definition = columnDefinition(column);
            if (!definition.isEmpty())
                columns.append(Sql::Id(QString::fromUtf8(column.name)) + QLatin1Char(' ') + definition);
        }
        statements.append(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                              .arg(Sql::Id(QString::fromUtf8(table.name)), columns.join(QStringLiteral(", "))));
    }
    for (const Schema::Index &index : Schema::Indexes()) {
        if (index.since != version)
            continue;
        QStringList columns;
        for (const char *column : index.columns)
            columns.append(Sql::Id(QString::fromUtf8(column)));
        statements.append(QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)")
                              .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(),
                                   Sql::Id(QString::fromUtf8(index.name)), Sql::Id(QString::fromUtf8(index.table)),
                                   columns.join(QStringLiteral(", "))));
    }
    statements.append(versionFeatures(version));
    return statements;
}

std::optional<StreamedQuery> DatabaseEngine::forEachRow(const QSqlDatabase &, const QString &, const QVariantList &,
                                                        const RowVisitor &) const
{
    return std::nullopt;
}

void DatabaseEngine::updateStatistics(QSqlDatabase, bool) const
{
}
