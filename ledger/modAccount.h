#pragma once
// The ledger: every movement of money is one row of tblAccount and a balance is
// always a fresh sum of a card's rows. These are the only functions that add
// ledger rows or sum them.

#include "data/Money.h"
#include <QString>

enum class LedgerAction { Deposit = 0, Withdrawal = 1, TransferIn = 2, TransferOut = 3 };

// "存入", "取出", "转入", "转出".
QString LedgerActionText(LedgerAction action);

// Sum of the card's rows; 0 for a card without rows or an unknown card.
Money GetBalance(const QString &cardID);

// Adds one row (one INSERT); empty flagCardID/managerID and logInCount 0 leave
// those columns at the database default; `date` is filled by the database.
void PostLedgerEntry(const QString &cardID, Money amount, LedgerAction action,
                     const QString &flagCardID, const QString &managerID, qint64 logInCount);

// 1 + the largest non-zero LogInCount of the card (1 when there is none).
qint64 NextLogInCount(const QString &cardID);

// Sum of the card's negative amounts dated today (zero or negative).
Money TodayOutgoing(const QString &cardID);
