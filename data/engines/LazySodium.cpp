// The password-hashing functions of libsodium that data/keys/Password.cpp calls,
// from the library opened at the first login (LazyLibrary.h).

#include "data/engines/LazyLibrary.h"

#include <sodium.h>

#ifndef CORVAN_SODIUM_SONAME
#define CORVAN_SODIUM_SONAME "libsodium.so.23"
#endif

#define SODIUM_FUNCTION(result, name, parameters, arguments)                                              \
    CORVAN_LAZY_FUNCTION(CORVAN_SODIUM_SONAME, result, name, parameters, arguments)

SODIUM_FUNCTION(int, sodium_init, (void), ())
SODIUM_FUNCTION(int, crypto_pwhash_str,
                (char out[crypto_pwhash_STRBYTES], const char *const passwd, unsigned long long passwdlen,
                 unsigned long long opslimit, size_t memlimit),
                (out, passwd, passwdlen, opslimit, memlimit))
SODIUM_FUNCTION(int, crypto_pwhash_str_verify,
                (const char str[crypto_pwhash_STRBYTES], const char *const passwd, unsigned long long passwdlen),
                (str, passwd, passwdlen))
