#pragma once
// A card session's number is handed out at the login as the card's highest
// LogInCount + 1, and a session that has posted nothing leaves no trace. Two
// terminals logged in to the same card at the same time therefore get the same
// number, and their postings would run together as one session (one statement,
// one per-session withdrawal total). A session therefore claims its number at
// its first posting, inside the posting's write transaction.

#include <QString>

// Call inside the posting's write transaction, before its rows are written,
// with the card and the session number of the request. Returns the number the
// rows are to carry. While the current card session (CurrentCardID,
// CurrentLogInCount) has not posted yet (CurrentSessionPosted), a number that
// rows of the card already carry is given up for a fresh one, the card's
// highest LogInCount + 1, and CurrentLogInCount follows it. A request of
// another card or another number than the current session's is left as it is.
// Throws DbError.
qint64 ClaimSessionNumber(const QString &cardID, qint64 logInCount);

// After the posting's commit, with the card and the number the rows carry:
// when that is the current card session, it has posted (CurrentSessionPosted).
void MarkSessionPosted(const QString &cardID, qint64 logInCount);
