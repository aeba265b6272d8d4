#pragma once
// What a withdrawal, a transfer and a counter deposit write together with
// their COMMIT, in one batch: the ledger rows (by the keys handed out in the
// first batch), the posting key's record, and a guard that reads all of it
// back inside the transaction and compares it with what was written,
// together with each card's total as the posting made it. Something in the
// database planted while the program runs that swallows or changes any of it
// makes the guard fail: the COMMIT does not run, nothing is left, and the
// posting is never reported as done.

#include "data/keys/PostingKeys.h"
#include "ledger/modAccount.h"

QList<BatchStatement> PostingWrites(const QList<WrittenRow> &rows, const QList<ExpectedTotal> &totals,
                                    const QString &key, const PostingRecord &record);
