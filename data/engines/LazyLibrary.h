#pragma once
// Client libraries that only some of the work needs (the PostgreSQL client
// of a server location, password hashing, the spreadsheet writer) are not
// linked: each is opened at its first use. Linked, they and what they pull in
// (TLS, Kerberos, LDAP, zip: some twenty libraries) are loaded, relocated,
// initialized and searched for every symbol before the first window can
// appear. The functions the program calls are defined with the libraries'
// own declarations in LazyLibpq.cpp, LazySodium.cpp and LazyXlsxwriter.cpp
// and forward to the library, which is opened on the first call (or found
// where someone opened it already, as the Qt driver of a server location
// opens the PostgreSQL client: the connection handle it gives out then meets
// the same library).

namespace LazyLibrary {

// The address of `function` in the library with the shared-object name
// `soname`, opened on first use. A library or function that is not there
// ends the program with one clear line: the package depends on them.
void *Function(const char *soname, const char *function);

} // namespace LazyLibrary

// Defines the C function `name` with the declaration of the library's header
// (the compiler holds the two to the same type) to forward to the library.
#define CORVAN_LAZY_FUNCTION(soname, result, name, parameters, arguments)                                \
    extern "C" result name parameters                                                                     \
    {                                                                                                     \
        using Real = result(*) parameters;                                                                \
        static const Real real = reinterpret_cast<Real>(LazyLibrary::Function(soname, #name));            \
        return real arguments;                                                                            \
    }
