/*
 * Picks the engine for a location and holds the logic both engines share: error wording, search
 * patterns and the making of the schema. EngineFor tests the scheme and returns one of two shared
 * objects. The failure overloads reduce a Qt error to code and text, let the concrete engine
 * classify it and build the DbError. createSchema runs the fixed sequence of steps, while virtual
 * methods supply the SQL.
 */
#include "data/DatabaseEngine.h"

#include "data/DbError.h"
#include "data/PostgresEngine.h"
#include "data/SqliteEngine.h"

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
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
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

QString ContainsPattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += QLatin1Char('%');
    for (QChar c : text) {
        // Escapes LIKE's wildcards and the escape character itself, so 5%_a becomes %5\%\_a% and
        // matches only that literal text. An empty text gives %%, which matches every text.
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

DbError DatabaseEngine::failure(const QString &nativeCode, const QString &text) const
{
    // Classified from the engine's raw text, before the message for the user is built around it.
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
    // Checked before the transaction starts; a refusal here must not reach the rollback below.
    if (hasCorvanTables(db))
        throw DbError(QStringLiteral("数据库中已经有本程序的数据表，不会覆盖。"));
    QSqlQuery begin(db);
    if (!begin.exec(beginWrite()))
        fail(begin.lastError());
    try {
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
        QSqlQuery commit(db);
        if (!commit.exec(commitWrite()))
            fail(commit.lastError());
    } catch (...) {
        // Also reached when the commit fails. The rollback's result is ignored, so the original
        // error is what propagates.
        QSqlQuery(db).exec(rollbackWrite());
        throw;
    }
    // Runs only after the commit, when the new tables are in place for good.
    afterSchemaCreated(db);
}
