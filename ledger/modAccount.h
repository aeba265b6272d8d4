#pragma once
// The ledger: every movement of money is one row of tblAccount and a balance is
// always a fresh sum of a card's rows. These are the only functions that add
// ledger rows or sum them.

#include "data/Money.h"
#include "data/session/clsCurrentDb.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

enum class LedgerAction { Deposit = 0, Withdrawal = 1, TransferIn = 2, TransferOut = 3 };

// "存入", "取出", "转入", "转出".
QString LedgerActionText(LedgerAction action);

// The card's balance: the total the database keeps with every ledger row,
// always the sum of the card's rows; 0 for a card without rows or an unknown
// card.
Money GetBalance(const QString &cardID);

// One ledger row. Empty flagCardID/managerID, logInCount 0 and an invalid date
// leave those columns at the database default (the date: the database's clock).
struct LedgerEntry {
    QString cardID;
    Money amount;
    LedgerAction action = LedgerAction::Deposit;
    QString flagCardID;
    QString managerID;
    qint64 logInCount = 0;
    QDateTime date;   // set only for rows of another time (demo data, fixtures)
};

// The one INSERT that adds a ledger row: only the columns that carry something
// are named, the date in the stored text form. For a connection other than the
// shared session (corvan-admin writing a new file, a test's fixtures).
struct LedgerInsert {
    QString sql;
    QVariantList values;
};
// `key` (non-zero): the row's rowid, handed out beforehand (NewLedgerKeysQuery).
LedgerInsert LedgerEntryInsert(const LedgerEntry &entry, qint64 key = 0);

// Adds one row (one INSERT) through the shared session and returns the row's
// key (its rowid). An INSERT that wrote anything but that one row (a rule or
// trigger planted in the database that swallows it) throws DbError, so that
// nothing is reported as posted that is not there.
qint64 PostLedgerEntry(const LedgerEntry &entry);
qint64 PostLedgerEntry(const QString &cardID, Money amount, LedgerAction action,
                       const QString &flagCardID, const QString &managerID, qint64 logInCount);

// A posting's statements, for its two batches (one round trip each on a
// server): what it reads under its card locks, and what it writes together
// with its COMMIT. Each query has its reader of the answer.
using BatchStatement = clsCurrentDb::BatchStatement;
using BatchAnswer = clsCurrentDb::BatchAnswer;
BatchStatement BalanceQuery(const QString &cardID);
Money BalanceFrom(const QString &cardID, const BatchAnswer &answer);
BatchStatement TodayOutgoingQuery(const QString &cardID);
Money TodayOutgoingFrom(const QString &cardID, const BatchAnswer &answer);
// The statement behind NextLogInCount (the tests hold its plan, and those of
// the two above, to the indexes that serve them).
BatchStatement LastSessionQuery(const QString &cardID);
// `count` keys for new ledger rows, written with them (so that they can be
// read back by their keys before the COMMIT, in the same batch).
BatchStatement NewLedgerKeysQuery(int count);
QList<qint64> LedgerKeysFrom(const BatchAnswer &answer, int count);
// The database clock's present moment, for rows that must carry one and the
// same date (the two rows of a transfer).
BatchStatement MomentQuery();
QDateTime MomentFrom(const BatchAnswer &answer);
// The INSERT of `entry` as the row `key`.
BatchStatement LedgerRowInsert(const LedgerEntry &entry, qint64 key);

// What a posting wrote: its ledger rows by key, each card's total as it must
// be afterwards.
struct WrittenRow {
    qint64 key = 0;
    LedgerEntry entry;
};
struct ExpectedTotal {
    QString cardID;
    Money total;
};
// The condition, with its values, that the rows are in the ledger as they
// were written (card, amount, action, other card, operator, session number)
// and every card's total is what the posting made it; for a guard before the
// COMMIT (with the posting key's record): something in the database planted
// while the program runs that changed the posting behind its back makes the
// posting fail, with nothing left.
QPair<QString, QVariantList> WrittenRowsCondition(const QList<WrittenRow> &rows, const QList<ExpectedTotal> &totals);

// 1 + the largest non-zero LogInCount of the card (1 when there is none).
qint64 NextLogInCount(const QString &cardID);

// Sum of the card's negative amounts dated today (zero or negative).
Money TodayOutgoing(const QString &cardID);
