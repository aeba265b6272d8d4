#pragma once
// A transaction that ends with its scope: begun by the constructor, committed
// only by commit(), rolled back when the scope is left any other way (an early
// return, an exception). On a connection of its own (a SideConnection, or the
// QSqlDatabase an engine's schema code is handed), in the engine's words; or
// on the shared session, where it is that session's WriteTransaction (its
// batches, its in-doubt COMMIT).
//
// The statements go through `run`, which throws DbError when one fails; by
// default the engine's own client road where it has one (a server's answer
// awaited with its bound), else a QSqlQuery, the failure in the engine's
// words. A caller that reports failures in words of its own passes its run.

#include "data/engines/DatabaseEngine.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

class clsCurrentDb;
class SideConnection;
class WriteTransaction;

class TransactionGuard final
{
public:
    enum class Kind {
        Write,      // DatabaseEngine::beginWrite
        Snapshot,   // DatabaseEngine::beginSnapshot: reads one consistent state, writes nothing
    };
    using Run = std::function<void(QSqlDatabase &db, const QString &sql)>;

    TransactionGuard(QSqlDatabase db, const DatabaseEngine &engine, Kind kind = Kind::Write, Run run = {});
    explicit TransactionGuard(const SideConnection &connection, Kind kind = Kind::Write, Run run = {});
    // A write transaction on the shared session.
    explicit TransactionGuard(clsCurrentDb &session);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard &) = delete;
    TransactionGuard &operator=(const TransactionGuard &) = delete;

    // Throws DbError (CommitInDoubt on the shared session where the answer
    // was lost); a failed COMMIT leaves the transaction to the rollback.
    void commit();
    // Undoes it now; nothing happens when it has ended already. Never throws.
    void rollback() noexcept;
    bool isActive() const { return m_active; }

    // The default `run`: throws the engine's DbError for a failed statement.
    static void RunStatement(QSqlDatabase &db, const DatabaseEngine &engine, const QString &sql);

private:
    QSqlDatabase m_db;
    const DatabaseEngine *m_engine = nullptr;
    Run m_run;
    std::unique_ptr<WriteTransaction> m_session;
    bool m_active = false;
};
