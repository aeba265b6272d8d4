#pragma once
// The ledger: every movement of money is one row of tblAccount and a balance is
// always a fresh sum of a card's rows. These are the only functions that add
// ledger rows or sum them.

#include "data/Money.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

enum class LedgerAction { Deposit = 0, Withdrawal = 1, TransferIn = 2, TransferOut = 3 };

// "存入", "取出", "转入", "转出".
QString LedgerActionText(LedgerAction action);

// Sum of the card's rows; 0 for a card without rows or an unknown card.
Money GetBalance(const QString &cardID);

// The statements behind GetBalance, TodayOutgoing and NextLogInCount, as
// they run (the tests hold their plans to the indexes that serve them).
struct LedgerQuery {
    QString sql;
    QVariantList values;
};
LedgerQuery BalanceQuery(const QString &cardID);
LedgerQuery TodayOutgoingQuery(const QString &cardID);
LedgerQuery LastSessionQuery(const QString &cardID);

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
LedgerInsert LedgerEntryInsert(const LedgerEntry &entry);

// The database clock's present moment, for rows that must carry one and the
// same date (the two rows of a transfer). Throws DbError.
QDateTime PostingMoment();

// Adds one row (one INSERT) through the shared session and returns the row's
// key (its rowid). An INSERT that wrote anything but that one row (a rule or
// trigger planted in the database that swallows it) throws DbError, so that
// nothing is reported as posted that is not there.
qint64 PostLedgerEntry(const LedgerEntry &entry);
qint64 PostLedgerEntry(const QString &cardID, Money amount, LedgerAction action,
                       const QString &flagCardID, const QString &managerID, qint64 logInCount);

// The rows one posting wrote, kept to be read back before its COMMIT.
struct WrittenRow {
    qint64 key = 0;
    LedgerEntry entry;
};
// Inside the posting's transaction, just before its COMMIT: reads every row
// written back by its key and throws DbError (so that the transaction rolls
// back and nothing is reported as done) where one is missing or differs
// from what was written in card, amount, action, other card, operator or
// session number: something in the database (planted while the program runs)
// changed the posting behind its back.
void VerifyWrittenRows(const QList<WrittenRow> &rows);

// 1 + the largest non-zero LogInCount of the card (1 when there is none).
qint64 NextLogInCount(const QString &cardID);

// Sum of the card's negative amounts dated today (zero or negative).
Money TodayOutgoing(const QString &cardID);
