#pragma once
// Card and operator passwords are stored as salted slow hashes (argon2id string
// form) and verified here only; comparison is exact (letter case counts).

#include "data/MessageError.h"

#include <QString>

// The hash could not be made (the library failed to start, or too little
// memory): nothing is stored. Not a database failure, so not a DbError; the
// windows' handlers report it all the same (ui: RunGuarded).
class PasswordError final : public MessageError
{
public:
    using MessageError::MessageError;
};

// True when `stored` is in the form HashPassword writes, intact or not: such a
// value is only ever verified as a hash. Any other value is a password that the
// original program stored in the clear (see LegacyPasswords.h).
bool IsPasswordHash(const QString &stored);
// A new hash of `password` (fresh salt every call). Throws PasswordError.
QString HashPassword(const QString &password);
// True when `password` matches `storedHash`. A stored value that is not a hash
// never matches. Throws PasswordError when the library cannot start.
bool VerifyPassword(const QString &storedHash, const QString &password);
