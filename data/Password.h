#pragma once
// Card and operator passwords are stored as salted slow hashes (argon2id string
// form) and verified here only; comparison is exact (letter case counts).

#include <QString>

// True when `stored` is in the form HashPassword writes, intact or not: such a
// value is only ever verified as a hash. Any other value is a password that the
// original program stored in the clear (see LegacyPasswords.h).
bool IsPasswordHash(const QString &stored);
// A new hash of `password` (fresh salt every call).
QString HashPassword(const QString &password);
// True when `password` matches `storedHash`. A stored value that is not a hash
// never matches.
bool VerifyPassword(const QString &storedHash, const QString &password);
