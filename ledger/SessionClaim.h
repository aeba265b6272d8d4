#pragma once
// A card session's number is handed out at the login as the card's highest
// LogInCount + 1, and a session that has posted nothing leaves no trace. Two
// terminals logged in to the same card at the same time therefore get the same
// number, and their postings would run together as one session (one statement,
// one per-session withdrawal total). A session therefore claims its number at
// its first posting, inside the posting's write transaction.

#include "data/session/clsCurrentDb.h"
#include "ledger/CardSession.h"

#include <QString>

struct SessionNumberClaim {
    qint64 logInCount = 0;   // the number the posting's rows are to carry
    CardSession session;     // the session, following a fresh number
};

// Call inside the posting's write transaction, before its rows are written,
// with the card and the session number of the request. While `session` has not
// posted yet, a number that rows of the card already carry is given up for a
// fresh one, the card's highest LogInCount + 1, and the session follows it. A
// request of another card or another number than the session's is left as it
// is. Throws DbError.
SessionNumberClaim ClaimSessionNumber(const CardSession &session, const QString &cardID, qint64 logInCount);
// The same in a posting's first batch: the queries it needs (none when the
// number is the session's already), and the claim from their answers.
QList<clsCurrentDb::BatchStatement> ClaimQueries(const CardSession &session, const QString &cardID, qint64 logInCount);
SessionNumberClaim ClaimFrom(const CardSession &session, const QString &cardID, qint64 logInCount,
                             const QList<clsCurrentDb::BatchAnswer> &answers);

// After the posting's commit, with the card and the number the rows carry:
// when that is `session`'s own, the session has posted.
CardSession MarkSessionPosted(CardSession session, const QString &cardID, qint64 logInCount);
