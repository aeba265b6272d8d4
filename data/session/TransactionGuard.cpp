#include "data/session/TransactionGuard.h"

#include "data/session/SideConnection.h"
#include "data/session/Transaction.h"

#include <QSqlError>
#include <QSqlQuery>

void TransactionGuard::RunStatement(QSqlDatabase &db, const DatabaseEngine &engine, const QString &sql)
{
    if (const std::optional<ExecutedStatement> done = engine.execute(db, sql, {})) {
        if (!done->rows.error.isEmpty())
            throw engine.failure(done->rows.errorCode, done->rows.error);
        return;
    }
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw engine.failure(query.lastError());
}

TransactionGuard::TransactionGuard(QSqlDatabase db, const DatabaseEngine &engine, Kind kind, Run run)
    : m_db(std::move(db)), m_engine(&engine), m_run(std::move(run))
{
    if (!m_run)
        m_run = [this](QSqlDatabase &on, const QString &sql) { RunStatement(on, *m_engine, sql); };
    m_run(m_db, kind == Kind::Snapshot ? m_engine->beginSnapshot() : m_engine->beginWrite());
    m_active = true;
}

TransactionGuard::TransactionGuard(const SideConnection &connection, Kind kind, Run run)
    : TransactionGuard(connection.db(), connection.engine(), kind, std::move(run))
{
}

TransactionGuard::TransactionGuard(clsCurrentDb &session)
    : m_session(std::make_unique<WriteTransaction>(session))
{
    m_active = true;
}

TransactionGuard::~TransactionGuard()
{
    rollback();
}

void TransactionGuard::commit()
{
    if (!m_active)
        throw DbError(QStringLiteral("没有进行中的数据库事务，无法提交。"));
    if (m_session) {
        m_session->commit();
    } else {
        m_run(m_db, m_engine->commitWrite());
    }
    m_active = false;
}

void TransactionGuard::rollback() noexcept
{
    if (!m_active)
        return;
    m_active = false;
    if (m_session) {
        m_session->rollback();
        return;
    }
    if (!m_db.isOpen())
        return;   // closing the connection has rolled it back
    try {
        m_run(m_db, m_engine->rollbackWrite());
    } catch (...) {
        // Nothing left to undo (the engine may have rolled back already).
    }
}
