#include "data/engines/LazyLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unordered_map>

namespace LazyLibrary {

void *Function(const char *soname, const char *function)
{
    // Each library once; a second caller finds the handle (the spreadsheet
    // writer is also called from the thread that zips the workbook).
    static std::mutex lock;
    static std::unordered_map<std::string, void *> opened;
    void *library = nullptr;
    {
        const std::lock_guard<std::mutex> guard(lock);
        void *&handle = opened[soname];
        if (!handle)
            handle = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
        library = handle;
    }
    void *address = library ? ::dlsym(library, function) : nullptr;
    if (!address) {
        const char *why = ::dlerror();
        std::fprintf(stderr, "corvan: %s (%s) cannot be used: %s\n", soname, function, why ? why : "not found");
        std::fflush(stderr);
        std::abort();
    }
    return address;
}

} // namespace LazyLibrary
