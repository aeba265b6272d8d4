#include "data/session/Transaction.h"

#include "data/session/CommitInDoubt.h"
#include "data/DbError.h"
#include "data/engines/DatabaseEngine.h"
#include "data/session/DatabaseWait.h"
#include "data/session/clsCurrentDb.h"

#include <QElapsedTimer>

// Runs each lock statement until it answers that the lock is taken, waiting a
// few milliseconds between attempts (the windows stay painted meanwhile) and
// giving up after DatabaseWait::kWaitMs with nothing written.
void WriteTransaction::takeLocks(const QList<QPair<QString, QVariantList>> &statements)
{
    if (statements.isEmpty())
        return;
    clsCurrentDb &db = *m_db;
    const clsCurrentDb::InUse inUse(db);
    QElapsedTimer waited;
    waited.start();
    for (const auto &[sql, values] : statements) {
        for (int attempt = 0;; ++attempt) {
            const std::optional<QVariant> taken = db.FirstValue(sql, values);
            if (!taken || taken->typeId() != QMetaType::Bool || taken->toBool())
                break;
            if (waited.elapsed() >= DatabaseWait::kWaitMs)
                throw DbError(DbFailureMessage(DbFailure::LockTimeout, QString()), DbFailure::LockTimeout);
            DatabaseWait::Pause(attempt < 4 ? 1 << attempt : 10);
        }
    }
}

WriteTransaction::WriteTransaction(clsCurrentDb &db) : m_db(&db)
{
    m_db->beginWrite();
    m_active = true;
    ++m_db->m_writeDepth;
}

WriteTransaction::WriteTransaction() : WriteTransaction(CurrentDb())
{
}

WriteTransaction::~WriteTransaction()
{
    rollback();
}

void WriteTransaction::commit()
{
    if (!m_active)
        throw DbError(QStringLiteral("没有进行中的数据库事务，无法提交。"));
    // A failed COMMIT leaves the transaction open; the destructor rolls it back.
    // Where the connection broke while the server had the COMMIT, nobody
    // knows whether it stands: that is a failure of its own kind.
    if (m_db->m_beginPending) {
        // Nothing was sent: there is nothing to commit.
        m_db->m_beginPending = false;
        m_active = false;
        --m_db->m_writeDepth;
        return;
    }
    try {
        m_db->runControl(m_db->engine().commitWrite());
    } catch (const DbError &error) {
        if (m_db->engine().isConnectionLost(m_db->connection())) {
            m_active = false;
            --m_db->m_writeDepth;
            throw CommitInDoubt(error.message(), m_db->path(), m_db->sessionIdentity());
        }
        throw;
    }
    m_active = false;
    --m_db->m_writeDepth;
}

QList<clsCurrentDb::BatchAnswer> WriteTransaction::commitWith(const QList<clsCurrentDb::BatchStatement> &statements)
{
    if (!m_active)
        throw DbError(QStringLiteral("没有进行中的数据库事务，无法提交。"));
    QList<clsCurrentDb::BatchStatement> batch = statements;
    batch.append({m_db->engine().commitWrite(), {}, {}});
    bool lost = false;
    QList<clsCurrentDb::BatchAnswer> answers;
    try {
        answers = m_db->runBatch(batch, lost, false);
    } catch (const DbError &error) {
        if (lost || m_db->engine().isConnectionLost(m_db->connection())) {
            m_active = false;
            --m_db->m_writeDepth;
            m_db->m_beginPending = false;
            throw CommitInDoubt(error.message(), m_db->path(), m_db->sessionIdentity());
        }
        throw;   // a statement failed: the COMMIT did not run; the destructor rolls back
    }
    m_active = false;
    --m_db->m_writeDepth;
    answers.removeLast();
    return answers;
}

QList<clsCurrentDb::BatchStatement> WriteTransaction::cardLocks(const QStringList &cards) const
{
    QList<clsCurrentDb::BatchStatement> statements;
    for (const auto &[sql, values] : m_db->engine().lockCards(cards))
        statements.append({sql, values, {}});
    return statements;
}

void WriteTransaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    if (!clsCurrentDb::isLive(m_db))
        return;
    --m_db->m_writeDepth;
    if (m_db->m_beginPending) {
        m_db->m_beginPending = false;   // nothing of it was sent
        return;
    }
    if (!m_db->isOpen() || m_db->engine().isConnectionLost(m_db->connection()))
        return;   // closing (or losing) the connection has rolled it back
    try {
        m_db->runControl(m_db->engine().rollbackWrite());
    } catch (const DbError &) {
        // Nothing left to undo (the engine may have rolled back already).
    }
}

void WriteTransaction::lockCards(const QStringList &cards)
{
    if (!m_active)
        throw DbError(QStringLiteral("没有进行中的数据库事务，无法锁定卡号。"));
    takeLocks(m_db->engine().lockCards(cards));
}

void WriteTransaction::lockOperators()
{
    if (!m_active)
        throw DbError(QStringLiteral("没有进行中的数据库事务，无法锁定操作员表。"));
    takeLocks(m_db->engine().lockOperators());
}
