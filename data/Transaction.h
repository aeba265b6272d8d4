#pragma once
// A write transaction on the shared session: BEGIN IMMEDIATE on SQLite, so the
// write lock is taken at the start (waiting up to the busy timeout) and a later
// write cannot fail half-way with "database is locked". Rolled back unless
// commit() was called. Throws DbError when it cannot begin or commit.

class clsCurrentDb;

class WriteTransaction final
{
public:
    explicit WriteTransaction(clsCurrentDb &db);
    WriteTransaction();                 // on CurrentDb()
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    void commit();
    void rollback();

private:
    clsCurrentDb *m_db;
    bool m_active = false;
};
