#pragma once
// A write transaction on the shared session: BEGIN IMMEDIATE on SQLite, so the
// write lock is taken at the start (waiting up to the busy timeout) and a later
// write cannot fail half-way with "database is locked"; a plain BEGIN on a
// server, where lockCards serializes the check-then-post of each card instead.
// Rolled back unless commit() was called. Throws DbError when it cannot begin
// or commit.

#include "data/session/clsCurrentDb.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariantList>

class WriteTransaction final
{
public:
    explicit WriteTransaction(clsCurrentDb &db);
    WriteTransaction();                 // on CurrentDb()
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    void commit();
    // The transaction's last statements and its COMMIT in one batch (one
    // round trip on a server); their answers, COMMIT's left out. A batch whose
    // answer was lost throws CommitInDoubt: its COMMIT may stand.
    QList<clsCurrentDb::BatchAnswer> commitWith(const QList<clsCurrentDb::BatchStatement> &statements);
    void rollback();

    // Before a check-then-post reads the ledger: no other session posts to
    // these cards (or changes the operator accounts) until this transaction
    // ends. Postings on other cards go on in parallel where the engine allows.
    void lockCards(const QStringList &cards);
    void lockOperators();
    // The same locks as statements for the transaction's first batch.
    QList<clsCurrentDb::BatchStatement> cardLocks(const QStringList &cards) const;

private:
    void takeLocks(const QList<QPair<QString, QVariantList>> &statements);

    clsCurrentDb *m_db;
    bool m_active = false;
};
