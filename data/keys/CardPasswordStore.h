#pragma once
// Storing a card's password (the customer's PIN change at the terminal, the
// operator's change at the counter). The change is one UPDATE on its own;
// when the connection to a database server breaks while it runs, nobody knows
// whether it was committed. Setting a password twice gives the same row, so
// instead of a posting key the outcome is found out by reading the stored
// hash back once the connection is open again.

#include <QString>
#include <QVariant>

enum class CardRow { ByCardNumber, ByMemberID };

// Stores the hash of `password` in the member row `row` = `key`. Throws
// DbError: UnwrittenChange(notChanged) when no row changed, the database's
// error when the change did not stand; PasswordError when the hash cannot be
// made; OutcomeUnknown when the answer was lost and it cannot be found out
// whether the change stands. Returns normally only when the new password is
// stored.
void StoreCardPassword(CardRow row, const QVariant &key, const QString &password, const QString &notChanged);
