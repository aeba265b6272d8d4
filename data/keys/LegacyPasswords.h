#pragma once
// Passwords that the original program stored in the clear. A database carried
// over from it holds plain-text card passwords (tblMember.CardPsw) and operator
// passwords (tblUser.Password). Such a value is compared the way the original
// compared it, and the first time it matches it is replaced by its hash, in the
// same write transaction; `corvan-admin hash-passwords` converts a whole file
// at once. Hashes are verified by VerifyPassword (Password.h) only.

#include <QString>
#include <QVariant>

class clsCurrentDb;

// The card password `stored` of the member row `memberID` against `typed`. A
// value in the clear is compared in the query with the database's text
// equality, which ignores letter case, as the card login always compared it.
// Throws DbError.
bool VerifyCardPassword(clsCurrentDb &db, const QVariant &memberID, const QString &stored, const QString &typed);

// The password `stored` of the operator row `userName` (as stored) against
// `typed`. A value in the clear is compared exactly, letter case counting, as
// the operator login always compared it. Throws DbError.
bool VerifyOperatorPassword(clsCurrentDb &db, const QString &userName, const QString &stored, const QString &typed);

struct HashedPasswordCount {
    int cardPasswords = 0;
    int operatorPasswords = 0;
};

// Replaces every password in the clear of the database file at `path` (which
// must exist) by its hash, in one write transaction; empty and null values are
// no passwords and stay as they are. Returns how many were replaced. Throws
// DbError (nothing replaced).
HashedPasswordCount HashPlainTextPasswordsInFile(const QString &path);
